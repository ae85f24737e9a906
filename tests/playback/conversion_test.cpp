// The float conversion, the rate converter and the channel mapper.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "src/audio/channel_mapper.hpp"
#include "src/audio/endless_clip.hpp"
#include "src/audio/rate_converter.hpp"
#include "tests/audio_stream/test_sources.hpp"
#include "tests/playback/interpolation.hpp"

namespace {

using audio::ChannelMapper;
using audio::RateConverter;
using audio::testing::next_of;

// Pulls from a list of samples, then gives none.
struct ListInput {
    // Holds a reference, so the vector must outlive the input. Samples appended later are still
    // seen, which the mapper's end-of-input test relies on.
    const std::vector<float>& samples;
    size_t position = 0;
    // Returns false at the end without moving position, so a sample appended later is read next.
    bool operator()(float& sample) {
        if (position == samples.size()) return false;
        sample = samples[position++];
        return true;
    }
};

// limit stops a converter that never ends from growing the output without bound.
template <class Converter, class Pull>
std::vector<float> drain(Converter& converter, Pull& pull, size_t limit = 1'000'000) {
    std::vector<float> out;
    while (out.size() < limit) {
        std::optional<float> sample = next_of(converter, pull);
        if (!sample) break;
        out.push_back(*sample);
    }
    return out;
}

bool same_bits(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// One span of the clip's shape: 1,152 stereo frames of decoded-looking values.
std::vector<float> clip_like_span() {
    // Fixed-seed linear congruential values, with the top 16 bits of each state used as a decoded
    // sample, so every run converts the same span.
    std::vector<float> span(2 * 1'152);
    uint32_t state = 12'345;
    for (float& sample : span) {
        state = state * 1'103'515'245u + 12'345u;
        sample = audio::to_float_sample(static_cast<int16_t>(state >> 16));
    }
    return span;
}

std::vector<float> frame(const std::vector<float>& samples, size_t index, size_t channels) {
    return {samples.begin() + index * channels, samples.begin() + (index + 1) * channels};
}

TEST(FloatConversion, ScalesBy2ToTheMinus15Exactly) {
    struct Case {
        int16_t sample;
        float expected;
    };
    for (const Case& c : {Case{-32'768, -1.0f}, Case{0, 0.0f}, Case{16'384, 0.5f},
                          Case{32'767, 0.999969482421875f}, Case{1, 3.0517578125e-05f}}) {
        EXPECT_TRUE(same_bits(audio::to_float_sample(c.sample), c.expected)) << c.sample;
    }
}

// Rates are reduced by their gcd: 44,100 to 32,000 gives 441/320. Output frame 835 lies on input
// frame 1,150 and frame 836 on 1,152, past the end, so 836 frames come out and the last is
// interpolated. At 48,000 (147/160), frame 1,253 lands on 1,151, the last input frame, so 1,254
// frames come out, ending unchanged.
TEST(RateConverter, OneSpanOfTheClipAtEachTargetRate) {
    struct Case {
        uint32_t target_rate;
        uint32_t from, to;
        size_t output_frames;
        bool ends_on_last_input_frame;
    };
    const std::vector<float> span = clip_like_span();
    const std::vector<float> last_input = frame(span, 1'151, 2);
    for (const Case& c : {Case{48'000, 147, 160, 1'254, true}, Case{32'000, 441, 320, 836, false},
                          Case{22'050, 2, 1, 576, false}, Case{96'000, 147, 320, 2'507, true}}) {
        SCOPED_TRACE(c.target_rate);
        ListInput input{span};
        RateConverter converter(44'100, c.target_rate, 2, input);
        EXPECT_EQ(converter.from(), c.from);
        EXPECT_EQ(converter.to(), c.to);
        const std::vector<float> out = drain(converter, input);
        ASSERT_EQ(out.size(), 2 * c.output_frames);
        EXPECT_EQ(input.position, span.size()) << "the whole span is read";

        const std::vector<float> last_output = frame(out, c.output_frames - 1, 2);
        EXPECT_EQ(last_output == last_input, c.ends_on_last_input_frame);

        const std::vector<float> expected = playback_test::interpolate_span(span, 2, 44'100, c.target_rate);
        ASSERT_EQ(expected.size(), out.size());
        for (size_t i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(same_bits(out[i], expected[i])) << "sample " << i;
        }
        EXPECT_FALSE(next_of(converter, input)) << "the span's output stays ended";
    }
}

// With 2/1, every position n × 2 is a whole frame with weight 0. Frames 0, 2, …, 1,150 come out
// unchanged, and frame 1,151 is never output.
TEST(RateConverter, HalvingKeepsEveryOtherInputFrameUnchanged) {
    const std::vector<float> span = clip_like_span();
    ListInput input{span};
    RateConverter converter(44'100, 22'050, 2, input);
    const std::vector<float> out = drain(converter, input);
    ASSERT_EQ(out.size(), 2u * 576);
    for (size_t n = 0; n < 576; ++n) EXPECT_EQ(frame(out, n, 2), frame(span, 2 * n, 2)) << n;
}

// At equal rates the constructor reads nothing and the span passes through unchanged.
TEST(RateConverter, EqualRatesPassThroughWithoutReadingAhead) {
    const std::vector<float> span = clip_like_span();
    ListInput input{span};
    RateConverter converter(44'100, 44'100, 2, input);
    EXPECT_EQ(input.position, 0u);
    EXPECT_EQ(drain(converter, input), span);
}

TEST(RateConverter, ShortSpans) {
    // A span of one frame gives that frame once; an empty span gives nothing.
    struct Case {
        std::vector<float> span;
        std::vector<float> expected;
    };
    for (const Case& c : {Case{{0.25f, -0.5f}, {0.25f, -0.5f}}, Case{{}, {}}}) {
        ListInput input{c.span};
        RateConverter converter(44'100, 48'000, 2, input);
        EXPECT_EQ(drain(converter, input), c.expected);
    }
}

// Channels added beyond the input's are zero, mono fills the first two, and going down keeps the
// leading channels and drops the rest.
TEST(ChannelMapper, OneTableOfChannelCounts) {
    struct Case {
        uint16_t from, to;
        std::vector<float> expected;  // for two input frames: 1, 2, ... and 11, 12, ...
    };
    const std::vector<Case> cases = {
        {1, 2, {1, 1, 11, 11}},
        {1, 4, {1, 1, 0, 0, 11, 11, 0, 0}},
        {2, 1, {1, 11}},
        {2, 2, {1, 2, 11, 12}},
        {2, 4, {1, 2, 0, 0, 11, 12, 0, 0}},
        {6, 2, {1, 2, 11, 12}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " to " + std::to_string(c.to));
        std::vector<float> samples;
        for (int first : {1, 11})
            for (uint16_t k = 0; k < c.from; ++k) samples.push_back(static_cast<float>(first + k));
        ListInput input{samples};
        ChannelMapper mapper(c.from, c.to);
        EXPECT_EQ(drain(mapper, input), c.expected);
        // Dropped channels are still read: every input sample is consumed.
        EXPECT_EQ(input.position, samples.size());
    }
}

TEST(ChannelMapper, EndOfInputLeavesThePositionWhereItWas) {
    std::vector<float> samples = {0.5f};
    ListInput input{samples};
    ChannelMapper mapper(2, 2);
    EXPECT_EQ(next_of(mapper, input), 0.5f);
    // Running out mid-frame gives no sample and does not restart the frame.
    EXPECT_EQ(next_of(mapper, input), std::nullopt);
    samples.push_back(0.75f);
    samples.push_back(0.125f);
    // Still at the second channel: the next sample completes the frame.
    EXPECT_EQ(next_of(mapper, input), 0.75f);
    EXPECT_EQ(next_of(mapper, input), 0.125f);
}

// Each case aborts in a constructor. The expected report is anchored at both ends of the error
// output, so exactly one report may be printed before the abort.
TEST(ConverterAssertions, ZeroRatesOrChannelCountsAreFatal) {
    struct Case {
        uint32_t from_rate, to_rate;
        uint16_t from_channels, to_channels;
        const char* report;
    };
    for (const Case& c : {Case{0, 48'000, 2, 2, "assertion failed: from >= 1"},
                          Case{44'100, 0, 2, 2, "assertion failed: to >= 1"},
                          Case{44'100, 48'000, 0, 2, "assertion failed: from >= 1"},
                          Case{44'100, 48'000, 2, 0, "assertion failed: to >= 1"}}) {
        EXPECT_EXIT(
            {
                std::vector<float> none;
                ListInput input{none};
                RateConverter rate(c.from_rate, c.to_rate, c.from_channels, input);
                ChannelMapper mapper(c.from_channels, c.to_channels);
            },
            testing::KilledBySignal(SIGABRT), std::string("^fatal error: ") + c.report + "\n$");
    }
}

}  // namespace
