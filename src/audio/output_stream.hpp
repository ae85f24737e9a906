#pragma once
// The output stream on the chosen device: its configuration with a fallback
// over the device's other configurations, the PCM set up for it, the mixer
// and the audio worker, and the stop.
#include <memory>
#include <string>
#include <thread>
#include <variant>

#include "runtime/result.hpp"
#include "src/audio/audio_worker.hpp"
#include "src/audio/file_descriptor.hpp"
#include "src/audio/mixer_shared.hpp"
#include "src/audio/output_config.hpp"
#include "src/audio/output_device.hpp"

namespace audio {

// The default configuration could not be had.
struct DefaultConfigError {
    enum class Kind { DeviceNotAvailable, StreamTypeNotSupported, Description };
    Kind kind = Kind::Description;
    std::string description;  // only for Kind::Description
};
std::string diagnostic(const DefaultConfigError& error);

// A stream could not be built on one configuration.
struct BuildError {
    enum class Kind { DeviceNotAvailable, InvalidArgument, Description };
    Kind kind = Kind::Description;
    std::string description;  // only for Kind::Description
};
std::string diagnostic(const BuildError& error);

// What open_output_stream gives up with; a listing error is that of the
// fallback's listing.
using OutputStreamError = std::variant<DefaultConfigError, ListConfigsError, BuildError>;
std::string diagnostic(const OutputStreamError& error);

// The worker thread and the stream's half of the shared state. Dropping it
// stops the worker with the stop token, joins it, closes the PCM and then
// the pipe.
class PlaybackStream {
public:
    PlaybackStream(std::thread worker, std::shared_ptr<PlaybackState> state, FileDescriptor wake);
    PlaybackStream(PlaybackStream&&) = default;
    PlaybackStream& operator=(PlaybackStream&&) = delete;
    ~PlaybackStream();

    snd_pcm_t* pcm() const { return state_->pcm.get(); }

private:
    std::thread worker_;
    std::shared_ptr<PlaybackState> state_;
    FileDescriptor wake_;  // the pipe's write end
};

// The only owner of a running stream. Dropping it first lets go of the
// mixer, so that no source can join any more, then drops the stream.
class AudioOutput {
public:
    AudioOutput(std::shared_ptr<MixerShared> mixer, PlaybackStream stream)
        : mixer_(std::move(mixer)), stream_(std::move(stream)) {}
    AudioOutput(AudioOutput&&) = default;
    AudioOutput& operator=(AudioOutput&&) = delete;
    ~AudioOutput() { mixer_.reset(); }

private:
    std::shared_ptr<MixerShared> mixer_;
    PlaybackStream stream_;
};

struct BuiltStream {
    std::shared_ptr<MixerShared> mixer;
    PlaybackStream stream;
};

struct OpenedOutput {
    AudioOutput output;
    MixerHandle mixer;
};

runtime::Result<OutputConfig, DefaultConfigError> choose_default_config(const OutputDevice& device);

// Sets the device's playback PCM up for `config` (taking it from the device,
// or opening it there first) and starts the worker on a new mixer.
runtime::Result<BuiltStream, BuildError> build_stream(const OutputDevice& device,
                                                      const OutputConfig& config);

// The stream in the default configuration, or else in the first of the
// fallback's configurations that builds; started and playing silence.
runtime::Result<OpenedOutput, OutputStreamError> open_output_stream(const OutputDevice& device);

}  // namespace audio
