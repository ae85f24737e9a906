// The executable with a card: the stream plays from before the banner, and a
// stream that cannot be built stops the program after the found line. Run
// without any display, so the program stops at the window; only what comes
// before it matters here.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/rig/alsa_config.hpp"
#include "tests/rig/display.hpp"

namespace {

using namespace std::chrono_literals;

const std::string FOUND = "Audio device found, playing audio.\n";
const std::string BANNER = "Blunderhaus Nitwitzer 11\nOfficially having 0.01% market share!\n";

struct Outcome {
    std::string out, err;
    std::optional<rig::Ending> ending;  // none when it was still running after 30 s
    // The card's log when the banner arrived.
    bool saw_banner = false;
    std::vector<std::string> log_at_banner;
};

// Runs the program with ALSA_CONFIG_PATH at `config` and no display
// variables; kills it after 30 s. Its output is watched every millisecond,
// so that the card's log is read as soon as the banner is out.
Outcome run_program(const std::string& config, const rig::AlsaConfig& card) {
    rig::Environment environment = rig::base_environment();
    environment["ALSA_CONFIG_PATH"] = config;
    rig::Process program = rig::Process::spawn({NITWITZER_PROGRAM}, environment);
    Outcome run;
    auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        bool ended = !program.running();  // asked first: output read after the end is complete
        if (program.out().find(BANNER) != std::string::npos) {
            run.saw_banner = true;
            run.log_at_banner = card.log("card");
            break;
        }
        if (ended) break;
        std::this_thread::sleep_for(1ms);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    run.ending = program.wait(std::max(left, 0ms));
    run.out = program.out();
    run.err = program.err();
    return run;
}

TEST(StreamStartup, CardPlaysFromBeforeTheBanner) {
    rig::AlsaConfig config;
    config.card({.name = "card"});
    Outcome run = run_program(config.install(), config);
    EXPECT_EQ(run.out, FOUND + BANNER) << run.err;
    ASSERT_TRUE(run.saw_banner);
    // By the banner the stream is set up and prepared.
    const std::vector<std::string>& log = run.log_at_banner;
    auto hw_params = std::find(log.begin(), log.end(),
                               "hw_params S16_LE RW_INTERLEAVED channels 2 rate 44100 period 1102 buffer 4410");
    ASSERT_NE(hw_params, log.end()) << ::testing::PrintToString(log);
    EXPECT_NE(std::find(hw_params, log.end(), "sw_params avail_min 1102 start_threshold 3308 stop_threshold 4410"),
              log.end());
    EXPECT_NE(std::find(hw_params, log.end(), "prepare"), log.end());
    EXPECT_EQ(std::find(hw_params, log.end(), "close playback"), log.end());
    // The device itself is gone by then, with the capture side it held.
    EXPECT_NE(std::find(hw_params, log.end(), "close capture"), log.end());
}

TEST(StreamStartup, StreamThatCannotBeBuiltStopsAfterTheFoundLine) {
    rig::AlsaConfig config;
    config.card({.name = "card", .access = {"MMAP_INTERLEAVED"}});
    Outcome run = run_program(config.install(), config);
    EXPECT_EQ(run.out, FOUND);
    EXPECT_NE(run.err.find("BuildStreamError(BackendSpecific): ALSA function 'snd_pcm_hw_params_set_access' "
                           "failed with error 'Invalid argument (22)'"),
              std::string::npos)
            << run.err;
    ASSERT_TRUE(run.ending.has_value() && !run.ending->exited);
    EXPECT_EQ(run.ending->signal, SIGABRT);
}

}  // namespace
