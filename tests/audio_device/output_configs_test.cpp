// The configuration probe on the virtual card: what it tests, in which
// order it lists, and its three kinds of error.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "src/audio/output_device.hpp"
#include "tests/rig/alsa_config.hpp"

namespace {

using audio::ListConfigsError;
using audio::OutputConfigRange;
using audio::SampleType;

// The device gets a new, empty PcmHandles, so its playback slot starts empty and the probe under
// test has to open the PCM itself; the reuse test below depends on that.
audio::OutputDevice unopened(const std::string& name) {
    return audio::OutputDevice{name, std::make_shared<audio::PcmHandles>()};
}

// The (channels, min_rate, max_rate, sample_type) of each entry.
struct Entry {
    // The buffer bounds are left out so that the listing tests compare only channels, rates and
    // type.
    uint16_t channels;
    uint32_t min_rate, max_rate;
    SampleType sample_type;
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Copies each range into an Entry, keeping the listing's order, so that a whole listing can be
// compared with one EXPECT_EQ.
std::vector<Entry> entries(const std::vector<OutputConfigRange>& configs) {
    std::vector<Entry> out;
    for (const auto& c : configs) out.push_back({c.channels, c.min_rate, c.max_rate, c.sample_type});
    return out;
}

// gtest calls this to print Entry values in failure messages. The sample type is printed as its
// integer value.
void PrintTo(const Entry& e, std::ostream* os) {
    *os << "{" << e.channels << " ch, " << e.min_rate << "-" << e.max_rate << ", type "
        << static_cast<int>(e.sample_type) << "}";
}

// Installs a one-card configuration that lives only for this call, then probes an unopened device
// of that card. On failure it records the diagnostic and returns an empty listing, so the caller's
// comparison fails too instead of reading an error value.
std::vector<OutputConfigRange> listed(const rig::VirtualCard& card) {
    rig::AlsaConfig config;
    config.card(card).install();
    auto result = audio::list_output_configs(unopened(card.name));
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : audio::diagnostic(result.error()));
    return result.ok() ? result.value() : std::vector<OutputConfigRange>{};
}

// A continuous range stays one entry, and a list keeps only its standard rates, each as its own
// single-rate entry in ascending order. For example, {96000, 12345, 8000} gives 8000 and then
// 96000, and 12345 is dropped. A list with no standard rate gives one entry from its lowest to its
// highest rate, so {12345, 23456} gives 12345–23456.
TEST(ListOutputConfigs, RatesAreOneRangeOrTheStandardRatesThatPass) {
    const struct {
        const char* what;
        rig::Values rates;
        std::vector<Entry> expected;
    } cases[] = {
            {"one rate", {48000}, {{2, 48000, 48000, SampleType::I16}}},
            {"continuous range", rig::Range{8000, 96000}, {{2, 8000, 96000, SampleType::I16}}},
            {"two standard rates",
             {44100, 48000},
             {{2, 44100, 44100, SampleType::I16}, {2, 48000, 48000, SampleType::I16}}},
            {"standard rates out of order, one non-standard",
             {96000, 12345, 8000},
             {{2, 8000, 8000, SampleType::I16}, {2, 96000, 96000, SampleType::I16}}},
            {"only non-standard rates", {12345, 23456}, {{2, 12345, 23456, SampleType::I16}}},
    };
    for (const auto& c : cases) {
        // Labels any failure inside this iteration with the case's description.
        SCOPED_TRACE(c.what);
        EXPECT_EQ(entries(listed({.name = "card", .rates = c.rates})), c.expected);
    }
}

// Two types by two channel counts by one rate gives four entries. The type changes slowest and the
// channel count faster, ascending by channel count and in I16-before-F32 type order, whatever the
// card's own order was.
TEST(ListOutputConfigs, ListsTypesThenChannelsThenRates) {
    // Offered in reverse: the list still follows the probe's own order.
    auto configs = listed({.name = "card", .formats = {"FLOAT_LE", "S16_LE"}, .channels = {2, 1}, .rates = {44100}});
    EXPECT_EQ(entries(configs), (std::vector<Entry>{{1, 44100, 44100, SampleType::I16},
                                                    {2, 44100, 44100, SampleType::I16},
                                                    {1, 44100, 44100, SampleType::F32},
                                                    {2, 44100, 44100, SampleType::F32}}));
    // Two types, two channel counts and two rates give 2 × 2 × 2 = 8 entries. The rate changes
    // fastest, so the second entry is still I16 mono but at 48,000 Hz.
    configs = listed({.name = "card", .formats = {"FLOAT_LE", "S16_LE"}, .channels = {1, 2}, .rates = {44100, 48000}});
    ASSERT_EQ(configs.size(), 8u);
    EXPECT_EQ(entries(configs)[1], (Entry{1, 48000, 48000, SampleType::I16}));
}

// Only the eight mapped little-endian or byte formats are listed, in the fixed order I8, U8, I16,
// U16, I32, U32, F32, F64. S24_LE, S24_3LE and big-endian formats are skipped. A card offering
// none of the eight still probes successfully, but with an empty listing.
TEST(ListOutputConfigs, TestsTheEightFormatsOnlyInTableOrder) {
    const struct {
        const char* what;
        std::vector<std::string> formats;
        std::vector<SampleType> expected;
    } cases[] = {
            {"all eight and more",
             {"FLOAT64_LE", "FLOAT_LE", "U32_LE", "S32_LE", "U16_LE", "S16_LE", "U8", "S8", "S24_LE", "S16_BE"},
             {SampleType::I8, SampleType::U8, SampleType::I16, SampleType::U16, SampleType::I32, SampleType::U32,
              SampleType::F32, SampleType::F64}},
            {"24-bit and big-endian only", {"S24_LE", "S24_3LE", "S32_BE", "FLOAT_BE"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SampleType> types;
        for (const auto& config : listed({.name = "card", .formats = c.formats, .channels = {2}}))
            types.push_back(config.sample_type);
        EXPECT_EQ(types, c.expected);
    }
}

// Channel counts above 32 are never listed. A range 1–64 gives 1 through 32, a gapped list comes
// back ascending, and a card offering only 33 and up lists nothing.
TEST(ListOutputConfigs, ProbesAtMostThirtyTwoChannels) {
    const struct {
        const char* what;
        rig::Values channels;
        std::vector<uint16_t> expected;
    } cases[] = {
            {"1 to 64", rig::Range{1, 64}, [] {
                 // Builds the expected counts 1, 2, …, 32 for the 1–64 case.
                 std::vector<uint16_t> counts(32);
                 for (uint16_t i = 0; i < 32; ++i) counts[i] = static_cast<uint16_t>(i + 1);
                 return counts;
             }()},
            {"a list with gaps", {6, 1, 4}, {1, 4, 6}},
            {"32 and 33", {32, 33}, {32}},
            {"33 to 64", rig::Range{33, 64}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint16_t> counts;
        for (const auto& config : listed({.name = "card", .channels = c.channels})) counts.push_back(config.channels);
        EXPECT_EQ(counts, c.expected);
    }
}

TEST(ListOutputConfigs, EveryEntryCarriesTheBufferBoundsInFrames) {
    // 4-byte frames (S16_LE stereo): 1,600 to 16,000 bytes are 400 to 4,000 frames.
    auto configs = listed({.name = "card", .rates = {44100, 48000}, .buffer_bytes = rig::Range{1600, 16000}});
    ASSERT_EQ(configs.size(), 2u);
    for (const auto& config : configs) {
        EXPECT_EQ(config.min_buffer_frames, 400u);
        EXPECT_EQ(config.max_buffer_frames, 4000u);
    }
}

// Maps the open error to a kind. ENOENT and EBUSY both become DeviceNotAvailable, EINVAL becomes
// InvalidArgument, and any other errno, such as EIO, becomes the Alsa kind. That kind's diagnostic
// names snd_pcm_open and the system error text with its number.
TEST(ListOutputConfigs, OpenFailuresGiveTheirKind) {
    const struct {
        const char* open_error;
        ListConfigsError::Kind kind;
        std::string diagnostic;
    } cases[] = {
            {"ENOENT", ListConfigsError::Kind::DeviceNotAvailable,
             "DeviceNotAvailable: the requested device is no longer available"},
            {"EBUSY", ListConfigsError::Kind::DeviceNotAvailable,
             "DeviceNotAvailable: the requested device is no longer available"},
            {"EINVAL", ListConfigsError::Kind::InvalidArgument,
             "InvalidArgument: the device rejected the request as an invalid argument"},
            {"EIO", ListConfigsError::Kind::Alsa,
             "BackendSpecific(\"ALSA function 'snd_pcm_open' failed with error 'I/O error (5)'\")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.open_error);
        rig::AlsaConfig config;
        config.card({.name = "card", .playback_open_error = c.open_error}).install();
        auto device = unopened("card");
        auto result = audio::list_output_configs(device);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, c.kind);
        EXPECT_EQ(audio::diagnostic(result.error()), c.diagnostic);
        // A failed open leaves the slot empty, and can_play on the same device reports false.
        EXPECT_FALSE(device.handles->playback);
        EXPECT_FALSE(audio::can_play(device));
    }
}

// The first probe opens playback into the empty slot. The second probe sees the same pointer, so
// it reuses the handle rather than reopening.
TEST(ListOutputConfigs, OpensPlaybackIntoAnEmptySlotAndReusesIt) {
    rig::AlsaConfig config;
    config.card({.name = "card"}).install();
    auto device = unopened("card");
    ASSERT_TRUE(audio::list_output_configs(device).ok());
    ASSERT_TRUE(device.handles->playback);
    snd_pcm_t* opened = device.handles->playback.get();
    ASSERT_TRUE(audio::list_output_configs(device).ok());
    EXPECT_EQ(device.handles->playback.get(), opened);
    EXPECT_TRUE(device.handles->lock.try_lock());  // let go after the probe
    device.handles->lock.unlock();
    // Dropping the device's holder is what produces the closing "close playback" log line. The log
    // also shows that the probe never installed hardware parameters.
    device.handles.reset();
    // One open, no parameters installed, closed with the holder.
    EXPECT_EQ(config.log("card"), (std::vector<std::string>{"open playback", "close playback"}));
}

// can_play is true when the listing has at least one entry. The "mute" card offers only S24_LE,
// which the probe skips, so its listing is empty.
TEST(ListOutputConfigs, CanPlayNeedsOneEntry) {
    rig::AlsaConfig config;
    config.card({.name = "plays"}).card({.name = "mute", .formats = {"S24_LE"}}).install();
    EXPECT_TRUE(audio::can_play(unopened("plays")));
    EXPECT_FALSE(audio::can_play(unopened("mute")));
}

}  // namespace
