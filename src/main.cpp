// The program's start-up sequence and its exit status.
#include <optional>
#include <string>
#include <utility>

#include "runtime/console.hpp"
#include "runtime/fatal.hpp"
#include "runtime/result.hpp"
#include "src/audio/clip_decoder.hpp"
#include "src/audio/output_device.hpp"
#include "src/audio/output_stream.hpp"
#include "src/audio/play_clip_forever.hpp"
#include "src/window/app.hpp"
#include "src/window/settings.hpp"
#include "toolkit/run.hpp"

namespace {

runtime::Result<runtime::Ok, toolkit::RunError> run_program() {
    // The device list stays until the run has returned.
    audio::DeviceSearch search = audio::find_output_device();
    // Plays from here until the run has returned.
    std::optional<audio::AudioOutput> audio_output;
    if (search.device) {
        runtime::print("Audio device found, playing audio.\n");
        auto opened = runtime::expect(audio::open_output_stream(*search.device),
                                      "failed to open the audio output stream");
        audio::ClipDecoder decoder = runtime::expect(audio::open_clip_decoder(), "failed to decode the clip");
        runtime::expect(audio::play_clip_forever(opened.mixer, std::move(decoder)), "failed to play the clip");
        // The clip now belongs to the mixer.
        audio_output.emplace(std::move(opened.output));
        opened.mixer.reset();
    } else {
        runtime::print("No audio devices found, skipping audio playback.\n");
    }
    // The device goes once the clip is in the mixer.
    search.device.reset();

    runtime::print(std::string(TITLE) + "\n" + std::string(TAGLINE) + "\n");

    auto result = toolkit::run<App>(window_settings());

    // Audio teardown: the output stream is released here, then the device
    // list, before the result is reported.
    audio_output.reset();
    search.hints.reset();
    return result;
}

}  // namespace

int main() {
    runtime::prepare_standard_streams();
    auto result = run_program();
    if (!result.ok()) {
        runtime::print_error("Error: " + toolkit::diagnostic(result.error()) + "\n");
        return 1;
    }
    return 0;
}
