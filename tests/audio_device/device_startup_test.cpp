// The executable's first lines for each outcome of the device search, run
// without any display: only what reaches standard output before the window
// matters here.
#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

#include "tests/rig/alsa_config.hpp"
#include "tests/rig/display.hpp"

namespace {

using namespace std::chrono_literals;

const std::string NO_DEVICE = "No audio devices found, skipping audio playback.\n";
const std::string FOUND = "Audio device found, playing audio.\n";
const std::string BANNER = "Blunderhaus Nitwitzer 11\nOfficially having 0.01% market share!\n";

struct Outcome {
    std::string out, err;
    std::optional<rig::Ending> ending;  // none when it was still running after 30 s
};

// Runs the program with ALSA_CONFIG_PATH at `config` and no display
// variables; kills it after 30 s.
Outcome run_program(const std::string& config) {
    rig::Environment environment = rig::base_environment();
    environment["ALSA_CONFIG_PATH"] = config;
    rig::Process program = rig::Process::spawn({NITWITZER_PROGRAM}, environment);
    Outcome run;
    run.ending = program.wait(30s);
    run.out = program.out();
    run.err = program.err();
    return run;
}

TEST(DeviceStartup, WithOnlyNullSaysSoBeforeTheBanner) {
    rig::AlsaConfig config;
    Outcome run = run_program(config.null_device().install());
    EXPECT_EQ(run.out.substr(0, NO_DEVICE.size() + BANNER.size()), NO_DEVICE + BANNER);
}

TEST(DeviceStartup, WithAPlayableCardSaysFoundFirst) {
    rig::AlsaConfig config;
    Outcome run = run_program(config.card({.name = "card"}).null_device().install());
    EXPECT_EQ(run.out.substr(0, FOUND.size()), FOUND) << run.err;
}

TEST(DeviceStartup, WithoutADeviceListStopsFatallyBeforePrintingAnything) {
    rig::AlsaConfig config;
    Outcome run = run_program(config.raw("pcm.broken {").install());  // a configuration that does not parse
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("ALSA function 'snd_device_name_hint' failed with error 'Invalid argument (22)'"),
              std::string::npos)
            << run.err;
    ASSERT_TRUE(run.ending.has_value() && !run.ending->exited);
    EXPECT_EQ(run.ending->signal, SIGABRT);
}

}  // namespace
