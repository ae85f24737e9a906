// Opening the output stream on cards whose configuration or builds fail:
// the errors, the fallback's order, and every PCM a failed build took closed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/audio/output_stream.hpp"
#include "tests/audio_stream/stream_rig.hpp"

namespace audio {
namespace {

using testing::count_lines;
using testing::find_device;

// The playback side's opens, closes and hardware parameter installs.
std::vector<std::string> playback_setup(const std::vector<std::string>& log) {
    // Keeps only the lines that match the playback prefixes, in log order, so tests can compare
    // the open/install/close sequence without other traffic.
    std::vector<std::string> lines;
    for (const auto& line : log) {
        if (line.starts_with("open playback") || line == "close playback" || line.starts_with("hw_params")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Offers one continuous 8,000–96,000 Hz range and otherwise the rig defaults. The default pick is
// therefore 44,100, and the fallback candidates are 96,000, 44,100 and 8,000.
rig::VirtualCard wide_card(std::string extra) {
    rig::VirtualCard c;
    c.name = "card";
    c.rates = rig::Range{8'000, 96'000};
    c.extra = std::move(extra);
    return c;
}

struct DefaultErrorCase {
    std::string name;
    rig::VirtualCard card;
    std::string diagnostic;
};

// Every failure here happens before any build and comes back as DefaultConfigError. These kinds
// differ from the listing's own errors: EINVAL becomes StreamTypeNotSupported here, not
// InvalidArgument.
TEST(OpenOutputStream, DefaultConfigurationErrors) {
    rig::VirtualCard busy{.name = "card", .playback_open_error = "EBUSY"};
    rig::VirtualCard missing{.name = "card", .playback_open_error = "ENOENT"};
    rig::VirtualCard invalid{.name = "card", .playback_open_error = "EINVAL"};
    rig::VirtualCard broken{.name = "card", .playback_open_error = "EIO"};
    rig::VirtualCard no_format{.name = "card", .formats = {"S24_LE"}};
    const std::vector<DefaultErrorCase> cases = {
            {"busy", busy, "DefaultConfigError(DeviceNotAvailable): the requested device is no longer available"},
            {"missing", missing,
             "DefaultConfigError(DeviceNotAvailable): the requested device is no longer available"},
            {"invalid", invalid,
             "DefaultConfigError(StreamTypeNotSupported): the requested stream type is not supported by the "
             "device"},
            {"broken", broken,
             "DefaultConfigError(BackendSpecific): ALSA function 'snd_pcm_open' failed with error 'I/O error "
             "(5)'"},
            // An empty listing: no fallback is tried.
            {"no usable format", no_format,
             "DefaultConfigError(StreamTypeNotSupported): the requested stream type is not supported by the "
             "device"},
    };
    for (const DefaultErrorCase& c : cases) {
        rig::AlsaConfig config;
        config.card(c.card);
        config.install();
        OutputDevice device{"card", std::make_shared<PcmHandles>()};
        auto opened = open_output_stream(device);
        ASSERT_FALSE(opened.ok()) << c.name;
        // The variant must hold DefaultConfigError, not BuildError, for every case.
        ASSERT_TRUE(std::holds_alternative<DefaultConfigError>(opened.error())) << c.name;
        EXPECT_EQ(diagnostic(opened.error()), c.diagnostic) << c.name;
        EXPECT_TRUE(playback_setup(config.log("card")).size() <= 1) << c.name;  // at most the open
    }
}

// The default build fails at 44,100 with EIO. The fallback then fails at 96,000 with EBUSY and at
// 44,100 again with EIO, and succeeds at 8,000. Its period of 200 frames and buffer of 800 frames
// are 25 ms and 100 ms at 8,000 Hz.
TEST(OpenOutputStream, FallbackTriesMaximumThen44100ThenMinimumEachOnItsOwnPcm) {
    rig::AlsaConfig config;
    config.card(wide_card("hw_params_error { 44100 EIO 96000 EBUSY }"));
    OutputDevice device = find_device(config);
    {
        // The stream lives only inside this block. Its destruction writes the final "close
        // playback" line compared below.
        auto opened = open_output_stream(device);
        ASSERT_TRUE(opened.ok()) << diagnostic(opened.error());
    }
    // The first build takes the search's PCM, the first fallback attempt the
    // one its listing opened, every later attempt opens its own.
    EXPECT_EQ(playback_setup(config.log("card")),
              (std::vector<std::string>{
                      "open playback",
                      "hw_params error rate 44100 errno 5",
                      "close playback",
                      "open playback",
                      "hw_params error rate 96000 errno 16",
                      "close playback",
                      "open playback",
                      "hw_params error rate 44100 errno 5",
                      "close playback",
                      "open playback",
                      "hw_params S16_LE RW_INTERLEAVED channels 2 rate 8000 period 200 buffer 800",
                      "close playback",
              }));
}

// The default build at 44,100 fails first, with EIO, and that error is the one returned, even
// though 96,000 later fails with EBUSY and 8,000 with EINVAL.
TEST(OpenOutputStream, WhenEveryBuildFailsTheFirstAttemptsErrorIsReturned) {
    rig::AlsaConfig config;
    config.card(wide_card("hw_params_error { 44100 EIO 96000 EBUSY 8000 EINVAL }"));
    OutputDevice device = find_device(config);
    auto opened = open_output_stream(device);
    ASSERT_FALSE(opened.ok());
    ASSERT_TRUE(std::holds_alternative<BuildError>(opened.error()));
    EXPECT_EQ(diagnostic(opened.error()),
              "BuildStreamError(BackendSpecific): ALSA function 'snd_pcm_hw_params' failed with error 'I/O error "
              "(5)'");
    std::vector<std::string> log = config.log("card");
    // There are four PCMs: the default build's, the one the fallback listing opened, and one each
    // for the two remaining candidates. Each is closed after its build fails.
    EXPECT_EQ(count_lines(log, "open playback"), 4u);
    EXPECT_EQ(count_lines(log, "close playback"), 4u);
}

// The default build at 48,000 fails. The fallback then tries the single-rate range as both its
// maximum and its minimum, giving three identical failures.
TEST(OpenOutputStream, SingleRateRangeIsTriedTwiceInTheFallback) {
    rig::AlsaConfig config;
    rig::VirtualCard c;
    c.name = "card";
    c.rates = {48'000};
    c.extra = "hw_params_error { 48000 EIO }";
    config.card(c);
    OutputDevice device = find_device(config);
    auto opened = open_output_stream(device);
    ASSERT_FALSE(opened.ok());
    std::vector<std::string> log = config.log("card");
    EXPECT_EQ(count_lines(log, "hw_params error rate 48000 errno 5"), 3u);
    // Each attempt's PCM is closed, so opens and closes balance.
    EXPECT_EQ(count_lines(log, "open playback"), count_lines(log, "close playback"));
}

// A card that offers only MMAP_INTERLEAVED fails at set_access with EINVAL on the default build
// and on all three fallback candidates. The error reported is the first one.
TEST(OpenOutputStream, CardWithoutInterleavedWritesFailsEveryBuildAtTheAccess) {
    rig::AlsaConfig config;
    rig::VirtualCard c = wide_card("");
    c.access = {"MMAP_INTERLEAVED"};
    config.card(c);
    OutputDevice device = find_device(config);
    auto opened = open_output_stream(device);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(diagnostic(opened.error()),
              "BuildStreamError(BackendSpecific): ALSA function 'snd_pcm_hw_params_set_access' failed with "
              "error 'Invalid argument (22)'");
    std::vector<std::string> log = config.log("card");
    EXPECT_EQ(count_lines(log, "open playback"), 4u);  // the search's, the listing's and two more
    EXPECT_EQ(count_lines(log, "close playback"), 4u);
}

// Raw monotonic timestamps (type 2) are refused, so the same build retries with plain monotonic
// (type 1). The successful install is therefore the last sw_params line, directly after the
// refusal.
TEST(OpenOutputStream, RawMonotonicTimestampsFallBackToMonotonic) {
    rig::AlsaConfig config;
    rig::VirtualCard c;
    c.name = "card";
    c.extra = "refuse_tstamp_types [ 2 ]";
    config.card(c);
    OutputDevice device = find_device(config);
    {
        auto opened = open_output_stream(device);
        ASSERT_TRUE(opened.ok()) << diagnostic(opened.error());
    }
    std::vector<std::string> sw;
    for (const auto& line : config.log("card")) {
        if (line.starts_with("sw_params")) sw.push_back(line);
    }
    // At least two lines are needed, the refusal and the successful install, before the last two
    // entries are indexed.
    ASSERT_GE(sw.size(), 2u);
    EXPECT_EQ(sw[sw.size() - 2], "sw_params error tstamp_type 2");
    EXPECT_EQ(sw.back(), "sw_params avail_min 1102 start_threshold 3308 stop_threshold 4410");
}

// Both timestamp types are refused. The second install's EINVAL from snd_pcm_sw_params fails the
// build, and the first attempt's error is returned.
TEST(OpenOutputStream, RefusedMonotonicTimestampsFailTheBuildAtTheSecondInstall) {
    rig::AlsaConfig config;
    rig::VirtualCard c;
    c.name = "card";
    c.extra = "refuse_tstamp_types [ 1 2 ]";
    config.card(c);
    OutputDevice device = find_device(config);
    auto opened = open_output_stream(device);
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(diagnostic(opened.error()),
              "BuildStreamError(BackendSpecific): ALSA function 'snd_pcm_sw_params' failed with error 'Invalid "
              "argument (22)'");
    std::vector<std::string> log = config.log("card");
    // Each of the three attempts (44,100 Hz twice in the fallback) tries raw, then plain monotonic.
    EXPECT_EQ(count_lines(log, "sw_params error tstamp_type 2"), 3u);
    EXPECT_EQ(count_lines(log, "sw_params error tstamp_type 1"), 3u);
    // Every failed attempt closes its own PCM.
    EXPECT_EQ(count_lines(log, "open playback"), count_lines(log, "close playback"));
}

}  // namespace
}  // namespace audio
