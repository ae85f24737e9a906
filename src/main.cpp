// The program's start-up sequence and its exit status.
#include <string>

#include "runtime/console.hpp"
#include "runtime/result.hpp"
#include "src/window/app.hpp"
#include "src/window/settings.hpp"
#include "toolkit/run.hpp"

namespace {

runtime::Result<runtime::Ok, toolkit::RunError> run_program() {
    // Audio set-up: device search, output stream, clip decoder and endless
    // playback come here, before the banner.

    runtime::print(std::string(TITLE) + "\n" + std::string(TAGLINE) + "\n");

    auto result = toolkit::run<App>(window_settings());

    // Audio teardown: the output stream, then the device list, are released
    // here, before the result is reported.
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
