#pragma once
// The audio thread: waits on the wake-up pipe and the PCM, renders the mixer
// into the device's encoding and writes whole free periods.
#include <alsa/asoundlib.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "src/audio/file_descriptor.hpp"
#include "src/audio/mixer.hpp"
#include "src/audio/output_config.hpp"
#include "src/audio/output_device.hpp"

namespace audio {

// What the stream and its worker share; the PCM closes with the last owner.
struct PlaybackState {
    PcmHandle pcm;
    OutputConfig config;
    unsigned descriptor_count = 0;
    size_t period_samples = 0;
};

// Fills a buffer of whole sample slots from the mixer, each slot converted to
// the device's encoding, or the encoding's fill value when the mixer yields
// nothing.
class SampleFill {
public:
    // `type` is one of the eight encodings that have an ALSA format.
    using FillFunction = void (*)(std::span<uint8_t>, Mixer&);

    SampleFill(SampleType type, Mixer mixer);
    void operator()(std::span<uint8_t> bytes);

private:
    FillFunction fill_;
    Mixer mixer_;
};

// Queues "an error occurred on output stream: A backend-specific error has
// occurred: <description>" as one line for standard error, so that a
// standard error that takes nothing never holds up the worker.
void report_stream_error(std::string_view description);
using ErrorReport = void (*)(std::string_view description);

// How often one pass writes its buffer again after a failed or short write
// before it goes back to the wait; a device that rejects every write must
// still let the stream be stopped.
inline constexpr int WRITE_RETRIES = 3;

// The 8-byte token that stops the worker.
inline constexpr uint64_t STOP_TOKEN = 1;

// The thread's body: runs until the stop token arrives on `wake`, then
// releases everything it was given.
void run_audio_worker(FileDescriptor wake, std::shared_ptr<PlaybackState> state, SampleFill fill,
                      ErrorReport report);

}  // namespace audio
