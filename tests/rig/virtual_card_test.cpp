// The virtual sound card through real libasound: what its configuration
// offers, how it paces, records and fails.
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/rig/alsa_config.hpp"

namespace {

// Swallows every libasound error message, so the failures these tests provoke on purpose don't
// flood the test output.
void ignore_alsa_errors(const char*, int, const char*, int, const char*, ...) {}

// Deleter for Pcm. unique_ptr calls it only for a non-null handle, so a failed open that leaves
// the handle null closes nothing.
struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmCloser>;

// Frees parameter blocks from snd_pcm_hw_params_malloc, so an ASSERT that returns early doesn't
// leak them.
struct HwParamsFree {
    void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};

class VirtualCardTest : public ::testing::Test {
protected:
    void SetUp() override { snd_lib_error_set_handler(ignore_alsa_errors); }
    // Dropping libasound's cached global configuration makes the next test's snd_pcm_open parse
    // the configuration again rather than reuse a tree built for other cards.
    void TearDown() override { snd_config_update_free_global(); }

    // Opens `name` non-blocking; the negative errno on failure.
    int open(const std::string& name, snd_pcm_stream_t stream, Pcm& pcm) {
        snd_pcm_t* raw = nullptr;
        int err = snd_pcm_open(&raw, name.c_str(), stream, SND_PCM_NONBLOCK);
        // raw starts null, so if the open fails without setting it the caller's Pcm ends up empty
        // instead of keeping an older stream.
        pcm.reset(raw);
        return err;
    }

    Pcm open_playback(const std::string& name) {
        Pcm pcm;
        // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a
        // value. On failure the test goes on with an empty Pcm.
        EXPECT_EQ(open(name, SND_PCM_STREAM_PLAYBACK, pcm), 0);
        return pcm;
    }

    // Sets S16_LE (unless given) stereo 44100 with the given period and
    // buffer in frames; gives the period and buffer that ALSA chose.
    void configure(snd_pcm_t* pcm, snd_pcm_uframes_t period, snd_pcm_uframes_t buffer,
                   snd_pcm_format_t format = SND_PCM_FORMAT_S16_LE, unsigned channels = 2) {
        snd_pcm_hw_params_t* raw = nullptr;
        // An ASSERT failure here returns only from configure, not from the test, so a caller goes
        // on with a stream that was left unconfigured.
        ASSERT_EQ(snd_pcm_hw_params_malloc(&raw), 0);
        std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> params(raw);
        ASSERT_GE(snd_pcm_hw_params_any(pcm, raw), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_access(pcm, raw, SND_PCM_ACCESS_RW_INTERLEAVED), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_format(pcm, raw, format), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_channels(pcm, raw, channels), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_rate(pcm, raw, 44100, 0), 0);
        // Direction 0 asks for exactly this period, and set_buffer_size is exact as well. If the
        // card's bounds don't allow the size, the call fails rather than rounding.
        ASSERT_EQ(snd_pcm_hw_params_set_period_size(pcm, raw, period, 0), 0);
        ASSERT_EQ(snd_pcm_hw_params_set_buffer_size(pcm, raw, buffer), 0);
        // Installing the parameters leaves the stream PREPARED, which is why a wait straight after
        // configure already reports room.
        ASSERT_EQ(snd_pcm_hw_params(pcm, raw), 0);
    }

    // Sets the stop threshold to the boundary: the stream never stops on
    // an empty buffer.
    static void never_stop(snd_pcm_t* pcm) {
        snd_pcm_sw_params_t* sw = nullptr;
        snd_pcm_sw_params_alloca(&sw);
        ASSERT_EQ(snd_pcm_sw_params_current(pcm, sw), 0);
        // The boundary is where ALSA's frame counters wrap, far above any buffer size. A stop
        // threshold there means running past the written frames never stops the stream.
        snd_pcm_uframes_t boundary = 0;
        ASSERT_EQ(snd_pcm_sw_params_get_boundary(sw, &boundary), 0);
        ASSERT_EQ(snd_pcm_sw_params_set_stop_threshold(pcm, sw, boundary), 0);
        ASSERT_EQ(snd_pcm_sw_params(pcm, sw), 0);
    }

    // Builds count stereo frames whose samples count up from first. For example, frames(300, 1000)
    // holds samples 1000 through 1599, so a lost or reordered block shows up in a byte comparison.
    static std::vector<int16_t> frames(size_t count, int16_t first = 0) {
        std::vector<int16_t> samples(count * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(first + i);
        return samples;
    }

    // Uses the samples' in-memory byte order, the form in which the card's recording is compared.
    static std::string bytes_of(const std::vector<int16_t>& samples) {
        return {reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(int16_t)};
    }

    // Waits in poll on the PCM's descriptors and gives the translated events.
    static unsigned short wait(snd_pcm_t* pcm, int timeout_ms) {
        std::vector<pollfd> fds(static_cast<size_t>(snd_pcm_poll_descriptors_count(pcm)));
        snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(fds.size()));
        // Gives 0 on a timeout or a poll failure. Otherwise the raw descriptor events are
        // translated, because a PCM's descriptors don't have to signal playback readiness
        // directly.
        if (::poll(fds.data(), fds.size(), timeout_ms) <= 0) return 0;
        unsigned short revents = 0;
        snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(fds.size()), &revents);
        return revents;
    }

    // Shared by the tests that install once. Tests that loop over cases build a fresh AlsaConfig
    // for each case instead.
    rig::AlsaConfig config;
};

// One card entry plus what the full configuration space must report for it: channel and rate
// bounds, and the rates and formats that must pass or fail the test probes.
struct Offer {
    const char* what;
    rig::VirtualCard card;
    unsigned channels_min, channels_max, rate_min, rate_max;
    std::vector<unsigned> rates_accepted, rates_refused;
    std::vector<snd_pcm_format_t> formats_accepted, formats_refused;
};

TEST_F(VirtualCardTest, OffersWhatItsEntrySays) {
    // A rate list accepts only its members, so 45000 is refused between 44100 and 48000. A range
    // accepts any rate inside it, such as 8001, and refuses values just outside, such as 7999 and
    // 96001.
    const std::vector<Offer> offers = {
            {"defaults", {.name = "card"}, 2, 2, 44100, 44100, {44100}, {48000},
             {SND_PCM_FORMAT_S16_LE}, {SND_PCM_FORMAT_FLOAT_LE}},
            {"lists",
             {.name = "card", .formats = {"S32_LE", "FLOAT_LE"}, .channels = {1, 6}, .rates = {44100, 48000}},
             1, 6, 44100, 48000, {44100, 48000}, {45000}, {SND_PCM_FORMAT_S32_LE, SND_PCM_FORMAT_FLOAT_LE},
             {SND_PCM_FORMAT_S16_LE}},
            {"ranges",
             {.name = "card", .formats = {"S24_3LE"}, .channels = rig::Range{33, 64},
              .rates = rig::Range{8000, 96000}},
             33, 64, 8000, 96000, {8001, 96000}, {7999, 96001}, {SND_PCM_FORMAT_S24_3LE},
             {SND_PCM_FORMAT_S16_LE}},
    };
    for (const auto& offer : offers) {
        SCOPED_TRACE(offer.what);
        // A fresh configuration per case, so only the current case's entry is installed under
        // "card".
        rig::AlsaConfig fresh;
        fresh.card(offer.card).install();
        Pcm pcm = open_playback("card");
        ASSERT_TRUE(pcm);
        snd_pcm_hw_params_t* raw = nullptr;
        ASSERT_EQ(snd_pcm_hw_params_malloc(&raw), 0);
        std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> params(raw);
        ASSERT_GE(snd_pcm_hw_params_any(pcm.get(), raw), 0);
        unsigned value = 0;
        snd_pcm_hw_params_get_channels_min(raw, &value);
        EXPECT_EQ(value, offer.channels_min);
        snd_pcm_hw_params_get_channels_max(raw, &value);
        EXPECT_EQ(value, offer.channels_max);
        snd_pcm_hw_params_get_rate_min(raw, &value, nullptr);
        EXPECT_EQ(value, offer.rate_min);
        snd_pcm_hw_params_get_rate_max(raw, &value, nullptr);
        EXPECT_EQ(value, offer.rate_max);
        // The test_ calls probe a single exact value without narrowing raw, so every probe runs
        // against the full space.
        for (unsigned rate : offer.rates_accepted) EXPECT_EQ(snd_pcm_hw_params_test_rate(pcm.get(), raw, rate, 0), 0) << rate;
        for (unsigned rate : offer.rates_refused) EXPECT_LT(snd_pcm_hw_params_test_rate(pcm.get(), raw, rate, 0), 0) << rate;
        for (auto format : offer.formats_accepted) EXPECT_EQ(snd_pcm_hw_params_test_format(pcm.get(), raw, format), 0);
        for (auto format : offer.formats_refused) EXPECT_LT(snd_pcm_hw_params_test_format(pcm.get(), raw, format), 0);
        snd_pcm_uframes_t frames = 0;
        snd_pcm_hw_params_get_buffer_size_max(raw, &frames);
        // A nonzero maximum buffer shows the space isn't empty once the card's other limits apply.
        EXPECT_GT(frames, 0u);
    }
}

TEST_F(VirtualCardTest, BufferBoundsAreBytes) {
    config.card({.name = "card", .period_bytes = rig::Range{400, 4000}, .buffer_bytes = rig::Range{1600, 16000}})
            .install();
    Pcm pcm = open_playback("card");
    snd_pcm_hw_params_t* raw = nullptr;
    ASSERT_EQ(snd_pcm_hw_params_malloc(&raw), 0);
    std::unique_ptr<snd_pcm_hw_params_t, HwParamsFree> params(raw);
    ASSERT_GE(snd_pcm_hw_params_any(pcm.get(), raw), 0);
    snd_pcm_uframes_t min = 0, max = 0;
    snd_pcm_hw_params_get_buffer_size_min(raw, &min);
    snd_pcm_hw_params_get_buffer_size_max(raw, &max);
    EXPECT_EQ(min, 400u);  // 1600 bytes of 4-byte frames
    EXPECT_EQ(max, 4000u);
    // Period 400..4000 bytes over the same 4-byte frames gives 100..1000 frames.
    snd_pcm_hw_params_get_period_size_min(raw, &min, nullptr);
    snd_pcm_hw_params_get_period_size_max(raw, &max, nullptr);
    EXPECT_EQ(min, 100u);
    EXPECT_EQ(max, 1000u);
}

TEST_F(VirtualCardTest, OpensFailWithTheChosenErrno) {
    struct Case {
        const char* playback;
        const char* capture;
        int playback_err, capture_err;
    };
    // An errno name makes that direction's open fail with it; an empty string lets the open
    // succeed.
    for (const Case& c : {Case{"EBUSY", "EBUSY", -EBUSY, -EBUSY}, Case{"ENOENT", "", -ENOENT, 0},
                          Case{"", "EINVAL", 0, -EINVAL}, Case{"", "", 0, 0}}) {
        rig::AlsaConfig fresh;
        fresh.card({.name = "card", .playback_open_error = c.playback, .capture_open_error = c.capture}).install();
        Pcm playback, capture;
        EXPECT_EQ(open("card", SND_PCM_STREAM_PLAYBACK, playback), c.playback_err);
        EXPECT_EQ(open("card", SND_PCM_STREAM_CAPTURE, capture), c.capture_err);
        // Closing explicitly, playback first, fixes the order of the close entries. Left to scope,
        // capture would close first, being declared later.
        playback.reset();
        capture.reset();
        std::vector<std::string> expected;
        // A failed open logs the positive errno and never logs a close.
        expected.push_back(c.playback_err ? "open playback error " + std::to_string(-c.playback_err) : "open playback");
        expected.push_back(c.capture_err ? "open capture error " + std::to_string(-c.capture_err) : "open capture");
        if (!c.playback_err) expected.push_back("close playback");
        if (!c.capture_err) expected.push_back("close capture");
        EXPECT_EQ(fresh.log("card"), expected);
    }
}

TEST_F(VirtualCardTest, RecordsEveryFrameAndLogsTheSetup) {
    config.card({.name = "card", .paced = false}).install();
    Pcm pcm = open_playback("card");
    configure(pcm.get(), 256, 1024);
    std::string expected;
    // 3000 frames go through a 1024-frame buffer on a non-blocking stream. Every write takes all
    // 300 frames only because the unpaced card consumes each write at once.
    for (int block = 0; block < 10; ++block) {
        auto samples = frames(300, static_cast<int16_t>(block * 1000));
        ASSERT_EQ(snd_pcm_writei(pcm.get(), samples.data(), 300), 300);
        expected += bytes_of(samples);
    }
    // Closing first lets the log end with the close entry before the recording and log are read.
    pcm.reset();
    EXPECT_EQ(config.recorded("card"), expected);
    auto log = config.log("card");
    ASSERT_GE(log.size(), 4u);
    EXPECT_EQ(log.front(), "open playback");
    // Period and buffer appear exactly as configured, because configure demands exact sizes.
    EXPECT_EQ(log[1], "hw_params S16_LE RW_INTERLEAVED channels 2 rate 44100 period 256 buffer 1024");
    // Only the presence of "start" is checked, not where it falls among the other entries.
    EXPECT_NE(std::find(log.begin(), log.end(), "start"), log.end());
    EXPECT_EQ(log.back(), "close playback");
}

TEST_F(VirtualCardTest, PacedPositionAdvancesInWholePeriodsAndRunsDry) {
    config.card({.name = "card"}).install();
    Pcm pcm = open_playback("card");
    const snd_pcm_uframes_t period = 441, buffer = 1764;  // 10 ms, 40 ms
    configure(pcm.get(), period, buffer);
    EXPECT_EQ(wait(pcm.get(), 1000), POLLOUT);  // prepared with room: ready at once
    auto samples = frames(buffer);
    ASSERT_EQ(snd_pcm_writei(pcm.get(), samples.data(), buffer), static_cast<snd_pcm_sframes_t>(buffer));
    ASSERT_EQ(snd_pcm_state(pcm.get()), SND_PCM_STATE_RUNNING);
    // The paced card moves its position only in whole periods. Right after filling the buffer,
    // avail is therefore 0 or a multiple of 441.
    EXPECT_EQ(snd_pcm_avail(pcm.get()) % static_cast<snd_pcm_sframes_t>(period), 0);
    // The wait wakes once a tick frees at least one period.
    EXPECT_EQ(wait(pcm.get(), 1000), POLLOUT);  // the first tick
    snd_pcm_sframes_t avail = snd_pcm_avail(pcm.get());
    EXPECT_GE(avail, static_cast<snd_pcm_sframes_t>(period));
    EXPECT_EQ(avail % static_cast<snd_pcm_sframes_t>(period), 0);
    // Refilling exactly the free room makes the buffer full again before writing stops for good.
    EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data(), static_cast<snd_pcm_uframes_t>(avail)), avail);
    // Nothing more is written: the buffer runs dry within its 40 ms.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (snd_pcm_avail(pcm.get()) >= 0 && std::chrono::steady_clock::now() < deadline) wait(pcm.get(), 100);
    // With the default stop threshold, reaching the end of the written frames puts the stream into
    // XRUN, and avail reports -EPIPE.
    EXPECT_EQ(snd_pcm_avail(pcm.get()), -EPIPE);
    EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data(), period), -EPIPE);
    EXPECT_EQ(snd_pcm_state(pcm.get()), SND_PCM_STATE_XRUN);
    // Preparing clears the XRUN, so the next write succeeds again.
    EXPECT_EQ(snd_pcm_prepare(pcm.get()), 0);
    EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data(), period), static_cast<snd_pcm_sframes_t>(period));
    pcm.reset();
    auto log = config.log("card");
    EXPECT_NE(std::find(log.begin(), log.end(), "underrun"), log.end());
}

TEST_F(VirtualCardTest, InjectsWriteErrorsAndShortWrites) {
    // As these expectations show, the second and third writes fail with EIO and the fourth
    // succeeds; the first write on "short" takes only 100 frames.
    config.card({.name = "errors", .paced = false, .extra = "write_error { from 2 count 2 errno EIO }"})
            .card({.name = "short", .paced = false, .extra = "short_write { frames 100 count 1 }"})
            .install();
    auto samples = frames(300);
    {
        Pcm pcm = open_playback("errors");
        configure(pcm.get(), 256, 1024);
        EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data(), 300), 300);
        EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data(), 300), -EIO);
        EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data(), 300), -EIO);
        EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data(), 300), 300);
    }
    {
        Pcm pcm = open_playback("short");
        configure(pcm.get(), 256, 1024);
        EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data(), 300), 100);
        // 200 samples are the 100 stereo frames already taken, so the two writes record the 300
        // frames exactly once.
        EXPECT_EQ(snd_pcm_writei(pcm.get(), samples.data() + 200, 200), 200);
    }
    // Failed writes record nothing, so only the first and fourth writes appear.
    EXPECT_EQ(config.recorded("errors"), bytes_of(samples) + bytes_of(samples));
    EXPECT_EQ(config.recorded("short"), bytes_of(samples));
}

TEST_F(VirtualCardTest, InjectsPollErrorsAndUnderruns) {
    config.card({.name = "poll", .extra = "poll_error { from 2 count 1 }"})
            .card({.name = "underrun", .extra = "underrun { periods 2 count 1 }"})
            .install();
    const snd_pcm_uframes_t period = 441, buffer = 1764;
    auto samples = frames(buffer);
    {
        Pcm pcm = open_playback("poll");
        configure(pcm.get(), period, buffer);
        EXPECT_EQ(wait(pcm.get(), 1000), POLLOUT);
        // The second wait is the one that gets the injected POLLERR; the third is back to normal.
        EXPECT_EQ(wait(pcm.get(), 1000), POLLERR);
        EXPECT_EQ(wait(pcm.get(), 1000), POLLOUT);
    }
    {
        // With the stop threshold at the boundary the card never runs dry on
        // its own, so only the forced underrun of the first run stops it.
        Pcm pcm = open_playback("underrun");
        configure(pcm.get(), period, buffer);
        never_stop(pcm.get());
        // Returns avail once the played room reaches the asked number of periods. Otherwise it
        // returns a negative avail on XRUN, or the last value when 5 s pass.
        auto play = [&](snd_pcm_uframes_t periods) {
            auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            snd_pcm_sframes_t avail = 0;
            // One buffer was written, so the free room is what has been played.
            while ((avail = snd_pcm_avail(pcm.get())) >= 0 && std::chrono::steady_clock::now() < deadline) {
                if (static_cast<snd_pcm_uframes_t>(avail) >= periods * period) break;
                wait(pcm.get(), 100);
            }
            return avail;
        };
        ASSERT_EQ(snd_pcm_writei(pcm.get(), samples.data(), buffer), static_cast<snd_pcm_sframes_t>(buffer));
        // Ten periods exceed the 4 that the buffer holds, so this run can only end with the forced
        // underrun or the timeout.
        EXPECT_EQ(play(10), -EPIPE);
        ASSERT_EQ(snd_pcm_prepare(pcm.get()), 0);
        ASSERT_EQ(snd_pcm_writei(pcm.get(), samples.data(), buffer), static_cast<snd_pcm_sframes_t>(buffer));
        // Five periods (2205 frames) exceed the 1764-frame buffer. Avail can reach that only
        // because never_stop lets the position run past the written frames.
        EXPECT_GE(play(5), 0);
    }
    auto log = config.log("underrun");
    // The underrun is forced once, and the second run doesn't stop, so exactly one entry is
    // logged.
    EXPECT_EQ(std::count(log.begin(), log.end(), "underrun"), 1);
}

TEST_F(VirtualCardTest, HintsListCardsInOrderWithTheirDirection) {
    config.card({.name = "first", .description = "Speakers"})
            .card({.name = "mic", .description = "Mic", .ioid = "Input"})
            .card({.name = "unlisted", .description = ""})
            .card({.name = "bad\377name"})
            .null_device()
            .install();
    void** hints = nullptr;
    ASSERT_EQ(snd_device_name_hint(-1, "pcm", &hints), 0);
    std::vector<std::string> names, ioids;
    // The hint array ends at a null pointer. Each get_hint result is either null or an allocated
    // string that must be freed.
    for (void** hint = hints; *hint; ++hint) {
        char* name = snd_device_name_get_hint(*hint, "NAME");
        char* ioid = snd_device_name_get_hint(*hint, "IOID");
        names.push_back(name ? name : "");
        ioids.push_back(ioid ? ioid : "");
        free(name);
        free(ioid);
    }
    snd_device_name_free_hint(hints);
    // The card with an empty description is left out, the null device comes last, and only "mic"
    // carries an IOID.
    EXPECT_EQ(names, (std::vector<std::string>{"first", "mic", "bad\377name", "null"}));
    EXPECT_EQ(ioids, (std::vector<std::string>{"", "Input", "", ""}));
}

}  // namespace
