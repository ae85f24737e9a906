// The program on the virtual card, end to end: what the card records after
// the found line, through loop points, and how the run ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/playback/clip_reference.hpp"
#include "tests/playback/record_fifo.hpp"
#include "tests/rig/alsa_config.hpp"
#include "tests/rig/display.hpp"

namespace {

using namespace std::chrono_literals;
using playback_test::after;

// The whole standard output expected from a run, line for line.
const std::string THREE_LINES =
    "Audio device found, playing audio.\nBlunderhaus Nitwitzer 11\nOfficially having 0.01% market share!\n";

// The Xvfb and the decoded clip are built once per suite and shared by every test, so the clip's
// 8,142,336 samples are decoded only once.
class ProgramPlayback : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<rig::Xvfb>();
        clip_ = std::make_unique<std::vector<int16_t>>(playback_test::decoded_clip());
    }
    static void TearDownTestSuite() {
        display_.reset();
        clip_.reset();
    }

    // The base environment draws the window in software: what is tested here
    // is the sound.
    rig::Environment environment(const std::string& alsa_config) const {
        rig::Environment env = rig::base_environment();
        env["DISPLAY"] = display_->display();
        // Points the program at the installed configuration with its virtual card. LANG is passed
        // on only when it is set.
        env["ALSA_CONFIG_PATH"] = alsa_config;
        if (const char* lang = std::getenv("LANG")) env["LANG"] = lang;
        return env;
    }

    // Runs the program on an unpaced card of one format and rate, records
    // the silence and then `passes` passes and a bit, closes the window and
    // checks how the run ended. Gives the recording from the clip's start.
    template <class T>
    std::vector<T> record(const std::string& format, unsigned rate, size_t pass_samples, double passes) {
        rig::AlsaConfig config;
        rig::VirtualCard card;
        card.name = "card0";
        card.formats = {format};
        card.rates = {rate};
        card.paced = false;
        config.card(card);
        // The FIFO on the card's record path is opened before the program starts, so the recording
        // begins with the first samples written.
        playback_test::RecordFifo fifo(config.record_path(card.name));
        const std::string path = config.install().string();

        rig::Process program = rig::Process::spawn({NITWITZER_PROGRAM}, environment(path));
        EXPECT_EQ(program.out_lines(1, 10s), "Audio device found, playing audio.\n");

        // The silence before the clip, then the passes.
        std::vector<T> recording;
        // For example, 2.01 passes asks for a little more than two whole passes after the first
        // sound, enough to cross two loop points.
        const size_t wanted = static_cast<size_t>(passes * static_cast<double>(pass_samples));
        size_t first_sound = 0;
        while (true) {
            // Reads up to 1 MiB, waiting at most 30 s, and an empty chunk ends the recording.
            // first_sound keeps its place between chunks, so the leading silence is scanned only
            // once.
            std::vector<T> chunk = playback_test::samples_of<T>(fifo.read(1 << 20, after(30s)));
            if (chunk.empty()) break;
            recording.insert(recording.end(), chunk.begin(), chunk.end());
            while (first_sound < recording.size() && playback_test::is_zero(recording[first_sound])) ++first_sound;
            if (first_sound < recording.size() && recording.size() >= first_sound + wanted) break;
        }
        fifo.close();

        EXPECT_EQ(program.out_lines(3, 10s), THREE_LINES) << "all three lines before the run ends";
        // Finds the window by the program's pid. Sending it a delete message is the normal end of
        // the run, which must exit with status 0.
        std::optional<unsigned long> window = display_->find_window(program.pid(), 20s);
        EXPECT_TRUE(window.has_value());
        if (window) {
            EXPECT_EQ(display_->info(*window).title, "Blunderhaus Nitwitzer 11");
            display_->send_delete_window(*window);
        }
        std::optional<rig::Ending> ending = program.wait(20s);
        EXPECT_TRUE(ending && ending->exited && ending->status == 0)
            << "exited " << (ending && ending->exited) << ", status " << (ending ? ending->status : -1)
            << ", signal " << (ending ? ending->signal : -1) << ", errors: " << program.err();
        EXPECT_EQ(program.out(), THREE_LINES) << "nothing after the run";
        EXPECT_EQ(program.err(), "");
        std::vector<std::string> log = config.log(card.name);
        // The last thing the card logged must be the closing of playback.
        EXPECT_FALSE(log.empty() || log.back() != "close playback") << "the sound stops with the window";
        return recording;
    }

    static std::unique_ptr<rig::Xvfb> display_;
    static std::unique_ptr<std::vector<int16_t>> clip_;
};

std::unique_ptr<rig::Xvfb> ProgramPlayback::display_;
std::unique_ptr<std::vector<int16_t>> ProgramPlayback::clip_;

TEST_F(ProgramPlayback, AtTheClipsRateTheCardGetsTheDecodedSamplesScaledThroughLoopPoints) {
    ASSERT_EQ(clip_->size(), playback_test::CLIP_SAMPLES);
    // At the card's own 44,100 Hz in float, one pass is exactly the scaled samples. check_loop
    // places the clip after the silence and compares every later sample.
    const std::vector<float> pass = playback_test::pass_at_clip_rate(*clip_);
    const std::vector<float> recording = record<float>("FLOAT_LE", 44'100, pass.size(), 2.01);
    playback_test::LoopCheck check = playback_test::check_loop(recording, pass, 2);
    EXPECT_EQ(check.fault, "");
    ASSERT_TRUE(check.start);
    EXPECT_GT(recording.size() - *check.start, 2 * pass.size()) << "two loop points recorded";
}

TEST_F(ProgramPlayback, AtAnotherRateEachSegmentIsInterpolatedThenConvertedToI16) {
    ASSERT_EQ(clip_->size(), playback_test::CLIP_SAMPLES);
    std::vector<int16_t> pass;
    for (float sample : playback_test::pass_at_rate(*clip_, 48'000)) pass.push_back(playback_test::to_i16(sample));
    // The clip is 3,534 blocks of 2,304 samples. Each block's 1,152 stereo frames become 1,254 at
    // 48,000 Hz, giving 3,534 × 1,254 × 2 samples, each truncated to I16 as the card receives it.
    ASSERT_EQ(pass.size(), 3'534u * 1'254 * 2);
    const std::vector<int16_t> recording = record<int16_t>("S16_LE", 48'000, pass.size(), 2.01);
    playback_test::LoopCheck check = playback_test::check_loop(recording, pass, 2);
    EXPECT_EQ(check.fault, "");
    ASSERT_TRUE(check.start);
    EXPECT_GT(recording.size() - *check.start, 2 * pass.size()) << "two loop points recorded";
}

// While the window is open, SIGINT and SIGTERM end the run as closing the
// window does: the sound stops, the device is closed, status 0.
TEST_F(ProgramPlayback, SigintAndSigtermDuringTheRunCloseCleanly) {
    // A card with default settings. The non-empty screenshot shows the window was drawn before the
    // signal is sent.
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE("signal " + std::to_string(sig));
        rig::AlsaConfig config;
        rig::VirtualCard card;
        card.name = "card0";
        config.card(card);
        rig::Process program = rig::Process::spawn({NITWITZER_PROGRAM}, environment(config.install().string()));
        std::optional<unsigned long> window = display_->find_window(program.pid(), 20s);
        ASSERT_TRUE(window.has_value()) << program.err();
        // Drawn: the run is in its event loop.
        ASSERT_FALSE(display_->screenshot(*window).rgb.empty());
        ASSERT_EQ(::kill(program.pid(), sig), 0);
        std::optional<rig::Ending> ending = program.wait(20s);
        ASSERT_TRUE(ending.has_value());
        EXPECT_TRUE(ending->exited && ending->status == 0)
            << "status " << ending->status << ", signal " << ending->signal << ": " << program.err();
        EXPECT_EQ(program.out(), THREE_LINES);
        EXPECT_EQ(program.err(), "");
        std::vector<std::string> log = config.log(card.name);
        EXPECT_FALSE(log.empty() || log.back() != "close playback") << "the sound stops with the run";
    }
}

}  // namespace
