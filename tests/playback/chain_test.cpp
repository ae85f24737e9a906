// The segment chain, the endless clip, the mixer source and the hand-over.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/audio/clip_segments.hpp"
#include "src/audio/endless_clip.hpp"
#include "src/audio/mixer_source.hpp"
#include "src/audio/play_clip_forever.hpp"
#include "tests/audio_stream/test_sources.hpp"
#include "tests/playback/interpolation.hpp"
#include "tests/playback/scripted_decoder.hpp"

namespace {

using audio::EndlessClip;
using audio::MAX_SEGMENT_SAMPLES;
using audio::MixerSource;
using audio::testing::next_of;
using playback_test::Block;
using playback_test::counting;
using playback_test::DecoderLog;
using playback_test::scripted_decoder;

// Bookkeeping for one test clip. The log is shared with the scripted decoder and records how many
// samples it was asked for and whether it was released. samples is one full pass of the loop only
// while no block is empty, because a decoder that runs dry ends the clip early.
struct Chain {
    std::shared_ptr<DecoderLog> log = std::make_shared<DecoderLog>();
    std::vector<int16_t> samples;  // everything the blocks hold, in order
};

// Records the blocks' samples, then builds the clip. The clip cuts its first segment while it is
// constructed, so when this returns the log already counts that segment's requests (6 for a first
// block of 6 samples).
EndlessClip endless_clip(const std::vector<Block>& blocks, Chain& chain) {
    for (const Block& block : blocks) chain.samples.insert(chain.samples.end(), block.samples.begin(), block.samples.end());
    return EndlessClip(audio::cut_segment(scripted_decoder(blocks, chain.log)));
}

// Stops at the first missing sample, so a result shorter than count means the clip gave out. A
// clip without samples yields an empty vector.
std::vector<int16_t> take(EndlessClip& clip, size_t count) {
    std::vector<int16_t> out;
    for (size_t i = 0; i < count; ++i) {
        std::optional<int16_t> sample = clip.next_sample();
        if (!sample) break;
        out.push_back(*sample);
    }
    return out;
}

// The same pull loop for any audio::Source, through next_of, used for the mixer source tests.
std::vector<float> take(audio::Source& source, size_t count) {
    std::vector<float> out;
    for (size_t i = 0; i < count; ++i) {
        std::optional<float> sample = next_of(source);
        if (!sample) break;
        out.push_back(*sample);
    }
    return out;
}

// The expected float for each decoded sample, made with the same to_float_sample that the code
// under test uses.
std::vector<float> as_floats(const std::vector<int16_t>& samples) {
    std::vector<float> out;
    for (int16_t sample : samples) out.push_back(audio::to_float_sample(sample));
    return out;
}

// Compares bit patterns, so -0.0 against 0.0, or a NaN, counts as a difference that float == would
// hide.
std::vector<uint32_t> bits(const std::vector<float>& samples) {
    std::vector<uint32_t> out;
    for (float sample : samples) out.push_back(std::bit_cast<uint32_t>(sample));
    return out;
}

// Three 6-sample blocks. The second segment is cut only when the sixth sample is taken. The end is
// found when the eighteenth is taken, after 18 requests plus one that finds nothing. The three
// later passes of 18 samples leave the count at 19.
TEST(EndlessClip, DecodesEachBlockOnceAndReplaysItSeamlessly) {
    Chain chain;
    EndlessClip clip = endless_clip({{counting(6, 100)}, {counting(6, 200)}, {counting(6, 300)}}, chain);
    // The first block is cut at once; the next only when its place is reached.
    EXPECT_EQ(chain.log->requests, 6u);
    EXPECT_EQ(take(clip, 5), counting(5, 100));
    EXPECT_EQ(chain.log->requests, 6u);
    take(clip, 1);
    EXPECT_EQ(chain.log->requests, 12u);

    take(clip, 6 + 5);
    EXPECT_FALSE(chain.log->released);
    // The cursor moves on with the clip's last sample: that cuts the end and
    // releases the decoder after its one request beyond the end.
    take(clip, 1);
    EXPECT_TRUE(chain.log->released);
    EXPECT_EQ(chain.log->requests, 18u + 1);
    EXPECT_EQ(chain.log->requests_after_end, 1u);

    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(take(clip, chain.samples.size()), chain.samples) << pass;
    EXPECT_EQ(chain.log->requests, 19u) << "later passes never ask the decoder";
}

// One 40,000-sample block whose reported length decides the cuts. With no length, or one above
// MAX_SEGMENT_SAMPLES, a segment holds at most MAX_SEGMENT_SAMPLES and the remainder forms the
// last one. A length of 10,000 cuts four equal segments.
TEST(EndlessClip, SegmentLengthComesFromTheBlockLengthCapped) {
    struct Case {
        const char* name;
        std::optional<size_t> reported;
        std::vector<size_t> segments;
    };
    const size_t total = 40'000;
    for (const Case& c : {Case{"no block length", std::nullopt, {MAX_SEGMENT_SAMPLES, total - MAX_SEGMENT_SAMPLES}},
                          Case{"longer than a segment", 50'000, {MAX_SEGMENT_SAMPLES, total - MAX_SEGMENT_SAMPLES}},
                          Case{"shorter", 10'000, {10'000, 10'000, 10'000, 10'000}}}) {
        SCOPED_TRACE(c.name);
        Chain chain;
        EndlessClip clip = endless_clip({Block(counting(total, 0)).reporting(c.reported)}, chain);
        // Checks each segment's length before consuming it. After the last segment the decoder is
        // released and the clip reports the first segment again.
        for (size_t length : c.segments) {
            EXPECT_EQ(clip.current_length(), length);
            take(clip, length);
        }
        EXPECT_TRUE(chain.log->released);
        EXPECT_EQ(clip.current_length(), c.segments.front()) << "back at the start";
    }
}

// current_length counts what is left of the playing segment: 6 at the start, and 5 after one
// sample is taken.
TEST(EndlessClip, ReportsThePlayingSegmentOrAtTheEndTheFirst) {
    Chain chain;
    EndlessClip clip = endless_clip({{counting(6, 0), 2, 48'000}, {counting(4, 10), 2, 48'000}}, chain);
    EXPECT_EQ(clip.current_length(), 6u);
    take(clip, 1);
    EXPECT_EQ(clip.current_length(), 5u);
    take(clip, 5);
    // Cut for the first block's length of 6, but the decoder ran out after 4.
    EXPECT_EQ(clip.current_length(), 4u);
    take(clip, 4);
    // On the end segment: the first segment's values, not the end's 1 channel at 44,100 Hz.
    EXPECT_EQ(clip.current_length(), 6u);
    EXPECT_EQ(clip.channels(), 2u);
    EXPECT_EQ(clip.sample_rate(), 48'000u);
}

// Blocks of 6, 6, empty and 6 samples. The loop is the first 12 samples, and the decoder is asked
// once past its end before it is released.
TEST(EndlessClip, DecoderStoppingEarlyMakesAShorterLoop) {
    Chain chain;
    // The empty block ends the decoder's samples: the block after it is never heard.
    EndlessClip clip = endless_clip({{counting(6, 0)}, {counting(6, 10)}, Block({}), {counting(6, 20)}}, chain);
    std::vector<int16_t> loop = counting(6, 0);
    for (int16_t s : counting(6, 10)) loop.push_back(s);
    for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(take(clip, loop.size()), loop) << pass;
    EXPECT_TRUE(chain.log->released);
    EXPECT_EQ(chain.log->requests_after_end, 1u);
}

// Both cases give a clip that releases its decoder while it is built, then yields nothing. In the
// second case the 4 samples are present but never taken.
TEST(EndlessClip, ClipWithoutSamples) {
    struct Case {
        const char* name;
        Block block;
    };
    for (const Case& c : {Case{"empty first block", Block({})},
                          Case{"block length 0", Block(counting(4, 0)).reporting(0)}}) {
        SCOPED_TRACE(c.name);
        Chain chain;
        EndlessClip clip(audio::cut_segment(scripted_decoder({c.block}, chain.log)));
        EXPECT_TRUE(chain.log->released);
        EXPECT_EQ(clip.next_sample(), std::nullopt);
        EXPECT_EQ(clip.current_length(), 0u);
        EXPECT_EQ(clip.channels(), 1u);
        EXPECT_EQ(clip.sample_rate(), 44'100u);

        // A mixer source over such a clip must end at once instead of looping over nothing.
        MixerSource source(std::move(clip), 2, 44'100);
        EXPECT_EQ(next_of(source), std::nullopt);
    }
}

// Two hundred thousand one-sample blocks make a chain of as many segments. The whole chain is
// freed when the clip leaves the inner scope, and that release must not run out of stack.
TEST(EndlessClip, ReleasingALongChainDoesNotExhaustTheStack) {
    Chain chain;
    std::vector<Block> blocks;
    for (int i = 0; i < 200'000; ++i) blocks.push_back(Block({static_cast<int16_t>(i % 1'000)}, 1));
    {
        EndlessClip clip = endless_clip(blocks, chain);
        EXPECT_EQ(take(clip, chain.samples.size()), chain.samples);
        EXPECT_TRUE(chain.log->released);
    }
}

// Default-format blocks into a 2-channel 44,100 Hz source. Three passes must equal the scaled
// samples bit for bit, with no conversion, including the -32,768 that starts the last block.
TEST(MixerSource, AtTheClipsFormatEverySampleIsTheDecodedOneScaled) {
    Chain chain;
    EndlessClip clip = endless_clip({{counting(2'304, -1'000)}, {counting(2'304, 30'000)}, {counting(10, -32'768)}}, chain);
    MixerSource source(std::move(clip), 2, 44'100);
    std::vector<float> expected;
    for (int pass = 0; pass < 3; ++pass)
        for (float s : as_floats(chain.samples)) expected.push_back(s);
    EXPECT_EQ(bits(take(source, expected.size())), bits(expected));
}

// Each segment is interpolated from 44,100 Hz on its own, so no output frame mixes samples of two
// segments. The second round checks the restart at the loop point.
TEST(MixerSource, ConvertsEachSegmentAsASpanOfItsOwn) {
    Chain chain;
    // Segments of 2,304, 2,304 and 1,000 samples: the last one cut short.
    const std::vector<Block> blocks = {{counting(2'304, -5'000)}, {counting(2'304, 7'000)}, {counting(1'000, 100)}};
    EndlessClip clip = endless_clip(blocks, chain);
    MixerSource source(std::move(clip), 2, 48'000);
    std::vector<float> pass;
    for (const Block& block : blocks) {
        std::vector<float> span = playback_test::interpolate_span(as_floats(block.samples), 2, 44'100, 48'000);
        pass.insert(pass.end(), span.begin(), span.end());
    }
    for (int round = 0; round < 2; ++round) EXPECT_EQ(bits(take(source, pass.size())), bits(pass)) << round;
}

// Builds the expected pass by reading segment i in block i-1's format, interpolating it to 44,100
// Hz, and doubling each output sample when that format is mono. For example, the third segment is
// read as stereo at 22,050 Hz and interpolated up, while the fourth is read as mono and doubled.
TEST(MixerSource, CopiesSpansAtTheMixersFormatAndConvertsTheOthers) {
    Chain chain;
    // A segment takes the format that the decoder reports when it is cut:
    // that of the block decoded before it (the first block's own for the
    // first). The last segment is cut short to an odd 1,001 samples, so that
    // later passes start in the middle of a stereo frame and of the source's
    // blocks.
    const std::vector<Block> blocks = {{counting(2'306, -3'000)},
                                       {counting(2'306, 9'000), 2, 22'050},
                                       {counting(2'306, 500), 1},
                                       {counting(2'306, -700)},
                                       {counting(1'001, 4'000)}};
    MixerSource source(endless_clip(blocks, chain), 2, 44'100);
    std::vector<float> pass;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const Block& format = blocks[i == 0 ? 0 : i - 1];
        for (float s : playback_test::interpolate_span(as_floats(blocks[i].samples), format.channels,
                                                       format.sample_rate, 44'100)) {
            pass.push_back(s);
            if (format.channels == 1) pass.push_back(s);
        }
    }
    for (int round = 0; round < 3; ++round) EXPECT_EQ(bits(take(source, pass.size())), bits(pass)) << round;
}

// Ten outputs hold four doubled samples and then s[0] twice, so the loop restarts on a frame
// boundary.
TEST(MixerSource, MapsChannelsAfterTheRate) {
    Chain chain;
    EndlessClip clip = endless_clip({{counting(4, 1), 1, 44'100}}, chain);
    MixerSource source(std::move(clip), 2, 44'100);
    const std::vector<float> s = as_floats(counting(4, 1));
    EXPECT_EQ(take(source, 10), (std::vector<float>{s[0], s[0], s[1], s[1], s[2], s[2], s[3], s[3], s[0], s[0]}));
}

// The source reports the mixer's 4 channels at 96,000 Hz, not the clip's format. Being endless, it
// gives no size bound, span length or duration, and it refuses to seek.
TEST(MixerSource, AnswersTheSourceInterface) {
    Chain chain;
    MixerSource source(endless_clip({{counting(6, 0), 2, 22'050}}, chain), 4, 96'000);
    EXPECT_EQ(source.channel_count(), 4u);
    EXPECT_EQ(source.sample_rate(), 96'000u);
    EXPECT_EQ(source.size_hint().upper, std::nullopt);
    EXPECT_EQ(source.current_span_length(), std::nullopt);
    EXPECT_EQ(source.total_duration(), std::nullopt);
    EXPECT_FALSE(source.try_seek(std::chrono::seconds(1)));

    Chain again;
    MixerSource twin(endless_clip({{counting(6, 0), 2, 22'050}}, again), 4, 96'000);
    // nth(6) consumes seven samples and skip(1) an eighth, so the next sample of each source must
    // match.
    const std::vector<float> first = take(twin, 8);
    EXPECT_EQ(source.nth(6), first[6]);
    source.skip(1);
    EXPECT_EQ(next_of(source), next_of(twin));
}

// One source waits in the pending list, in the mixer's format, and it alone keeps the decoder
// alive: clearing the list releases the decoder.
TEST(PlayClipForever, QueuesTheConvertedClipInTheMixer) {
    auto shared = std::make_shared<audio::MixerShared>(2, 48'000);
    auto log = std::make_shared<DecoderLog>();
    ASSERT_TRUE(audio::play_clip_forever(shared, scripted_decoder({{counting(2'304, 0)}, {counting(2'304, 1)}}, log)));
    EXPECT_TRUE(shared->pending_flag().load());
    ASSERT_EQ(shared->pending().size(), 1u);
    EXPECT_EQ(shared->pending()[0]->channel_count(), 2u);
    EXPECT_EQ(shared->pending()[0]->sample_rate(), 48'000u);
    // Only the first block was taken, on this thread; the decoder waits in the chain.
    EXPECT_EQ(log->requests, 2'304u);
    EXPECT_FALSE(log->released);
    shared->pending().clear();
    EXPECT_TRUE(log->released);
}

// The handle holds the MixerShared only weakly, so the temporary is gone at once. The call fails
// with NoDeviceError and still releases the decoder.
TEST(PlayClipForever, HandleWithoutMixerReleasesTheDecoderAndGivesNoDevice) {
    audio::MixerHandle handle = std::make_shared<audio::MixerShared>(2, 44'100);
    ASSERT_TRUE(handle.expired());
    auto log = std::make_shared<DecoderLog>();
    auto result = audio::play_clip_forever(handle, scripted_decoder({{counting(2'304, 0)}, {counting(2'304, 1)}}, log));
    ASSERT_FALSE(result);
    EXPECT_EQ(diagnostic(result.error()), audio::diagnostic(audio::NoDeviceError{}));
    EXPECT_TRUE(log->released);
}

}  // namespace
