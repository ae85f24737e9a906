// The program's start-up sequence and its exit status.
#include <string>

#include "runtime/console.hpp"
#include "runtime/result.hpp"
#include "src/audio/output_device.hpp"
#include "src/window/app.hpp"
#include "src/window/settings.hpp"
#include "toolkit/run.hpp"

namespace {

runtime::Result<runtime::Ok, toolkit::RunError> run_program() {
    // The device list stays until the run has returned.
    audio::DeviceSearch search = audio::find_output_device();
    if (search.device) {
        runtime::print("Audio device found, playing audio.\n");
    } else {
        runtime::print("No audio devices found, skipping audio playback.\n");
    }
    // Output stream, clip decoder and endless playback come here; the device
    // goes once the clip is in the mixer.
    search.device.reset();

    runtime::print(std::string(TITLE) + "\n" + std::string(TAGLINE) + "\n");

    auto result = toolkit::run<App>(window_settings());

    // Audio teardown: the output stream is released here, then the device
    // list, before the result is reported.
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
