#include "src/audio/audio_worker.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "runtime/fatal.hpp"
#include "runtime/report_queue.hpp"
#include "src/audio/alsa_error.hpp"
#include "src/audio/sample_conversion.hpp"

namespace audio {
namespace {

template <SampleType T>
void fill_with(std::span<uint8_t> bytes, Mixer& mixer) {
    using Stored = typename Encoding<T>::Stored;
    for (size_t offset = 0; offset + sizeof(Stored) <= bytes.size(); offset += sizeof(Stored)) {
        float sample = 0.0f;
        const Stored value = mixer.next_sample(sample) ? Encoding<T>::convert(sample) : Encoding<T>::fill;
        std::memcpy(bytes.data() + offset, &value, sizeof value);
    }
}

SampleFill::FillFunction fill_function(SampleType type) {
    switch (type) {
        case SampleType::I8: return fill_with<SampleType::I8>;
        case SampleType::U8: return fill_with<SampleType::U8>;
        case SampleType::I16: return fill_with<SampleType::I16>;
        case SampleType::U16: return fill_with<SampleType::U16>;
        case SampleType::I32: return fill_with<SampleType::I32>;
        case SampleType::U32: return fill_with<SampleType::U32>;
        case SampleType::F32: return fill_with<SampleType::F32>;
        case SampleType::F64: return fill_with<SampleType::F64>;
        case SampleType::I64:
        case SampleType::U64: break;
    }
    runtime::fatal("a stream was built for a sample type without a device encoding");
}

}  // namespace

SampleFill::SampleFill(SampleType type, Mixer mixer)
    : fill_(fill_function(type)), mixer_(std::move(mixer)) {}

void SampleFill::operator()(std::span<uint8_t> bytes) { fill_(bytes, mixer_); }

namespace {

// How one pass over the PCM ended.
enum class Pass {
    Write,   // the PCM has room for a write (within a pass only)
    Done,    // written, or nothing to do yet: wait on the PCM again
    Failed,  // an error: rest one period before the PCM is tried again
    Gone,    // the device has disappeared: it is never touched again
    Stop,    // the stop token arrived
};

// One worker: the loop of wait, room check, fill and write, one small
// function per step. A pass that fails is followed by a rest of one period
// on the wake-up pipe alone, since a PCM in error keeps its descriptors
// ready and waiting on them again would spin. Everything it owns goes when
// `run` returns.
class AudioWorker {
public:
    AudioWorker(FileDescriptor wake, std::shared_ptr<PlaybackState> state, SampleFill fill,
                ErrorReport report)
        : wake_(std::move(wake)), state_(std::move(state)), fill_(std::move(fill)),
          report_(report), pcm_(state_->pcm.get()),
          frame_bytes_(state_->config.channels * sample_size(state_->config.sample_type)),
          period_ms_(period_milliseconds(*state_)) {
        wait_set_.resize(1 + state_->descriptor_count);
        snd_pcm_status_t* status = nullptr;
        if (snd_pcm_status_malloc(&status) < 0) runtime::fatal("out of memory for a PCM status");
        status_.reset(status);
    }

    void run() {
        for (;;) {
            switch (pass()) {
                case Pass::Write:
                case Pass::Done: break;
                case Pass::Failed:
                    if (stop_arrives_within(period_ms_)) return stop();
                    break;
                case Pass::Gone:
                    // Only the stop is left to wait for.
                    while (!stop_arrives_within(-1)) continue;
                    return stop();
                case Pass::Stop: return stop();
            }
        }
    }

private:
    struct StatusFree {
        void operator()(snd_pcm_status_t* status) const { snd_pcm_status_free(status); }
    };

    // The period in whole milliseconds, rounded up, so that a rest is never
    // shorter than a period.
    static int period_milliseconds(const PlaybackState& state) {
        const uint64_t period_frames = state.period_samples / state.config.channels;
        const uint64_t rate = state.config.sample_rate;
        return static_cast<int>((period_frames * 1000 + rate - 1) / rate);
    }

    // Reports a failed call; a device that has disappeared is given up.
    Pass failed(const char* function, int errnum) {
        report_(diagnostic(AlsaError{function, errnum}));
        return errnum == ENODEV ? Pass::Gone : Pass::Failed;
    }

    // Waits on the pipe alone for up to `timeout_ms` (-1: without end).
    bool stop_arrives_within(int timeout_ms) {
        pollfd pipe{wake_.get(), POLLIN, 0};
        return ::poll(&pipe, 1, timeout_ms) > 0;
    }

    Pass pass() {
        if (Pass waited = wait(); waited != Pass::Write) return waited;
        snd_pcm_uframes_t frames = 0;
        if (Pass room = free_frames(frames); room != Pass::Write) return room;
        return write_free_room(frames);
    }

    // Waits for the pipe or the PCM: Write when the PCM wants exactly to be
    // written to.
    Pass wait() {
        wait_set_[0] = pollfd{wake_.get(), POLLIN, 0};
        // Slots the PCM does not fill stay out of the wait.
        std::fill(wait_set_.begin() + 1, wait_set_.end(), pollfd{-1, 0, 0});
        int filled = snd_pcm_poll_descriptors(pcm_, wait_set_.data() + 1, state_->descriptor_count);
        if (filled < 0) return failed("snd_pcm_poll_descriptors", -filled);
        if (::poll(wait_set_.data(), wait_set_.size(), -1) < 0) return failed("poll", errno);
        if (wait_set_[0].revents != 0) return Pass::Stop;

        unsigned short revents = 0;
        int translated = snd_pcm_poll_descriptors_revents(pcm_, wait_set_.data() + 1,
                                                          state_->descriptor_count, &revents);
        if (translated < 0) return failed("snd_pcm_poll_descriptors_revents", -translated);
        if (revents & POLLERR) {
            report_("`alsa::poll()` returned POLLERR");
            return recover_from_poll_error();
        }
        revents &= POLLIN | POLLPRI | POLLOUT | POLLHUP | POLLNVAL;
        return revents == POLLOUT ? Pass::Write : Pass::Done;
    }

    // A stream that ran dry or was suspended keeps its descriptors in error
    // until it is prepared or resumed; one that was unplugged stays so.
    Pass recover_from_poll_error() {
        switch (snd_pcm_state(pcm_)) {
            case SND_PCM_STATE_DISCONNECTED: return Pass::Gone;
            case SND_PCM_STATE_XRUN:
                if (int error = snd_pcm_prepare(pcm_); error < 0) return failed("snd_pcm_prepare", -error);
                break;
            case SND_PCM_STATE_SUSPENDED: return resume();
            default: break;
        }
        return Pass::Failed;
    }

    // Asks a suspended stream to resume, once a pass: while the device is
    // still waking it refuses with EAGAIN and is asked again after the rest;
    // one that cannot resume is prepared instead. (libasound's own recovery
    // would sleep here, out of reach of the stop token.)
    Pass resume() {
        int error = snd_pcm_resume(pcm_);
        if (error < 0 && error != -EAGAIN) {
            if (int prepared = snd_pcm_prepare(pcm_); prepared < 0) return failed("snd_pcm_prepare", -prepared);
        }
        return Pass::Failed;
    }

    void stop() {
        uint64_t token = 0;
        if (::read(wake_.get(), &token, sizeof token) != sizeof token) {
            runtime::fatal("the audio worker's stop token was not read as 8 bytes");
        }
        buffer_ = {};
        wait_set_ = {};
        wake_.reset();
    }

    // The free room in `frames`: Write when at least one period of it is
    // free. An underrun is recovered here without a report.
    Pass free_frames(snd_pcm_uframes_t& frames) {
        if (int error = snd_pcm_status(pcm_, status_.get()); error < 0) return failed("snd_pcm_status", -error);
        snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
        if (avail == -EPIPE) {
            if (int error = snd_pcm_prepare(pcm_); error < 0) return failed("snd_pcm_prepare", -error);
            return Pass::Done;
        }
        if (avail < 0) return failed("snd_pcm_avail", static_cast<int>(-avail));
        frames = static_cast<snd_pcm_uframes_t>(avail);
        return frames * state_->config.channels >= state_->period_samples ? Pass::Write : Pass::Done;
    }

    // Fills all the free room and writes it in one go. Frames the device took
    // from a short write are not offered again. A pass whose writes all fail
    // has failed.
    Pass write_free_room(snd_pcm_uframes_t frames) {
        buffer_.resize(frames * frame_bytes_);
        fill_(buffer_);
        const uint8_t* data = buffer_.data();
        auto offered = static_cast<snd_pcm_sframes_t>(snd_pcm_bytes_to_frames(pcm_, buffer_.size()));
        for (int attempt = 0; attempt <= WRITE_RETRIES; ++attempt) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, offered);
            if (written == offered) return Pass::Done;
            if (written == -EPIPE) {
                snd_pcm_recover(pcm_, -EPIPE, 0);
            } else if (written < 0) {
                if (failed("snd_pcm_writei", static_cast<int>(-written)) == Pass::Gone) return Pass::Gone;
            } else {
                report_("unexpected number of frames written: expected " + std::to_string(offered) +
                        ", result " + std::to_string(written) + " (this should never happen)");
                data += static_cast<size_t>(written) * frame_bytes_;
                offered -= written;
            }
        }
        return Pass::Failed;
    }

    FileDescriptor wake_;
    std::shared_ptr<PlaybackState> state_;
    SampleFill fill_;
    ErrorReport report_;
    snd_pcm_t* pcm_;
    size_t frame_bytes_;
    int period_ms_;
    std::unique_ptr<snd_pcm_status_t, StatusFree> status_;
    std::vector<pollfd> wait_set_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

void report_stream_error(std::string_view description) {
    std::string line = "an error occurred on output stream: A backend-specific error has occurred: ";
    line += description;
    line += '\n';
    runtime::print_error_queued(line);
}

void run_audio_worker(FileDescriptor wake, std::shared_ptr<PlaybackState> state, SampleFill fill,
                      ErrorReport report) {
    AudioWorker worker(std::move(wake), std::move(state), std::move(fill), report);
    worker.run();
}

}  // namespace audio
