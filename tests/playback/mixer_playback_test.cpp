// The endless clip in the real mixer: when it starts, what it sounds like, and
// the hand-over from the main thread to the audio thread.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "src/audio/endless_clip.hpp"
#include "src/audio/mixer.hpp"
#include "src/audio/play_clip_forever.hpp"
#include "tests/audio_stream/test_sources.hpp"
#include "tests/playback/scripted_decoder.hpp"

namespace {

using audio::Mixer;
using audio::MixerShared;
using audio::testing::next_of;
using playback_test::Block;
using playback_test::counting;
using playback_test::DecoderLog;
using playback_test::scripted_decoder;

// Keeps the optionals so that silence (no value) stays distinct from samples. A vector of count
// empty optionals is count samples of silence.
std::vector<std::optional<float>> take(Mixer& mixer, size_t count) {
    std::vector<std::optional<float>> out;
    for (size_t i = 0; i < count; ++i) out.push_back(next_of(mixer));
    return out;
}

// Three 2,304-sample blocks that the tests expect to reach the mixer unchanged apart from the
// float conversion.
std::vector<Block> three_blocks() { return {{counting(2'304, -20'000)}, {counting(2'304, 5'000)}, {counting(2'304, 30'000)}}; }

std::vector<std::optional<float>> clip_floats(const std::vector<Block>& blocks, int passes) {
    std::vector<std::optional<float>> out;
    for (int pass = 0; pass < passes; ++pass)
        for (const Block& block : blocks)
            for (int16_t s : block.samples) out.push_back(audio::to_float_sample(s));
    return out;
}

TEST(ClipInMixer, StartsOnTheFirstChannelOfAFrame) {
    // Samples the mixer produced before the clip was added: the clip starts
    // at the next frame boundary, its first sample on the first channel.
    for (size_t produced : {0u, 1u, 2u, 3u}) {
        SCOPED_TRACE(produced);
        auto shared = std::make_shared<MixerShared>(2, 44'100);
        Mixer mixer(shared);
        EXPECT_EQ(take(mixer, produced), std::vector<std::optional<float>>(produced));
        auto log = std::make_shared<DecoderLog>();
        ASSERT_TRUE(audio::play_clip_forever(shared, scripted_decoder({{counting(8, 1'000)}}, log)));

        // After an odd number of samples the mixer is mid-frame, so one silent sample completes
        // that frame. For example, after 3 produced samples: 1 silent, then the 8 clip samples.
        const size_t silent = produced % 2;
        std::vector<std::optional<float>> expected(silent);
        for (int16_t s : counting(8, 1'000)) expected.push_back(audio::to_float_sample(s));
        EXPECT_EQ(take(mixer, silent + 8), expected);
    }
}

TEST(ClipInMixer, PlaysTheDecodedSamplesScaledPassAfterPass) {
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    Mixer mixer(shared);
    auto log = std::make_shared<DecoderLog>();
    ASSERT_TRUE(audio::play_clip_forever(shared, scripted_decoder(three_blocks(), log)));
    const std::vector<std::optional<float>> expected = clip_floats(three_blocks(), 3);
    const std::vector<std::optional<float>> out = take(mixer, expected.size());
    for (size_t i = 0; i < out.size(); ++i) {
        ASSERT_TRUE(out[i]) << i;
        ASSERT_EQ(std::bit_cast<uint32_t>(*out[i]), std::bit_cast<uint32_t>(*expected[i])) << i;
    }
    EXPECT_TRUE(log->released);
}

// The call still succeeds for a clip without samples, but the decoder is released, the output
// stays silent and nothing is left pending.
TEST(ClipInMixer, ClipWithoutSamplesLeavesTheOutputSilent) {
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    Mixer mixer(shared);
    auto log = std::make_shared<DecoderLog>();
    ASSERT_TRUE(audio::play_clip_forever(shared, scripted_decoder({Block({})}, log)));
    EXPECT_TRUE(log->released);
    EXPECT_EQ(take(mixer, 1'000), std::vector<std::optional<float>>(1'000));
    EXPECT_FALSE(shared->pending_flag().load());
}

TEST(ClipInMixer, AudioThreadDecodesTheRestAndReplaysIt) {
    auto shared = std::make_shared<MixerShared>(2, 44'100);
    auto log = std::make_shared<DecoderLog>();
    const std::vector<std::optional<float>> expected = clip_floats(three_blocks(), 3);
    std::vector<std::optional<float>> out;
    // The mixer is moved into the thread, which pulls samples while play_clip_forever runs on this
    // one. out is read only after join.
    std::thread audio_thread([&, mixer = Mixer(shared)]() mutable {
        // Silence until the source shows up, then three passes of the clip.
        std::optional<float> first;
        while (!(first = next_of(mixer))) std::this_thread::yield();
        out.push_back(first);
        for (size_t i = 1; i < expected.size(); ++i) out.push_back(next_of(mixer));
    });
    ASSERT_TRUE(audio::play_clip_forever(shared, scripted_decoder(three_blocks(), log)));
    audio_thread.join();
    EXPECT_EQ(out, expected);
    EXPECT_TRUE(log->released);
    // One request per sample plus one past the end: the later passes come from the cut segments,
    // not from the decoder.
    EXPECT_EQ(log->requests, 3u * 2'304 + 1);
}

}  // namespace
