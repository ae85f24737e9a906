// The device search over real libasound hints: which device it chooses,
// what it opens on the way and what it closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/audio/output_device.hpp"
#include "tests/rig/alsa_config.hpp"

namespace {

using Log = std::vector<std::string>;

// This is the log of a fully probed device, whether it plays or not: both sides are opened, then
// playback is closed before capture once the search lets it go.
const Log PROBED_AND_CLOSED = {"open playback", "open capture", "close playback", "close capture"};

// Each call of run installs its own configuration, so one test can run several scenarios in turn.
struct SearchCase {
    const char* what;
    std::vector<rig::VirtualCard> cards;  // in hint order
    bool with_null;                       // a listed null device after the cards
    std::optional<std::string> chosen;
    // The event log each named card must show after the search (and after
    // the chosen device has been released); absent: never opened.
    std::vector<std::pair<std::string, std::optional<Log>>> logs;
};

class FindOutputDevice : public ::testing::Test {
protected:
    void run(const SearchCase& c) {
        SCOPED_TRACE(c.what);
        rig::AlsaConfig config;
        for (const auto& card : c.cards) config.card(card);
        if (c.with_null) config.null_device();
        config.install();
        std::optional<std::string> chosen;
        {
            audio::DeviceSearch search = audio::find_output_device();
            if (search.device) chosen = search.device->name;
        }
        EXPECT_EQ(chosen, c.chosen);
        for (const auto& [name, expected] : c.logs) {
            SCOPED_TRACE(name);
            if (expected) {
                EXPECT_EQ(config.log(name), *expected);
            } else {
                EXPECT_FALSE(std::filesystem::exists(config.log_path(name)));
            }
        }
    }
};

// No device comes from an empty list, a lone null device, or hints whose names cannot be read, and
// the unnamed hints are never opened.
TEST_F(FindOutputDevice, FindsNoneAmongNothingNullAndUnreadableNames) {
    // A NAME that is not valid UTF-8 reads as absent, so that hint is unnamed.
    run({"empty list", {}, false, std::nullopt, {}});
    run({"only null", {}, true, std::nullopt, {}});
    run({"unnamed and null",
         {{.name = "bad\377name"}, {.name = "bad\xC0\xAFslash"}},
         true,
         std::nullopt,
         {{"bad\377name", std::nullopt}, {"bad\xC0\xAFslash", std::nullopt}}});
}

TEST_F(FindOutputDevice, SkipsDevicesThatCannotPlay) {
    // Four cards fail in different ways: both opens refused, no playback side, a single 24-bit
    // format, or channels starting at 33. The fifth card plays and is chosen. Logged errors are
    // positive error numbers, so EBUSY shows as 16 and ENOENT as 2.
    run({"busy, capture-only, 24-bit, too many channels, then one that plays",
         {{.name = "busy", .playback_open_error = "EBUSY", .capture_open_error = "EBUSY"},
          {.name = "capture_only", .playback_open_error = "ENOENT"},
          {.name = "wide", .formats = {"S24_3LE"}},
          {.name = "many", .channels = rig::Range{33, 64}},
          {.name = "plays"}},
         true,
         "plays",
         {{"busy", Log{"open playback error 16", "open capture error 16"}},
          // The probe tries the playback side once more; the capture handle then closes.
          {"capture_only", Log{"open playback error 2", "open capture", "open playback error 2", "close capture"}},
          {"wide", PROBED_AND_CLOSED},
          {"many", PROBED_AND_CLOSED},
          {"plays", PROBED_AND_CLOSED}}});
    // With nothing playable, only the missing choice is checked; an empty logs list asks for no
    // log.
    run({"none plays",
         {{.name = "busy", .playback_open_error = "EBUSY", .capture_open_error = "EBUSY"},
          {.name = "invalid", .playback_open_error = "EINVAL", .capture_open_error = "EINVAL"}},
         true,
         std::nullopt,
         {}});
}

TEST_F(FindOutputDevice, ChoosesTheFirstThatPlaysAndOpensNothingAfterIt) {
    // A card named default gets no preference: the search stops at the first playable hint, so the
    // two later cards are never opened.
    run({"an earlier device before default",
         {{.name = "first"}, {.name = "default"}, {.name = "third"}},
         false,
         "first",
         {{"first", PROBED_AND_CLOSED}, {"default", std::nullopt}, {"third", std::nullopt}}});
    // An ioid of Input does not rule a card out; a playback side that plays is enough.
    run({"an input device whose playback side plays",
         {{.name = "mic", .description = "Mic", .ioid = "Input"}, {.name = "speakers"}},
         false,
         "mic",
         {{"mic", PROBED_AND_CLOSED}, {"speakers", std::nullopt}}});
    // A refused capture open does not reject the device, and the playback handle opened first is
    // still closed.
    run({"a device whose capture side fails",
         {{.name = "out", .capture_open_error = "EBUSY"}},
         false,
         "out",
         {{"out", Log{"open playback", "open capture error 16", "close playback"}}}});
    // A hint with an empty description is left out of the listing, so the search never opens that
    // card.
    run({"unlisted entries are never seen",
         {{.name = "hidden", .description = ""}, {.name = "listed"}},
         false,
         "listed",
         {{"hidden", std::nullopt}}});
}

// Here the search stays alive so its result can be inspected: the hint list is kept, and the
// handles have one owner, both sides open and no lock held.
TEST_F(FindOutputDevice, GivesTheDeviceWithItsOpenHandlesUnlocked) {
    rig::AlsaConfig config;
    config.card({.name = "both"}).install();
    audio::DeviceSearch search = audio::find_output_device();
    ASSERT_TRUE(search.hints);
    ASSERT_TRUE(search.device);
    EXPECT_EQ(search.device->name, "both");
    EXPECT_EQ(search.device->handles.use_count(), 1);
    EXPECT_TRUE(search.device->handles->playback);
    EXPECT_TRUE(search.device->handles->capture);
    ASSERT_TRUE(search.device->handles->lock.try_lock());
    search.device->handles->lock.unlock();
    // The chosen device's configurations are asked again on the same handle.
    snd_pcm_t* playback = search.device->handles->playback.get();
    EXPECT_TRUE(audio::can_play(*search.device));
    EXPECT_EQ(search.device->handles->playback.get(), playback);

    // A second configuration whose card refuses capture still yields a device, with a playback
    // handle and no capture handle.
    rig::AlsaConfig second;
    second.card({.name = "only_out", .capture_open_error = "ENOENT"}).install();
    audio::DeviceSearch other = audio::find_output_device();
    ASSERT_TRUE(other.device);
    EXPECT_TRUE(other.device->handles->playback);
    EXPECT_FALSE(other.device->handles->capture);
}

// Every entry here fails, including the card whose plugin complains about an unknown key, yet
// nothing may reach standard error.
TEST_F(FindOutputDevice, ASearchOfFailingDevicesWritesNothingOnStandardError) {
    rig::AlsaConfig config;
    config.card({.name = "busy", .playback_open_error = "EBUSY", .capture_open_error = "EBUSY"})
            .card({.name = "mute", .formats = {"S24_LE"}})
            .card({.name = "typo", .extra = "no_such_key 1"})  // the plugin itself complains
            .raw("pcm.missing { type no_such_plugin hint.description \"Missing\" }")
            .raw("pcm.dangling { type plug slave.pcm \"nowhere\" hint.description \"Dangling\" }")
            .install();
    ::testing::internal::CaptureStderr();
    audio::DeviceSearch search = audio::find_output_device();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(search.device);
    EXPECT_EQ(err, "");
}

}  // namespace
