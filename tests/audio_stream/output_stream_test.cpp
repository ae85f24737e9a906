// The output stream on the virtual sound card: the parameters it sets, what
// the worker writes, its reports, and the stop.
#include "src/audio/output_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "src/audio/alsa_error.hpp"
#include "src/audio/sample_conversion.hpp"
#include "tests/audio_stream/stream_rig.hpp"
#include "tests/audio_stream/test_sources.hpp"

namespace audio {
namespace {

using namespace std::chrono_literals;
using testing::count_lines;
using testing::eventually;
using testing::find_device;
using testing::ListSource;
using testing::StderrCapture;
using testing::stream_report;

// Unwraps the result of open_output_stream, turning a failure into a thrown exception that carries
// the diagnostic text, so the test stops with the reason; the stream runs until the returned value
// is dropped.
OpenedOutput open(const OutputDevice& device) {
    auto opened = open_output_stream(device);
    if (!opened) throw std::runtime_error(diagnostic(opened.error()));
    return std::move(opened).value();
}

// Builds the virtual card named "card", the name every test later passes to log() and recorded();
// formats default to S16_LE alone, and extra carries the card's additional settings such as
// injected faults.
rig::VirtualCard card(std::vector<std::string> formats = {"S16_LE"}, std::string extra = {}) {
    rig::VirtualCard c;
    c.name = "card";
    c.formats = std::move(formats);
    c.extra = std::move(extra);
    return c;
}

// Scans each thread of this process through /proc/self/task/<tid>/comm; Linux truncates comm to 15
// characters, and "nitwitzer-audio" is exactly 15, so it still matches whole.
bool has_thread_named(const std::string& name) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && line == name) return true;
    }
    return false;
}

TEST(OutputStream, SetsInterleavedAccessTheDefaultConfigAndPeriodAndBufferTimes) {
    rig::AlsaConfig config;
    // The card offers FLOAT_LE after S16_LE and wide channel and rate ranges, so the expected
    // parameters show the stream's own choice: FLOAT_LE, 2 channels, 44,100 Hz.
    rig::VirtualCard c = card({"S16_LE", "FLOAT_LE"});
    c.channels = rig::Range{1, 6};
    c.rates = rig::Range{8'000, 96'000};
    config.card(c);
    OutputDevice device = find_device(config);
    {
        OpenedOutput opened = open(device);
        EXPECT_TRUE(has_thread_named("nitwitzer-audio"));
        // One start means the device began playing once its start threshold was reached; the inner
        // scope then drops the stream before the log is read.
        ASSERT_TRUE(eventually([&] { return count_lines(config.log("card"), "start") == 1; }));
    }
    std::vector<std::string> log = config.log("card");
    // Installing the hardware parameters installs ALSA's default software
    // parameters first; the stream's own come last.
    std::vector<std::string> hw, sw;
    for (const auto& line : log) {
        if (line.starts_with("hw_params")) hw.push_back(line);
        if (line.starts_with("sw_params")) sw.push_back(line);
    }
    EXPECT_EQ(hw, (std::vector<std::string>{
                          "hw_params FLOAT_LE RW_INTERLEAVED channels 2 rate 44100 period 1102 buffer 4410"}));
    ASSERT_FALSE(sw.empty());
    // Derived from the 1,102-frame period and 4,410-frame buffer (100 ms at 44,100 Hz): avail_min
    // is one period, start_threshold is the buffer less one period (4,410 − 1,102 = 3,308), and
    // stop_threshold is the whole buffer.
    EXPECT_EQ(sw.back(), "sw_params avail_min 1102 start_threshold 3308 stop_threshold 4410");
    // Dropping OpenedOutput closes the playback handle as the last step and ends the worker
    // thread, as the next check confirms.
    EXPECT_EQ(log.back(), "close playback");
    EXPECT_FALSE(has_thread_named("nitwitzer-audio"));
}

struct FillCase {
    std::string format;
    std::vector<uint8_t> fill_sample;  // little-endian bytes
};

TEST(OutputStream, WritesTheFillValueBeforeAnySource) {
    const std::vector<FillCase> cases = {
            {"S8", {0x00}},
            {"U8", {0x7f}},
            {"S16_LE", {0x00, 0x00}},
            {"U16_LE", {0xff, 0x7f}},
            {"S32_LE", {0, 0, 0, 0}},
            {"U32_LE", {0xff, 0xff, 0xff, 0x7f}},
            {"FLOAT_LE", {0, 0, 0, 0}},
            {"FLOAT64_LE", {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const FillCase& c : cases) {
        rig::AlsaConfig config;
        config.card(card({c.format}));
        OutputDevice device = find_device(config);
        // One full buffer in bytes is 4,410 frames × 2 channels × the sample size, e.g. 17,640 for
        // S16_LE; waiting for more than this proves that a period after the initial fill was
        // written too.
        size_t buffer_bytes = 4410 * 2 * c.fill_sample.size();
        {
            OpenedOutput opened = open(device);
            // The first buffer and at least one period after it.
            ASSERT_TRUE(eventually([&] { return config.recorded("card").size() > buffer_bytes; })) << c.format;
        }
        std::string recorded = config.recorded("card");
        ASSERT_EQ(recorded.size() % c.fill_sample.size(), 0u) << c.format;
        size_t wrong = 0;
        for (size_t i = 0; i < recorded.size(); ++i) {
            // Compares byte i with the fill sample's byte at i modulo its size; the U16_LE fill
            // 32,767 is ff 7f little-endian, so even bytes must be ff and odd bytes 7f.
            wrong += static_cast<uint8_t>(recorded[i]) != c.fill_sample[i % c.fill_sample.size()];
        }
        EXPECT_EQ(wrong, 0u) << c.format;
    }
}

// Samples that cover both signs, values beyond ±1.0 and a NaN; the first is
// never the fill value in any encoding.
std::vector<float> test_samples(size_t count) {
    std::vector<float> samples;
    // Sample i is (i × 37 mod 200 − 100) / 80, spanning −1.25 to 1.2375; sample 0 is −1.25, which
    // saturates in integer encodings and is non-zero as a float.
    for (size_t i = 0; i < count; ++i) samples.push_back(static_cast<float>(int(i * 37 % 200) - 100) / 80.0f);
    // For count 6,000 the NaN sits at index 3,000, in the middle of the played samples.
    samples[count / 2] = std::numeric_limits<float>::quiet_NaN();
    return samples;
}

template <SampleType T>
std::string encoded(const std::vector<float>& samples) {
    std::string bytes;
    for (float s : samples) {
        // Uses the stream's own conversion, appended in host byte order, which matches the
        // little-endian formats on a little-endian host.
        auto value = Encoding<T>::convert(s);
        bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    return bytes;
}

template <SampleType T>
std::string fill_frame(size_t channels) {
    // A fill frame holds one fill value per channel, e.g. 4 zero bytes for S16_LE stereo.
    auto value = Encoding<T>::fill;
    std::string bytes;
    for (size_t i = 0; i < channels; ++i) bytes.append(reinterpret_cast<const char*>(&value), sizeof value);
    return bytes;
}

// The recording is fill frames, the source's samples from a frame boundary
// on, then fill frames again.
template <SampleType T>
void expect_recorded_exactly(const std::string& format) {
    rig::AlsaConfig config;
    config.card(card({format}));
    OutputDevice device = find_device(config);
    const std::vector<float> samples = test_samples(2 * 3'000);
    const std::string expected = encoded<T>(samples);
    const std::string fill = fill_frame<T>(2);
    {
        OpenedOutput opened = open(device);
        // The factory receives the stream's channel count and rate, so it checks that they are 2
        // and 44,100 before building the list source.
        ASSERT_TRUE(add_source(opened.mixer, [&](uint16_t channels, uint32_t rate) {
                        EXPECT_EQ(channels, 2);
                        EXPECT_EQ(rate, 44'100u);
                        return ListSource(samples, channels, rate);
                    }).ok());
        // Two buffers of fill frames plus the whole source: for S16_LE, 2 × 4,410 × 4 = 35,280
        // bytes plus 6,000 × 2 = 12,000, enough for the initial fill, the source and the trailing
        // fill.
        size_t enough = 2 * 4410 * fill.size() + expected.size();
        ASSERT_TRUE(eventually([&] { return config.recorded("card").size() > enough; }));
    }
    const std::string recorded = config.recorded("card");
    size_t start = 0;
    // Skips whole leading fill frames; this relies on the first source frame not being a fill
    // frame, which test_samples ensures.
    while (start + fill.size() <= recorded.size() && recorded.compare(start, fill.size(), fill) == 0) {
        start += fill.size();
    }
    // Requires bytes after the source, so that the trailing-fill check below has something to
    // inspect.
    ASSERT_LT(start + expected.size(), recorded.size()) << format;
    EXPECT_TRUE(recorded.compare(start, expected.size(), expected) == 0) << format;
    std::string rest = recorded.substr(start + expected.size());
    ASSERT_EQ(rest.size() % fill.size(), 0u) << format;
    // Checks frame by frame, so a failure names the frame index after the source.
    for (size_t i = 0; i < rest.size(); i += fill.size()) {
        ASSERT_EQ(rest.compare(i, fill.size(), fill), 0) << format << " at frame " << i / fill.size();
    }
}

TEST(OutputStream, RecordsASourceBitExactly) {
    expect_recorded_exactly<SampleType::F32>("FLOAT_LE");
    expect_recorded_exactly<SampleType::I16>("S16_LE");
    expect_recorded_exactly<SampleType::U8>("U8");
}

// An underrun is recovered and playing goes on. Kernel drivers also report a
// stream that ran dry with POLLERR until it is prepared: that is reported once.
TEST(OutputStream, UnderrunIsRecovered) {
    struct Case {
        const char* name;
        const char* extra;
        std::vector<std::string> reports;
    };
    for (const Case& c : {Case{"seen by the next write", "underrun { periods 6 count 1 }", {}},
                          Case{"reported by poll", "underrun { periods 6 count 1 } xrun_pollerr true",
                               {stream_report("`alsa::poll()` returned POLLERR")}}}) {
        StderrCapture errors;
        rig::AlsaConfig config;
        config.card(card({"S16_LE"}, c.extra));
        OutputDevice device = find_device(config);
        {
            OpenedOutput opened = open(device);
            // Two starts are the initial one and the restart after the single injected underrun is
            // recovered.
            ASSERT_TRUE(eventually([&] { return count_lines(config.log("card"), "start") == 2; })) << c.name;
        }
        EXPECT_EQ(count_lines(config.log("card"), "underrun"), 1u) << c.name;
        // An underrun found by a write gives no report, while the POLLERR variant gives exactly
        // one.
        EXPECT_EQ(errors.lines(), c.reports) << c.name;
    }
}

struct FaultCase {
    std::string name;
    std::string extra;
    std::vector<std::string> reports;
};

TEST(OutputStream, InjectedFaultsGiveExactlyTheirReportsAndWritingGoesOn) {
    const std::string write_error =
            stream_report("ALSA function 'snd_pcm_writei' failed with error 'I/O error (5)'");
    const std::string poll_error = stream_report("`alsa::poll()` returned POLLERR");
    const std::vector<FaultCase> cases = {
            {"write errors", "write_error { from 3 count 2 errno EIO }", {write_error, write_error}},
            {"write error EAGAIN", "write_error { from 2 count 1 errno 11 }",
             {stream_report("ALSA function 'snd_pcm_writei' failed with error 'Try again (11)'")}},
            // Frames the device took are not offered again: the rest goes in
            // the next write.
            {"short writes", "short_write { frames 1000 count 2 }",
             {stream_report("unexpected number of frames written: expected 4410, result 1000 (this should "
                            "never happen)"),
              stream_report("unexpected number of frames written: expected 3410, result 1000 (this should "
                            "never happen)")}},
            {"poll errors", "poll_error { from 3 count 2 }", {poll_error, poll_error}},
    };
    for (const FaultCase& c : cases) {
        StderrCapture errors;
        rig::AlsaConfig config;
        config.card(card({"S16_LE"}, c.extra));
        OutputDevice device = find_device(config);
        const size_t buffer_bytes = 4410 * 4;
        {
            OpenedOutput opened = open(device);
            // Writing goes on: the first buffer and three more periods arrive.
            ASSERT_TRUE(eventually([&] { return config.recorded("card").size() >= buffer_bytes + 3 * 1102 * 4; }))
                    << c.name;
        }
        // Each injected fault gives exactly one report: two EIO writes give two lines, the single
        // EAGAIN gives one, and each of the two short writes gives one.
        EXPECT_EQ(errors.lines(), c.reports) << c.name;
        EXPECT_EQ(config.log("card").back(), "close playback") << c.name;
    }
}

TEST(OutputStream, DroppingWhileTheWorkerWaitsEndsItPromptly) {
    rig::AlsaConfig config;
    // One-second periods: a worker that missed the stop token would sleep on.
    rig::VirtualCard c = card();
    // At 8,000 Hz with S16_LE stereo (4 bytes a frame), a 32,000-byte period is 8,000 frames, one
    // second, and the 64,000-byte buffer holds two seconds.
    c.rates = {8'000};
    c.period_bytes = rig::Range{32'000, 32'000};
    c.buffer_bytes = rig::Range{64'000, 64'000};
    config.card(c);
    OutputDevice device = find_device(config);
    auto opened = std::make_unique<OpenedOutput>(open(device));
    // The handle is copied before the stream is dropped, so a source can still be offered
    // afterwards.
    MixerHandle handle = opened->mixer;
    // Exactly one buffer recorded means the worker has filled the device and must now wait about a
    // second for room.
    ASSERT_TRUE(eventually([&] { return config.recorded("card").size() == 64'000; }));
    std::this_thread::sleep_for(50ms);  // into the wait

    auto before = std::chrono::steady_clock::now();
    opened.reset();
    auto took = std::chrono::steady_clock::now() - before;
    // Well under one period: the stop reached the waiting worker rather than the wait running out.
    EXPECT_LT(took, 500ms);
    EXPECT_EQ(config.log("card").back(), "close playback");
    EXPECT_FALSE(has_thread_named("nitwitzer-audio"));

    bool made = false;
    auto added = add_source(handle, [&](uint16_t channels, uint32_t rate) {
        made = true;
        return ListSource({0.5f}, channels, rate);
    });
    // Adding to a handle whose stream is gone fails, and the factory is never called.
    EXPECT_FALSE(added.ok());
    EXPECT_FALSE(made);
}

TEST(OutputStream, CardThatFailsEveryWriteCanStillBeDropped) {
    StderrCapture errors;
    rig::AlsaConfig config;
    // A count of a billion keeps every write failing for the whole test.
    config.card(card({"S16_LE"}, "write_error { from 1 count 1000000000 errno EIO }"));
    OutputDevice device = find_device(config);
    {
        OpenedOutput opened = open(device);
        // Eight reports show that the worker keeps retrying; the drop after them must still end
        // it.
        ASSERT_TRUE(eventually([&] { return errors.lines().size() >= 8; }));
    }
    EXPECT_EQ(config.log("card").back(), "close playback");
    const std::string line = stream_report("ALSA function 'snd_pcm_writei' failed with error 'I/O error (5)'");
    for (const std::string& reported : errors.lines()) ASSERT_EQ(reported, line);
}

// The period of the test card: 1,102 frames at 44,100 Hz.
constexpr auto PERIOD = std::chrono::microseconds(24'989);

// Builds the expected report for snd_pcm_writei failing with errnum, using the same diagnostic
// text as the stream.
std::string writei_report(int errnum) { return stream_report(diagnostic(AlsaError{"snd_pcm_writei", errnum})); }

bool is_one_of(const std::vector<std::string>& allowed, const std::string& line) {
    return std::find(allowed.begin(), allowed.end(), line) != allowed.end();
}

struct FailingDeviceCase {
    std::string name;
    std::string extra;
    std::string attempt;          // the card's log line for one attempt on the device
    size_t attempts_per_pass = 1;  // the most attempts that one pass makes
    std::vector<std::string> reports;  // every report line is one of these
};

// A device that fails for ever is tried at most once a period, whatever the
// failure: the count of attempts over a measured span stays within one pass
// per period, the worker keeps trying, each report is the failure's own, and
// the stream still stops.
TEST(OutputStream, DeviceThatFailsForEverIsTriedOncePerPeriod) {
    const std::string poll_error = stream_report("`alsa::poll()` returned POLLERR");
    // Each attempt's log line carries the errno number (EIO 5, ESTRPIPE 86, EPIPE 32); a write
    // pass may make up to WRITE_RETRIES + 1 attempts, while a poll failure tries once. EPIPE
    // allows no report because running dry is recovered silently.
    const std::vector<FailingDeviceCase> cases = {
            {"every write fails with EIO", "write_error { from 5 count 1000000000 errno EIO }", "write error 5",
             WRITE_RETRIES + 1, {writei_report(EIO)}},
            {"every write fails with ESTRPIPE", "write_error { from 5 count 1000000000 errno ESTRPIPE }",
             "write error 86", WRITE_RETRIES + 1, {writei_report(ESTRPIPE)}},
            {"every write runs dry", "write_error { from 5 count 1000000000 errno EPIPE }", "write error 32",
             WRITE_RETRIES + 1, {}},
            {"POLLERR for ever", "poll_error { from 5 count 1000000000 }", "poll error", 1, {poll_error}},
            {"no poll descriptors", "poll_descriptors_error { from 1 count 1000000000 }", "poll descriptors error",
             1, {stream_report(diagnostic(AlsaError{"snd_pcm_poll_descriptors", EIO}))}},
            {"suspended, every resume refused", "suspend { periods 4 refusals 1000000000 }", "resume refused", 1,
             {poll_error}},
    };
    for (const FailingDeviceCase& c : cases) {
        StderrCapture errors;
        rig::AlsaConfig config;
        config.card(card({"S16_LE"}, c.extra));
        OutputDevice device = find_device(config);
        {
            OpenedOutput opened = open(device);
            auto attempts = [&] { return count_lines(config.log("card"), c.attempt); };
            // Measuring starts only after the first attempt, so setup time is not counted.
            ASSERT_TRUE(eventually([&] { return attempts() > 0; })) << c.name;
            auto from = std::chrono::steady_clock::now();
            size_t before = attempts();
            std::this_thread::sleep_for(20 * PERIOD);
            size_t made = attempts() - before;
            auto periods = static_cast<size_t>((std::chrono::steady_clock::now() - from) / PERIOD);
            // The bound allows one pass for each elapsed period plus two for passes at either edge
            // of the span; e.g. 20 periods at one attempt a pass allow at most 22.
            EXPECT_LE(made, c.attempts_per_pass * (periods + 2)) << c.name << " over " << periods << " periods";
            EXPECT_GE(made, 2u) << c.name << ": the device is tried again";
        }
        EXPECT_EQ(config.log("card").back(), "close playback") << c.name;
        for (const std::string& line : errors.lines()) {
            // With an empty allowed list, as for EPIPE, any report at all fails.
            EXPECT_TRUE(is_one_of(c.reports, line)) << c.name << ": " << line;
        }
    }
}

// A device that has gone (ENODEV, or the DISCONNECTED state that unplugging
// gives) is reported once and then left alone until the stream stops.
TEST(OutputStream, DeviceThatIsGoneIsReportedOnceAndLeftAlone) {
    struct Case {
        std::string name;
        std::string extra;
        std::string gone;  // the card's log line once the device is gone
        std::vector<std::string> reports;  // the one report is one of these
    };
    const std::vector<Case> cases = {
            {"writes fail with ENODEV", "write_error { from 5 count 1000000000 errno ENODEV }", "write error 19",
             {writei_report(ENODEV)}},
            {"unplugged", "disconnect { periods 4 }", "disconnect",
             {stream_report("`alsa::poll()` returned POLLERR"), writei_report(ENODEV)}},
    };
    for (const Case& c : cases) {
        StderrCapture errors;
        rig::AlsaConfig config;
        config.card(card({"S16_LE"}, c.extra));
        OutputDevice device = find_device(config);
        {
            OpenedOutput opened = open(device);
            // Waits for the single report, then gives ten more periods for any further activity to
            // show up in the log.
            ASSERT_TRUE(eventually([&] { return errors.lines().size() == 1; })) << c.name;
            std::this_thread::sleep_for(10 * PERIOD);
        }
        std::vector<std::string> log = config.log("card");
        auto gone = std::find(log.begin(), log.end(), c.gone);
        ASSERT_NE(gone, log.end()) << c.name;
        // Nothing touches the device after it went, but one look at its
        // events and the close (which stops it first).
        std::vector<std::string> after(gone + 1, log.end());
        // Erasing these two lines leaves only the close, so any other write, poll or resume after
        // the device went fails the comparison.
        std::erase(after, "poll disconnected");
        std::erase(after, "stop");
        EXPECT_EQ(after, (std::vector<std::string>{"close playback"})) << c.name;
        // A second look at the device's events would count as touching it again.
        EXPECT_LE(count_lines(log, "poll disconnected"), 1u) << c.name;
        ASSERT_EQ(errors.lines().size(), 1u) << c.name;
        EXPECT_TRUE(is_one_of(c.reports, errors.lines()[0])) << c.name << ": " << errors.lines()[0];
    }
}

// A suspended stream is asked to resume once a period while it refuses, and
// plays on once it accepts.
TEST(OutputStream, SuspendedStreamResumesAndPlaysOn) {
    StderrCapture errors;
    rig::AlsaConfig config;
    config.card(card({"S16_LE"}, "suspend { periods 4 refusals 3 }"));
    OutputDevice device = find_device(config);
    {
        OpenedOutput opened = open(device);
        // The one "resume" line marks the accepted resume after three refusals.
        ASSERT_TRUE(eventually([&] { return count_lines(config.log("card"), "resume") == 1; }));
        const size_t at_resume = config.recorded("card").size();
        // Three more S16_LE stereo periods, 13,224 bytes, beyond what was recorded at the resume
        // show that playing went on.
        ASSERT_TRUE(eventually([&] { return config.recorded("card").size() >= at_resume + 3 * 1102 * 4; }));
    }
    std::vector<std::string> log = config.log("card");
    EXPECT_EQ(count_lines(log, "resume refused"), 3u);
    // Resuming carries on without going through underrun recovery.
    EXPECT_EQ(count_lines(log, "underrun"), 0u);
    const std::string poll_error = stream_report("`alsa::poll()` returned POLLERR");
    EXPECT_EQ(errors.lines(), std::vector<std::string>(4, poll_error));
}

}  // namespace
}  // namespace audio
