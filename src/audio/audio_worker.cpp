#include "src/audio/audio_worker.hpp"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/console.hpp"
#include "runtime/fatal.hpp"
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

// One worker: the loop of wait, room check, fill and write, one small
// function per step. Everything it owns goes when `run` returns.
class AudioWorker {
public:
    AudioWorker(FileDescriptor wake, std::shared_ptr<PlaybackState> state, SampleFill fill,
                ErrorReport report)
        : wake_(std::move(wake)), state_(std::move(state)), fill_(std::move(fill)),
          report_(report), pcm_(state_->pcm.get()),
          frame_bytes_(state_->config.channels * sample_size(state_->config.sample_type)) {
        wait_set_.resize(1 + state_->descriptor_count);
        snd_pcm_status_t* status = nullptr;
        if (snd_pcm_status_malloc(&status) < 0) runtime::fatal("out of memory for a PCM status");
        status_.reset(status);
    }

    void run() {
        for (;;) {
            switch (wait()) {
                case Wake::Stop: return stop();
                case Wake::Again: continue;
                case Wake::Writable: break;
            }
            if (std::optional<snd_pcm_uframes_t> frames = free_frames()) write_free_room(*frames);
        }
    }

private:
    enum class Wake { Stop, Again, Writable };

    struct StatusFree {
        void operator()(snd_pcm_status_t* status) const { snd_pcm_status_free(status); }
    };

    void report_alsa(const char* function, int errnum) {
        report_(diagnostic(AlsaError{function, errnum}));
    }

    // Waits for the pipe or the PCM, and says whether the PCM wants exactly
    // to be written to.
    Wake wait() {
        wait_set_[0] = pollfd{wake_.get(), POLLIN, 0};
        int filled = snd_pcm_poll_descriptors(pcm_, wait_set_.data() + 1, state_->descriptor_count);
        // On failure the previous descriptors (or none yet) stay in the set, so
        // the worker still waits instead of spinning.
        if (filled < 0) report_alsa("snd_pcm_poll_descriptors", -filled);
        if (::poll(wait_set_.data(), wait_set_.size(), -1) < 0) {
            report_alsa("poll", errno);
            return Wake::Again;
        }
        if (wait_set_[0].revents != 0) return Wake::Stop;

        unsigned short revents = 0;
        int translated = snd_pcm_poll_descriptors_revents(pcm_, wait_set_.data() + 1,
                                                          state_->descriptor_count, &revents);
        if (translated < 0) {
            report_alsa("snd_pcm_poll_descriptors_revents", -translated);
            return Wake::Again;
        }
        if (revents & POLLERR) {
            report_("`alsa::poll()` returned POLLERR");
            recover_from_poll_error();
            return Wake::Again;
        }
        revents &= POLLIN | POLLPRI | POLLOUT | POLLHUP | POLLNVAL;
        return revents == POLLOUT ? Wake::Writable : Wake::Again;
    }

    // A stream that ran dry or was suspended keeps its descriptors in error
    // until it is prepared or resumed: without this the wait would return at
    // once, again and again, and nothing would be written any more.
    void recover_from_poll_error() {
        switch (snd_pcm_state(pcm_)) {
            case SND_PCM_STATE_XRUN:
                if (int error = snd_pcm_prepare(pcm_); error < 0) report_alsa("snd_pcm_prepare", -error);
                break;
            case SND_PCM_STATE_SUSPENDED:
                if (int error = snd_pcm_recover(pcm_, -ESTRPIPE, 1); error < 0) report_alsa("snd_pcm_recover", -error);
                break;
            default:
                break;
        }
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

    // The free room in frames, when at least one period of it is free. An
    // underrun is recovered here without a report.
    std::optional<snd_pcm_uframes_t> free_frames() {
        if (int error = snd_pcm_status(pcm_, status_.get()); error < 0) {
            report_alsa("snd_pcm_status", -error);
            return std::nullopt;
        }
        snd_pcm_sframes_t avail = snd_pcm_avail(pcm_);
        if (avail == -EPIPE) {
            if (int error = snd_pcm_prepare(pcm_); error < 0) report_alsa("snd_pcm_prepare", -error);
            return std::nullopt;
        }
        if (avail < 0) {
            report_alsa("snd_pcm_avail", static_cast<int>(-avail));
            return std::nullopt;
        }
        auto frames = static_cast<snd_pcm_uframes_t>(avail);
        if (frames * state_->config.channels < state_->period_samples) return std::nullopt;
        return frames;
    }

    // Fills all the free room and writes it in one go. Frames the device took
    // from a short write are not offered again.
    void write_free_room(snd_pcm_uframes_t frames) {
        buffer_.resize(frames * frame_bytes_);
        fill_(buffer_);
        const uint8_t* data = buffer_.data();
        auto offered = static_cast<snd_pcm_sframes_t>(snd_pcm_bytes_to_frames(pcm_, buffer_.size()));
        for (int attempt = 0; attempt <= WRITE_RETRIES; ++attempt) {
            snd_pcm_sframes_t written = snd_pcm_writei(pcm_, data, offered);
            if (written == offered) return;
            if (written == -EPIPE) {
                snd_pcm_recover(pcm_, -EPIPE, 0);
            } else if (written < 0) {
                report_alsa("snd_pcm_writei", static_cast<int>(-written));
            } else {
                report_("unexpected number of frames written: expected " + std::to_string(offered) +
                        ", result " + std::to_string(written) + " (this should never happen)");
                data += static_cast<size_t>(written) * frame_bytes_;
                offered -= written;
            }
        }
    }

    FileDescriptor wake_;
    std::shared_ptr<PlaybackState> state_;
    SampleFill fill_;
    ErrorReport report_;
    snd_pcm_t* pcm_;
    size_t frame_bytes_;
    std::unique_ptr<snd_pcm_status_t, StatusFree> status_;
    std::vector<pollfd> wait_set_;
    std::vector<uint8_t> buffer_;
};

}  // namespace

void report_stream_error(std::string_view description) {
    std::string line = "an error occurred on output stream: A backend-specific error has occurred: ";
    line += description;
    line += '\n';
    runtime::print_error(line);
}

void run_audio_worker(FileDescriptor wake, std::shared_ptr<PlaybackState> state, SampleFill fill,
                      ErrorReport report) {
    AudioWorker worker(std::move(wake), std::move(state), std::move(fill), report);
    worker.run();
}

}  // namespace audio
