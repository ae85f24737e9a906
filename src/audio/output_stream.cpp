/*
 * Opens a playback stream on an ALSA device and runs it on a worker thread. open_output_stream
 * picks a default configuration from the probed list. build_with_fallback then tries build_stream
 * with that configuration, and failing that with each fallback configuration. build_stream takes
 * the playback PCM out of the device's holder, sets its hardware and software parameters and
 * prepares it. It then hands the PCM and a Mixer to the worker, while the MixerShared half goes
 * back to the caller for adding sources. Stopping happens in the PlaybackStream destructor, which
 * sends a stop token through a pipe, joins the worker and flushes its queued reports.
 */
#include "src/audio/output_stream.hpp"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <system_error>
#include <utility>

#include "runtime/fatal.hpp"
#include "runtime/report_queue.hpp"
#include "src/audio/config_choice.hpp"

namespace audio {
namespace {

// These are targets that ALSA rounds to what the device can do. Together they ask for a buffer of
// about four periods: 100000 / 25000 = 4.
constexpr unsigned PERIOD_TIME_US = 25'000;
constexpr unsigned BUFFER_TIME_US = 100'000;
// At most 15 characters, the kernel's limit for a thread name.
constexpr const char* WORKER_THREAD_NAME = "nitwitzer-audio";
// How long a stop waits for the worker's queued reports to be written.
constexpr std::chrono::milliseconds REPORT_FLUSH_BOUND{200};

// ALSA results are negative error codes, so the sign is flipped before the diagnostic is built.
BuildError failed_call(const char* function, int result) {
    return BuildError{BuildError::Kind::Description, diagnostic(AlsaError{function, -result})};
}

BuildError described(std::string description) {
    return BuildError{BuildError::Kind::Description, std::move(description)};
}

std::optional<snd_pcm_format_t> alsa_format(SampleType type) {
    switch (type) {
        case SampleType::I8: return SND_PCM_FORMAT_S8;
        case SampleType::U8: return SND_PCM_FORMAT_U8;
        case SampleType::I16: return SND_PCM_FORMAT_S16_LE;
        case SampleType::U16: return SND_PCM_FORMAT_U16_LE;
        case SampleType::I32: return SND_PCM_FORMAT_S32_LE;
        case SampleType::U32: return SND_PCM_FORMAT_U32_LE;
        case SampleType::F32: return SND_PCM_FORMAT_FLOAT_LE;
        case SampleType::F64: return SND_PCM_FORMAT_FLOAT64_LE;
        // The 64-bit integer types have no format here, so a configuration using them fails in
        // set_hardware_params with a described error.
        case SampleType::I64:
        case SampleType::U64: break;
    }
    return std::nullopt;
}

// Takes the playback PCM out of the device's holder, opening it there first
// when the slot is empty.
runtime::Result<PcmHandle, BuildError> take_playback_pcm(const OutputDevice& device) {
    std::lock_guard guard(device.handles->lock);
    if (!device.handles->playback) {
        snd_pcm_t* pcm = nullptr;
        int result = snd_pcm_open(&pcm, device.name.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        // Unlike list_output_configs, only EBUSY maps to DeviceNotAvailable here; ENOENT falls
        // through to the generic ALSA error.
        if (result == -EBUSY) return runtime::Failure{BuildError{BuildError::Kind::DeviceNotAvailable, {}}};
        if (result == -EINVAL) return runtime::Failure{BuildError{BuildError::Kind::InvalidArgument, {}}};
        if (result < 0) return runtime::Failure{failed_call("snd_pcm_open", result)};
        device.handles->playback.reset(pcm);
    }
    // Moving out empties the holder's slot, so a later listing or build opens a new PCM, and the
    // holder no longer closes this one.
    return std::move(device.handles->playback);
}

struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* params) const { snd_pcm_hw_params_free(params); }
};
struct SwParamsFree {
    void operator()(snd_pcm_sw_params_t* params) const { snd_pcm_sw_params_free(params); }
};
struct StatusFree {
    void operator()(snd_pcm_status_t* status) const { snd_pcm_status_free(status); }
};

// Interleaved access, the configuration's format, exact rate and channels,
// and the period and buffer times ALSA gets nearest to.
std::optional<BuildError> set_hardware_params(snd_pcm_t* pcm, const OutputConfig& config) {
    snd_pcm_hw_params_t* raw = nullptr;
    if (int r = snd_pcm_hw_params_malloc(&raw); r < 0) return failed_call("snd_pcm_hw_params_malloc", r);
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> params(raw);
    if (int r = snd_pcm_hw_params_any(pcm, raw); r < 0) return failed_call("snd_pcm_hw_params_any", r);
    if (int r = snd_pcm_hw_params_set_access(pcm, raw, SND_PCM_ACCESS_RW_INTERLEAVED); r < 0) {
        return failed_call("snd_pcm_hw_params_set_access", r);
    }
    std::optional<snd_pcm_format_t> format = alsa_format(config.sample_type);
    if (!format) return described("the sample type has no ALSA format");
    if (int r = snd_pcm_hw_params_set_format(pcm, raw, *format); r < 0) {
        return failed_call("snd_pcm_hw_params_set_format", r);
    }
    // The rate and channel count are set exactly, so a device that cannot match the configuration
    // fails here instead of being adjusted.
    if (int r = snd_pcm_hw_params_set_rate(pcm, raw, config.sample_rate, 0); r < 0) {
        return failed_call("snd_pcm_hw_params_set_rate", r);
    }
    if (int r = snd_pcm_hw_params_set_channels(pcm, raw, config.channels); r < 0) {
        return failed_call("snd_pcm_hw_params_set_channels", r);
    }
    unsigned period_time = PERIOD_TIME_US;
    int direction = 0;
    // The period time and direction are in/out values. The time ALSA settles on is not read back
    // here; the real period size is read later through snd_pcm_get_params.
    if (int r = snd_pcm_hw_params_set_period_time_near(pcm, raw, &period_time, &direction); r < 0) {
        return failed_call("snd_pcm_hw_params_set_period_time_near", r);
    }
    unsigned buffer_time = BUFFER_TIME_US;
    // Reset because the previous call may have written to it.
    direction = 0;
    if (int r = snd_pcm_hw_params_set_buffer_time_near(pcm, raw, &buffer_time, &direction); r < 0) {
        return failed_call("snd_pcm_hw_params_set_buffer_time_near", r);
    }
    // Installs the chosen parameters on the PCM; the calls before only narrowed the local space.
    if (int r = snd_pcm_hw_params(pcm, raw); r < 0) return failed_call("snd_pcm_hw_params", r);
    return std::nullopt;
}

// Wakes the writer once a period is free, starts the device one period
// short of a full buffer, and asks for monotonic timestamps (raw when the
// device takes them). Gives the period size in frames.
runtime::Result<snd_pcm_uframes_t, BuildError> set_software_params(snd_pcm_t* pcm) {
    snd_pcm_sw_params_t* raw = nullptr;
    if (int r = snd_pcm_sw_params_malloc(&raw); r < 0) {
        return runtime::Failure{failed_call("snd_pcm_sw_params_malloc", r)};
    }
    std::unique_ptr<snd_pcm_sw_params_t, SwParamsFree> params(raw);
    auto fail = [](const char* function, int r) { return runtime::Failure{failed_call(function, r)}; };
    if (int r = snd_pcm_sw_params_current(pcm, raw); r < 0) return fail("snd_pcm_sw_params_current", r);
    snd_pcm_uframes_t buffer_frames = 0;
    snd_pcm_uframes_t period_frames = 0;
    // Reads back the buffer and period sizes that the installed hardware parameters settled on.
    if (int r = snd_pcm_get_params(pcm, &buffer_frames, &period_frames); r < 0) {
        return fail("snd_pcm_get_params", r);
    }
    if (buffer_frames == 0) return runtime::Failure{described("initialization resulted in a null buffer")};
    if (int r = snd_pcm_sw_params_set_avail_min(pcm, raw, period_frames); r < 0) {
        return fail("snd_pcm_sw_params_set_avail_min", r);
    }
    // For example, a buffer of 4800 frames with 1200-frame periods starts playing once 3600 frames
    // are written.
    if (int r = snd_pcm_sw_params_set_start_threshold(pcm, raw, buffer_frames - period_frames); r < 0) {
        return fail("snd_pcm_sw_params_set_start_threshold", r);
    }
    if (int r = snd_pcm_sw_params_set_tstamp_mode(pcm, raw, SND_PCM_TSTAMP_ENABLE); r < 0) {
        return fail("snd_pcm_sw_params_set_tstamp_mode", r);
    }
    if (int r = snd_pcm_sw_params_set_tstamp_type(pcm, raw, SND_PCM_TSTAMP_TYPE_MONOTONIC_RAW); r < 0) {
        return fail("snd_pcm_sw_params_set_tstamp_type", r);
    }
    // When the device refuses raw monotonic timestamps, the set is retried once with plain
    // monotonic ones. A second refusal is an error.
    if (snd_pcm_sw_params(pcm, raw) < 0) {
        if (int r = snd_pcm_sw_params_set_tstamp_type(pcm, raw, SND_PCM_TSTAMP_TYPE_MONOTONIC); r < 0) {
            return fail("snd_pcm_sw_params_set_tstamp_type", r);
        }
        if (int r = snd_pcm_sw_params(pcm, raw); r < 0) return fail("snd_pcm_sw_params", r);
    }
    return period_frames;
}

// Prepares the PCM, counts its poll descriptors and reads its status once.
runtime::Result<unsigned, BuildError> prepare_pcm(snd_pcm_t* pcm) {
    if (int r = snd_pcm_prepare(pcm); r < 0) return runtime::Failure{failed_call("snd_pcm_prepare", r)};
    int count = snd_pcm_poll_descriptors_count(pcm);
    if (count < 0) return runtime::Failure{failed_call("snd_pcm_poll_descriptors_count", count)};
    // A count of zero is turned into a described error, as it is not a negative ALSA code.
    if (count == 0) return runtime::Failure{described("poll descriptor count for stream was 0")};
    snd_pcm_status_t* raw = nullptr;
    if (int r = snd_pcm_status_malloc(&raw); r < 0) {
        return runtime::Failure{failed_call("snd_pcm_status_malloc", r)};
    }
    std::unique_ptr<snd_pcm_status_t, StatusFree> status(raw);
    if (int r = snd_pcm_status(pcm, raw); r < 0) return runtime::Failure{failed_call("snd_pcm_status", r)};
    return static_cast<unsigned>(count);
}

// The pipe, then the worker on its own named thread; the worker owns the
// pipe's read end.
PlaybackStream start_worker(std::shared_ptr<PlaybackState> state, Mixer mixer) {
    int ends[2];
    if (::pipe(ends) != 0) runtime::fatal("failed to create the audio wake-up pipe", std::strerror(errno));
    // The read end goes to the worker. The write end stays with PlaybackStream for sending the
    // stop token.
    FileDescriptor read_end(ends[0]);
    FileDescriptor write_end(ends[1]);
    SampleFill fill(state->config.sample_type, std::move(mixer));
    std::thread worker;
    // Thread creation reports failure by throwing std::system_error, which is turned into a fatal
    // error here.
    try {
        worker = std::thread(run_audio_worker, std::move(read_end), state, std::move(fill),
                             report_stream_error);
    } catch (const std::system_error& error) {
        runtime::fatal("failed to start the audio thread", error.what());
    }
    // The result of naming the thread is not checked, so a failure leaves the default name.
    pthread_setname_np(worker.native_handle(), WORKER_THREAD_NAME);
    return PlaybackStream(std::move(worker), std::move(state), std::move(write_end));
}

runtime::Result<BuiltStream, BuildError> build_failure(BuildError error) {
    return runtime::Failure{std::move(error)};
}

}  // namespace

std::string diagnostic(const DefaultConfigError& error) {
    switch (error.kind) {
        case DefaultConfigError::Kind::DeviceNotAvailable:
            return "DefaultConfigError(DeviceNotAvailable): the requested device is no longer available";
        case DefaultConfigError::Kind::StreamTypeNotSupported:
            return "DefaultConfigError(StreamTypeNotSupported): the requested stream type is not supported by the device";
        case DefaultConfigError::Kind::Description: break;
    }
    return "DefaultConfigError(BackendSpecific): " + error.description;
}

std::string diagnostic(const BuildError& error) {
    switch (error.kind) {
        case BuildError::Kind::DeviceNotAvailable:
            return "BuildStreamError(DeviceNotAvailable): the requested device is no longer available";
        case BuildError::Kind::InvalidArgument:
            return "BuildStreamError(InvalidArgument): the requested stream configuration is not supported by the device";
        case BuildError::Kind::Description: break;
    }
    return "BuildStreamError(BackendSpecific): " + error.description;
}

std::string diagnostic(const OutputStreamError& error) {
    return std::visit(
            [](const auto& inner) -> std::string {
                // List errors get an extra SupportedStreamConfigsError wrapper; the other
                // alternatives use their own diagnostic as it is.
                if constexpr (std::is_same_v<std::decay_t<decltype(inner)>, ListConfigsError>) {
                    return "SupportedStreamConfigsError(" + diagnostic(inner) + ")";
                } else {
                    return diagnostic(inner);
                }
            },
            error);
}

PlaybackStream::PlaybackStream(std::thread worker, std::shared_ptr<PlaybackState> state,
                               FileDescriptor wake)
    : worker_(std::move(worker)), state_(std::move(state)), wake_(std::move(wake)) {}

PlaybackStream::~PlaybackStream() {
    // A moved-from or already stopped stream has no joinable worker and does nothing.
    if (!worker_.joinable()) return;
    // A write that does not deliver the whole token is fatal.
    if (::write(wake_.get(), &STOP_TOKEN, sizeof STOP_TOKEN) != sizeof STOP_TOKEN) {
        runtime::fatal("failed to write the audio worker's stop token");
    }
    // Joining first means the worker has dropped its own reference to the state, which leaves
    // state_ as the last owner.
    worker_.join();
    state_.reset();  // the last owner: closes the PCM
    wake_.reset();
    // The worker's last reports go out before whatever follows, unless
    // standard error takes nothing.
    runtime::flush_queued_errors(REPORT_FLUSH_BOUND);
}

// Maps list errors to default-config errors. InvalidArgument becomes StreamTypeNotSupported, and
// so does a list in which pick_default_config finds nothing.
runtime::Result<OutputConfig, DefaultConfigError> choose_default_config(const OutputDevice& device) {
    auto listed = list_output_configs(device);
    if (!listed) {
        const ListConfigsError& error = listed.error();
        switch (error.kind) {
            case ListConfigsError::Kind::DeviceNotAvailable:
                return runtime::Failure{DefaultConfigError{DefaultConfigError::Kind::DeviceNotAvailable, {}}};
            case ListConfigsError::Kind::InvalidArgument:
                return runtime::Failure{
                        DefaultConfigError{DefaultConfigError::Kind::StreamTypeNotSupported, {}}};
            case ListConfigsError::Kind::Alsa: break;
        }
        return runtime::Failure{
                DefaultConfigError{DefaultConfigError::Kind::Description, diagnostic(error.alsa)}};
    }
    std::optional<OutputConfig> config = pick_default_config(listed.value());
    if (!config) {
        return runtime::Failure{DefaultConfigError{DefaultConfigError::Kind::StreamTypeNotSupported, {}}};
    }
    return *config;
}

runtime::Result<BuiltStream, BuildError> build_stream(const OutputDevice& device,
                                                      const OutputConfig& config) {
    // The Mixer moves into the worker, while shared goes back to the caller in BuiltStream.
    auto shared = std::make_shared<MixerShared>(config.channels, config.sample_rate);
    Mixer mixer(shared);

    // Taking the PCM leaves the device's slot empty even when a later step fails.
    auto taken = take_playback_pcm(device);
    if (!taken) return build_failure(std::move(taken).error());
    // From here on a failed build closes this PCM and drops the mixer.
    PcmHandle pcm = std::move(taken).value();

    if (auto error = set_hardware_params(pcm.get(), config)) return build_failure(std::move(*error));
    auto period_frames = set_software_params(pcm.get());
    if (!period_frames) return build_failure(std::move(period_frames).error());
    auto descriptor_count = prepare_pcm(pcm.get());
    if (!descriptor_count) return build_failure(std::move(descriptor_count).error());

    // The last field is samples per period: 1200 frames of 2 channels give 2400 samples.
    auto state = std::make_shared<PlaybackState>(PlaybackState{
            std::move(pcm), config, descriptor_count.value(),
            static_cast<size_t>(period_frames.value()) * config.channels});
    PlaybackStream stream = start_worker(std::move(state), std::move(mixer));
    return BuiltStream{std::move(shared), std::move(stream)};
}

namespace {

// The stream in `config`, or else in the first fallback configuration that
// builds. The fallback relists the device; its failed attempts' errors are
// dropped, and when none builds the first attempt's error is the result.
runtime::Result<BuiltStream, OutputStreamError> build_with_fallback(const OutputDevice& device,
                                                                    const OutputConfig& config) {
    auto first = build_stream(device, config);
    if (first) return std::move(first).value();
    // The device is listed again only after the requested configuration fails, and
    // fallback_configs works from that new list.
    auto listed = list_output_configs(device);
    if (!listed) return runtime::Failure{OutputStreamError{std::move(listed).error()}};
    for (const OutputConfig& candidate : fallback_configs(std::move(listed).value())) {
        auto built = build_stream(device, candidate);
        if (built) return std::move(built).value();
    }
    // The first attempt's error is returned even when the fallbacks failed for other reasons.
    return runtime::Failure{OutputStreamError{std::move(first).error()}};
}

}  // namespace

runtime::Result<OpenedOutput, OutputStreamError> open_output_stream(const OutputDevice& device) {
    auto config = choose_default_config(device);
    if (!config) return runtime::Failure{OutputStreamError{std::move(config).error()}};

    auto built = build_with_fallback(device, config.value());
    if (!built) return runtime::Failure{std::move(built).error()};
    BuiltStream& stream = built.value();

    // Resumes a paused stream; a prepared or running one refuses, which is
    // of no concern: playback starts at the start threshold.
    snd_pcm_pause(stream.stream.pcm(), 0);
    // A weak copy is taken before the move, so the handle refers to the same MixerShared that
    // AudioOutput now owns.
    MixerHandle handle = stream.mixer;
    return OpenedOutput{AudioOutput(std::move(stream.mixer), std::move(stream.stream)), std::move(handle)};
}

}  // namespace audio
