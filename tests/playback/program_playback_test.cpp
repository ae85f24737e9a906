// The program on the virtual card, end to end: what the card records after
// the found line, through loop points, and how the run ends.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/playback/clip_reference.hpp"
#include "tests/playback/program_run.hpp"
#include "tests/rig/alsa_config.hpp"

namespace {

using namespace std::chrono_literals;
using playback_test::after;

const std::string PROGRAM = std::string(NITWITZER_BINARY_DIR) + "/src/nitwitzer";
const std::string THREE_LINES =
    "Audio device found, playing audio.\nBlunderhaus Nitwitzer 11\nOfficially having 0.01% market share!\n";

class ProgramPlayback : public testing::Test {
protected:
    static void SetUpTestSuite() {
        display_ = std::make_unique<playback_test::Xvfb>();
        clip_ = std::make_unique<std::vector<int16_t>>(playback_test::decoded_clip());
    }
    static void TearDownTestSuite() {
        display_.reset();
        clip_.reset();
    }

    std::vector<std::string> environment(const std::string& alsa_config) const {
        std::vector<std::string> env = {
            // The window is drawn in software: what is tested here is the sound.
            "DISPLAY=" + display_->display(), "ALSA_CONFIG_PATH=" + alsa_config, "UI_RENDERER=software",
            "LSAN_OPTIONS=print_suppressions=0:suppressions=" + std::string(NITWITZER_SOURCE_DIR) + "/tests/playback/program_leaks.supp"};
        for (const char* name : {"PATH", "HOME", "LANG"})
            if (const char* value = getenv(name)) env.push_back(std::string(name) + "=" + value);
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
        playback_test::RecordFifo fifo(config.record_path(card.name));
        const std::string path = config.install().string();

        playback_test::Program program(PROGRAM, environment(path));
        EXPECT_EQ(program.output_lines(1, after(10s)), "Audio device found, playing audio.\n");

        // The silence before the clip, then the passes.
        std::vector<T> recording;
        const size_t wanted = static_cast<size_t>(passes * static_cast<double>(pass_samples));
        size_t first_sound = 0;
        while (true) {
            std::vector<T> chunk = playback_test::samples_of<T>(fifo.read(1 << 20, after(30s)));
            if (chunk.empty()) break;
            recording.insert(recording.end(), chunk.begin(), chunk.end());
            while (first_sound < recording.size() && playback_test::is_zero(recording[first_sound])) ++first_sound;
            if (first_sound < recording.size() && recording.size() >= first_sound + wanted) break;
        }
        fifo.close();

        EXPECT_EQ(program.output_lines(3, after(10s)), THREE_LINES) << "all three lines before the run ends";
        EXPECT_TRUE(playback_test::close_window(display_->display(), "Blunderhaus Nitwitzer 11", after(20s)));
        std::optional<int> status = program.wait(after(20s));
        EXPECT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << "status " << status.value_or(-1) << ", errors: " << program.errors();
        EXPECT_EQ(program.output(), THREE_LINES) << "nothing after the run";
        EXPECT_EQ(program.errors(), "");
        std::vector<std::string> log = config.log(card.name);
        EXPECT_FALSE(log.empty() || log.back() != "close playback") << "the sound stops with the window";
        return recording;
    }

    static std::unique_ptr<playback_test::Xvfb> display_;
    static std::unique_ptr<std::vector<int16_t>> clip_;
};

std::unique_ptr<playback_test::Xvfb> ProgramPlayback::display_;
std::unique_ptr<std::vector<int16_t>> ProgramPlayback::clip_;

TEST_F(ProgramPlayback, AtTheClipsRateTheCardGetsTheDecodedSamplesScaledThroughLoopPoints) {
    ASSERT_EQ(clip_->size(), playback_test::CLIP_SAMPLES);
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
    ASSERT_EQ(pass.size(), 3'534u * 1'254 * 2);
    const std::vector<int16_t> recording = record<int16_t>("S16_LE", 48'000, pass.size(), 2.01);
    playback_test::LoopCheck check = playback_test::check_loop(recording, pass, 2);
    EXPECT_EQ(check.fault, "");
    ASSERT_TRUE(check.start);
    EXPECT_GT(recording.size() - *check.start, 2 * pass.size()) << "two loop points recorded";
}

}  // namespace
