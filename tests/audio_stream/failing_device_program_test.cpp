// The executable on a failing card while its standard error is a pipe that
// nobody reads: the reports cannot go out, yet closing the window still stops
// the sound and ends the program with status 0.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>

#include "tests/rig/alsa_config.hpp"
#include "tests/rig/display.hpp"
#include "tests/rig/full_pipe.hpp"

namespace {

using namespace std::chrono_literals;

// A card that fails every write, and one that is unplugged: either way the
// window stays until it is closed, and the close ends the program with 0.
TEST(FailingDeviceProgram, ClosesWhileStandardErrorTakesNothing) {
    struct Case {
        const char* name;
        const char* extra;
    };
    for (const Case& c : {Case{"every write fails", "write_error { from 1 count 1000000000 errno EIO }"},
                          Case{"unplugged", "disconnect { periods 4 }"}}) {
        SCOPED_TRACE(c.name);
        rig::Xvfb display;
        rig::AlsaConfig config;
        config.card({.name = "card", .extra = c.extra});
        rig::Environment environment = rig::base_environment();
        environment["DISPLAY"] = display.display();
        environment["ALSA_CONFIG_PATH"] = config.install().string();
        rig::FullPipe standard_error;

        rig::Process program = rig::Process::spawn({NITWITZER_PROGRAM}, environment, rig::Stdout::Captured, -1,
                                                   standard_error.write_end());
        std::optional<unsigned long> window = display.find_window(program.pid(), 20s);
        ASSERT_TRUE(window.has_value());
        // Long enough for the worker to have met the full pipe many times over.
        std::this_thread::sleep_for(300ms);
        EXPECT_TRUE(program.running());
        display.send_delete_window(*window);

        std::optional<rig::Ending> ending = program.wait(10s);
        ASSERT_TRUE(ending.has_value()) << "still running after the close";
        EXPECT_TRUE(ending->exited && ending->status == 0)
                << "status " << ending->status << ", signal " << ending->signal;
        EXPECT_EQ(program.out(),
                  "Audio device found, playing audio.\nBlunderhaus Nitwitzer 11\nOfficially having 0.01% market "
                  "share!\n");
        EXPECT_EQ(config.log("card").back(), "close playback");
    }
}

}  // namespace
