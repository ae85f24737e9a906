// The stream's configuration choice: the default pick for each kind of
// device listing, and the order in which the fallback tries the rest.
#include "src/audio/config_choice.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace audio {
namespace {

using enum SampleType;

// Every range gets the same buffer bounds of 64 to 65,536 frames, so buffer size never separates
// two test ranges.
OutputConfigRange range(uint16_t channels, SampleType type, uint32_t min_rate, uint32_t max_rate) {
    return OutputConfigRange{channels, min_rate, max_rate, 64, 65'536, type};
}

// A listing in the device probe's order: formats, then channel counts, then
// rate ranges; one entry per combination.
std::vector<OutputConfigRange> listing(std::vector<SampleType> types, std::vector<uint16_t> channels,
                                       std::vector<std::pair<uint32_t, uint32_t>> rates) {
    // Rates vary fastest, channel counts next and types slowest, which matches the probe's listing
    // order.
    std::vector<OutputConfigRange> ranges;
    for (SampleType type : types) {
        for (uint16_t count : channels) {
            for (auto [min_rate, max_rate] : rates) ranges.push_back(range(count, type, min_rate, max_rate));
        }
    }
    return ranges;
}

// Concatenates two listings, so a test can build mixtures that are not a full cross product, such
// as F32 mono followed by U8 stereo.
std::vector<OutputConfigRange> operator+(std::vector<OutputConfigRange> a,
                                         const std::vector<OutputConfigRange>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct DefaultCase {
    std::string name;
    std::vector<OutputConfigRange> ranges;
    OutputConfig expected;
};

// Preference is decided first by channel count (2, then 1, then 6, then 4), then by type (F32,
// then I16, then U16, then the rest as equals), then by whether the range holds 44,100 Hz, then by
// the higher maximum. The chosen rate is 44,100 when the range holds it, otherwise the range's
// maximum. For example, I16 44,100–48,000 loses to F32 8,000–22,050 on type, giving 22,050. Among
// exact ties, the default takes the entry listed last.
TEST(DefaultConfig, PicksTheMostPreferredRangeAtItsRate) {
    const std::vector<DefaultCase> cases = {
            {"wide stereo F32 range gets 44,100", listing({F32}, {2}, {{8'000, 96'000}}), {2, 44'100, F32}},
            {"range above 44,100 gets its maximum", listing({I16}, {2}, {{48'000, 96'000}}), {2, 96'000, I16}},
            {"range below 44,100 gets its maximum", listing({I16}, {2}, {{8'000, 22'050}}), {2, 22'050, I16}},
            {"44,100 at the range's lower end", listing({I16}, {2}, {{44'100, 96'000}}), {2, 44'100, I16}},
            {"44,100 at the range's upper end", listing({I16}, {2}, {{8'000, 44'100}}), {2, 44'100, I16}},
            {"single rates 44,100 and 48,000", listing({I16}, {2}, {{44'100, 44'100}, {48'000, 48'000}}),
             {2, 44'100, I16}},
            {"single rates 48,000 and 44,100", listing({I16}, {2}, {{48'000, 48'000}, {44'100, 44'100}}),
             {2, 44'100, I16}},
            {"single rates 32,000 and 48,000", listing({I16}, {2}, {{32'000, 32'000}, {48'000, 48'000}}),
             {2, 48'000, I16}},
            {"stereo before 6 channels", listing({I16}, {2, 6}, {{44'100, 48'000}}), {2, 44'100, I16}},
            {"mono before 6 channels", listing({I16}, {1, 6}, {{44'100, 48'000}}), {1, 44'100, I16}},
            {"stereo before mono", listing({I16}, {1, 2}, {{44'100, 48'000}}), {2, 44'100, I16}},
            {"6 channels before 4", listing({I16}, {4, 6}, {{44'100, 48'000}}), {6, 44'100, I16}},
            {"F32 before I16", listing({I16, F32}, {2}, {{44'100, 48'000}}), {2, 44'100, F32}},
            {"U16 before U8", listing({U8, U16}, {2}, {{44'100, 48'000}}), {2, 44'100, U16}},
            {"I16 before U16", listing({I16, U16}, {2}, {{44'100, 48'000}}), {2, 44'100, I16}},
            {"channels decide before the format", listing({F32}, {1}, {{44'100, 48'000}}) + listing({U8}, {2}, {{44'100, 48'000}}),
             {2, 44'100, U8}},
            {"the format decides before the rate", listing({I16}, {2}, {{44'100, 48'000}}) + listing({F32}, {2}, {{8'000, 22'050}}),
             {2, 22'050, F32}},
            {"holding 44,100 decides before a higher maximum",
             listing({I16}, {2}, {{8'000, 44'100}, {48'000, 192'000}}), {2, 44'100, I16}},
            {"the higher maximum among ranges without 44,100",
             listing({I16}, {2}, {{48'000, 96'000}, {8'000, 32'000}}), {2, 96'000, I16}},
            {"I32 and U32 tie: the one listed last", listing({I32, U32}, {2}, {{44'100, 48'000}}),
             {2, 44'100, U32}},
            {"I8, U8, I32, U32 and F64 tie", listing({I8, U8, I32, U32, F64}, {2}, {{44'100, 48'000}}),
             {2, 44'100, F64}},
            {"min_rate alone does not decide",
             listing({I16}, {2}, {{44'100, 48'000}, {8'000, 48'000}}), {2, 44'100, I16}},
    };
    for (const DefaultCase& c : cases) {
        // ASSERT stops the test at the first case that picks nothing, before it would dereference
        // an empty optional.
        std::optional<OutputConfig> picked = pick_default_config(c.ranges);
        ASSERT_TRUE(picked) << c.name;
        EXPECT_EQ(*picked, c.expected) << c.name;
    }
}

// An empty listing has no range to choose, so the result is an empty optional.
TEST(DefaultConfig, EmptyListingGivesNothing) { EXPECT_FALSE(pick_default_config({})); }

// Ranges that differ only in buffer bounds compare equal in both directions.
TEST(DefaultConfig, BufferBoundsNeverDecide) {
    OutputConfigRange small = range(2, I16, 8'000, 48'000);
    OutputConfigRange large = small;
    large.min_buffer_frames = 1;
    large.max_buffer_frames = 1'000'000;
    EXPECT_EQ(compare_config_ranges(small, large), std::strong_ordering::equal);
    EXPECT_EQ(compare_config_ranges(large, small), std::strong_ordering::equal);
}

// For every ordered pair, including each range with itself, swapping the arguments must reverse
// the result, and a range must compare equal to itself.
TEST(CompareConfigRanges, IsAntisymmetric) {
    const std::vector<OutputConfigRange> ranges = {
            range(2, F32, 8'000, 96'000), range(1, F32, 8'000, 96'000), range(6, I16, 48'000, 48'000),
            range(4, U16, 44'100, 44'100), range(2, U8, 8'000, 22'050), range(2, I16, 48'000, 192'000)};
    for (const auto& a : ranges) {
        for (const auto& b : ranges) {
            EXPECT_EQ(compare_config_ranges(a, b), 0 <=> compare_config_ranges(b, a));
        }
    }
}

struct CandidateCase {
    std::string name;
    OutputConfigRange range;
    std::vector<uint32_t> rates;
};

// The candidates are the maximum, then 44,100 only when it lies strictly between min and max, then
// the minimum. When 44,100 is the minimum it still appears, but as the minimum. A single-rate
// range yields its rate twice, once as the maximum and once as the minimum.
TEST(CandidateConfigs, MaximumThenStrictlyInner44100ThenMinimum) {
    const std::vector<CandidateCase> cases = {
            {"wide range", range(2, F32, 8'000, 96'000), {96'000, 44'100, 8'000}},
            {"44,100 is the minimum", range(2, F32, 44'100, 96'000), {96'000, 44'100}},
            {"44,100 is the maximum", range(2, F32, 8'000, 44'100), {44'100, 8'000}},
            {"range without 44,100", range(2, F32, 48'000, 96'000), {96'000, 48'000}},
            {"single rate is tried twice", range(2, F32, 48'000, 48'000), {48'000, 48'000}},
    };
    for (const CandidateCase& c : cases) {
        std::vector<OutputConfig> expected;
        // The expected configurations keep the range's channels and type and vary only the rate.
        for (uint32_t rate : c.rates) expected.push_back({c.range.channels, rate, c.range.sample_type});
        EXPECT_EQ(candidate_configs(c.range), expected) << c.name;
    }
}

// The fallback sorts ranges most preferred first, keeping listing order among equals, and expands
// each range into its candidates.
TEST(FallbackConfigs, MostPreferredRangeFirstAndListingOrderAmongEquals) {
    // Stereo I32 and U32 tie: the default takes U32 (listed last), the
    // fallback tries I32 (listed first) first.
    std::vector<OutputConfigRange> ties = listing({I32, U32}, {2}, {{44'100, 44'100}});
    EXPECT_EQ(pick_default_config(ties)->sample_type, U32);
    // Each single-rate 44,100 range contributes two identical attempts.
    EXPECT_EQ(fallback_configs(ties), (std::vector<OutputConfig>{
                                              {2, 44'100, I32}, {2, 44'100, I32}, {2, 44'100, U32}, {2, 44'100, U32}}));

    std::vector<OutputConfigRange> mixed = listing({I16, F32}, {1, 2}, {{8'000, 48'000}});
    // Stereo ranks before mono and F32 before I16, so the order is stereo F32, stereo I16, mono
    // F32, mono I16. Each is tried at 48,000, then 44,100, then 8,000.
    EXPECT_EQ(fallback_configs(mixed), (std::vector<OutputConfig>{
                                               {2, 48'000, F32}, {2, 44'100, F32}, {2, 8'000, F32},
                                               {2, 48'000, I16}, {2, 44'100, I16}, {2, 8'000, I16},
                                               {1, 48'000, F32}, {1, 44'100, F32}, {1, 8'000, F32},
                                               {1, 48'000, I16}, {1, 44'100, I16}, {1, 8'000, I16}}));

    // An empty listing gives no attempts.
    EXPECT_TRUE(fallback_configs({}).empty());
}

}  // namespace
}  // namespace audio
