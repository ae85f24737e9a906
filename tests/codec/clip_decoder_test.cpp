/*
 * Checks the clip decoder against a whole-stream libmpg123 reference. The built-in clip and the
 * MPEG fixtures must match the reference sample for sample. Damaged streams must drop failing
 * frames without adding silence, and LAME or Xing header frames must trim their delay and padding.
 * Faulty inputs must fail at creation with a specific error kind, and other formats must probe
 * into their own kinds. The helpers read a decoder until it gives no sample and cut the result
 * into 2,304-sample stereo blocks, which are compared with the reference's per-frame blocks.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "codec/mpeg_header.hpp"
#include "src/audio/clip.hpp"
#include "src/audio/clip_blocks.hpp"
#include "src/audio/clip_decoder.hpp"
#include "tests/codec/reference_decode.hpp"

namespace {

using audio::ClipDecoder;
using audio::ClipDecoderError;
using Bytes = std::vector<uint8_t>;
using testing_codec::fixture;
using testing_codec::reference_blocks;

// One stereo Layer III frame is 1,152 sample frames times two channels, interleaved, so each block
// holds 2,304 int16 samples.
constexpr size_t STEREO_BLOCK = 2304;
// The stereo fixtures are 0.5 s at 44.1 kHz: 21 frames of 1,152 sample frames.
constexpr size_t BASE_FRAMES = 21;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Reads to the end, with a bound as a guard against a decoder that never ends.
std::vector<int16_t> read_all(ClipDecoder& decoder, size_t bound = 10'000'000) {
    // Stops at the first empty result. If the bound comes first, exactly `bound` samples come
    // back, so a size assertion fails instead of the test hanging.
    std::vector<int16_t> samples;
    while (samples.size() < bound) {
        const auto sample = decoder.next_sample();
        if (!sample) break;
        samples.push_back(*sample);
    }
    return samples;
}

std::vector<int16_t> flatten(const std::vector<std::vector<int16_t>>& blocks, size_t from = 0) {
    std::vector<int16_t> out;
    for (size_t i = from; i < blocks.size(); ++i) out.insert(out.end(), blocks[i].begin(), blocks[i].end());
    return out;
}

std::vector<int16_t> block_of(const std::vector<int16_t>& samples, size_t index) {
    // Block `index` starts at index * 2,304, so block 3 covers samples 6,912 to 9,215. The caller
    // must make sure `samples` holds that whole block, because no range is checked here.
    const auto begin = samples.begin() + static_cast<ptrdiff_t>(index * STEREO_BLOCK);
    return {begin, begin + STEREO_BLOCK};
}

// An ID3v2.4 tag of `body` bytes of padding.
// After the end of the data every call gives none, and the decoder still
// describes the last block: 2,304 samples, stereo, 44,100 Hz.
void expect_ended_on_a_stereo_block(ClipDecoder& decoder) {
    // Three calls rather than one, so a decoder that yields again after its first empty result is
    // caught.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(decoder.next_sample(), std::nullopt);
    EXPECT_EQ(decoder.current_block_length(), STEREO_BLOCK);
    EXPECT_EQ(decoder.channel_count(), 2);
    EXPECT_EQ(decoder.sample_rate(), 44'100u);
}

Bytes id3v2_tag(size_t body) {
    // The ten-byte header is "ID3", version 4, revision 0 and no flags, followed by the size. The
    // body is left as zero bytes.
    Bytes tag{'I', 'D', '3', 4, 0, 0};
    // The size is written as four bytes of seven bits each, most significant first. A body of 300
    // gives 0, 0, 2, 44, because 300 = 2 * 128 + 44.
    for (int shift = 21; shift >= 0; shift -= 7) tag.push_back(static_cast<uint8_t>(body >> shift & 0x7F));
    tag.resize(tag.size() + body);
    return tag;
}

TEST(ClipDecoderClip, GivesEveryFrameOfTheClipUntrimmedAndThenNoneForever) {
    // 3,534 frames of 2,304 samples make the 8,142,336 samples asserted below, so nothing may be
    // trimmed at either end.
    constexpr size_t clip_frames = 3'534;
    const std::span<const uint8_t> clip(audio::CLIP_MP3, audio::CLIP_MP3_LENGTH);
    const auto reference = reference_blocks(clip, 44'100, 2);
    ASSERT_EQ(reference.size(), clip_frames);

    auto decoder = audio::open_clip_decoder();
    ASSERT_TRUE(decoder.ok()) << audio::diagnostic(decoder.error());
    EXPECT_EQ(decoder->kind(), ClipDecoder::Kind::MpegAudio);
    EXPECT_EQ(decoder->channel_count(), 2);
    EXPECT_EQ(decoder->sample_rate(), 44'100u);
    EXPECT_EQ(decoder->current_block_length(), STEREO_BLOCK);
    // A stream without a header frame reports no total duration. In the header-frame test below,
    // 500 ms is known.
    EXPECT_EQ(decoder->total_duration(), std::nullopt);

    // The block length is the whole block's while it is being read.
    std::vector<int16_t> samples;
    // Reads 1, then 2,302, then 1 sample. The length is checked after the first sample, one sample
    // before the block's end, and on its last sample (2,304 read).
    for (size_t taken : {size_t{1}, STEREO_BLOCK - 2, size_t{1}}) {
        for (size_t i = 0; i < taken; ++i) samples.push_back(decoder->next_sample().value_or(0));
        EXPECT_EQ(decoder->current_block_length(), STEREO_BLOCK) << samples.size();
    }
    const auto rest = read_all(*decoder);
    samples.insert(samples.end(), rest.begin(), rest.end());
    ASSERT_EQ(samples.size(), 8'142'336u);
    EXPECT_EQ(block_of(samples, 0), reference.front());
    EXPECT_EQ(block_of(samples, clip_frames - 1), reference.back());
    EXPECT_TRUE(samples == flatten(reference));
    expect_ended_on_a_stereo_block(*decoder);
}

TEST(ClipDecoderMpeg, GivesEveryBlockOfTheStreamAndThenNoneForever) {
    const Bytes stream = fixture("l3_base.mp3");
    const auto reference = reference_blocks(stream, 44'100, 2);
    ASSERT_EQ(reference.size(), BASE_FRAMES);

    auto decoder = audio::open_decoder(stream);
    ASSERT_TRUE(decoder.ok()) << audio::diagnostic(decoder.error());
    EXPECT_EQ(decoder->kind(), ClipDecoder::Kind::MpegAudio);
    EXPECT_EQ(decoder->channel_count(), 2);
    EXPECT_EQ(decoder->sample_rate(), 44'100u);
    EXPECT_EQ(decoder->current_block_length(), STEREO_BLOCK);
    EXPECT_EQ(decoder->total_duration(), std::nullopt);

    // 21 frames give 48,384 samples, compared in one go.
    EXPECT_EQ(read_all(*decoder), flatten(reference));
    expect_ended_on_a_stereo_block(*decoder);
}

TEST(ClipDecoderMpeg, BlockLengthIsTheWholeBlockWhileItIsRead) {
    const Bytes stream = fixture("l3_base.mp3");
    auto decoder = audio::open_decoder(stream);
    ASSERT_TRUE(decoder.ok());
    // The four steps land at 1, 2,303, 2,304 and 2,305 samples read. The last step has started the
    // second block, which must also report full length.
    for (size_t taken : {size_t{1}, STEREO_BLOCK - 2, size_t{1}, size_t{1}}) {
        for (size_t i = 0; i < taken; ++i) ASSERT_TRUE(decoder->next_sample());
        EXPECT_EQ(decoder->current_block_length(), STEREO_BLOCK);
    }
}

// How the output relates to the reference decode of l3_base.mp3: the first
// `same_start` blocks are its first blocks; the last blocks, once the decoder
// state has settled after a gap, are its blocks `shift` further on.
struct DamageCase {
    const char* name;
    std::function<Bytes()> data;
    // The number of whole blocks the input yields.
    size_t blocks;
    size_t same_start;
    size_t shift;
    // False when decoding stops at four failing frames before the data runs out; the extra
    // empty-call check is then skipped.
    bool ends_with_data = true;
};

TEST(ClipDecoderMpeg, SkipsFailingFramesWithoutSilenceAndEndsAtTheFourthOrACutFrame) {
    const Bytes base = fixture("l3_base.mp3");
    const auto reference = reference_blocks(base, 44'100, 2);
    // In the "one failing frame in the middle" case, 20 blocks come out: the first 8 match the
    // reference, and the tail matches reference blocks one further on. The "marker at the last
    // byte" case puts 1,048,575 zero bytes in front, one fewer than the creation-error case with
    // 1,048,576.
    const DamageCase cases[] = {
        {"undamaged", [&] { return base; }, 21, 21, 0},
        {"ID3v2 tag in front", [&] { return concat({id3v2_tag(300), base}); }, 21, 21, 0},
        {"two ID3v2 tags in front", [&] { return concat({id3v2_tag(20), id3v2_tag(0), base}); }, 21, 21, 0},
        {"marker at the last byte the scan reaches", [&] { return concat({Bytes(1'048'575), base}); }, 21, 21, 0},
        {"refused WAV header in front (the cursor is rewound)",
         [&] { return concat({Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, base}); }, 21, 21, 0},
        {"three failing frames at the start", [] { return fixture("l3_bad_start_3.mp3"); }, 18, 0, 3},
        {"one failing frame in the middle", [] { return fixture("l3_bad_middle_1.mp3"); }, 20, 8, 1},
        {"four failing frames in the middle", [] { return fixture("l3_bad_middle_4.mp3"); }, 8, 8, 0, false},
        {"last frame cut short", [] { return fixture("l3_last_frame_cut.mp3"); }, 20, 20, 0},
    };
    // After four failing frames a further call would go on with the frame
    // after them (the playback chain never makes one), so only the plain end
    // of the data is checked for giving none again.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = c.data();
        auto decoder = audio::open_decoder(data);
        ASSERT_TRUE(decoder.ok()) << audio::diagnostic(decoder.error());
        EXPECT_EQ(decoder->kind(), ClipDecoder::Kind::MpegAudio);
        const auto samples = read_all(*decoder);
        // The count is exactly blocks * 2,304, so a failing frame leaves no silent block in its
        // place.
        ASSERT_EQ(samples.size(), c.blocks * STEREO_BLOCK);
        for (size_t i = 0; i < c.same_start; ++i) EXPECT_EQ(block_of(samples, i), reference[i]) << "block " << i;
        if (c.ends_with_data) {
            EXPECT_EQ(decoder->next_sample(), std::nullopt);
        }
        if (c.same_start < c.blocks) {
            // Only the last five blocks are compared. For example, three failing frames at the
            // start give 18 blocks, and blocks 13 to 17 are compared with reference blocks 16 to
            // 20.
            for (size_t i = c.blocks - 5; i < c.blocks; ++i)
                EXPECT_EQ(block_of(samples, i), reference[i + c.shift]) << "block " << i;
        }
    }
}

struct HeaderFrameCase {
    const char* name;
    long sample_rate;
    uint16_t channels;
    size_t first_block;    // samples left of the first decoded frames after the delay
};

TEST(ClipDecoderMpeg, HeaderFrameIsNotPlayedAndItsDelayAndPaddingAreTrimmed) {
    // LAME recorded a delay of 576 sample frames, and its padding: what is
    // left is the 0.5 s it was given.
    constexpr size_t delay = 576;
    // For the stereo files the first block is 2 * (1,152 - 576) = 1,152 samples. An MPEG-2 mono
    // frame holds 576 sample frames, so its first block is the following frame's 576 samples.
    const HeaderFrameCase cases[] = {
        {"l3_info_frame.mp3", 44'100, 2, 2 * (1152 - delay)},
        {"l3_xing_frame.mp3", 44'100, 2, 2 * (1152 - delay)},
        // The delay takes the whole first frame; the first block is the next.
        {"l3_mpeg2_mono_info_frame.mp3", 22'050, 1, 576},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stream = fixture(c.name);
        // The header frame parses as an ordinary frame header; skipping its frame_bytes leaves
        // only audio frames for the reference to decode.
        const auto header = codec::parse_frame_header(std::span<const uint8_t, 4>(stream.data(), 4));
        ASSERT_TRUE(header);
        const std::span<const uint8_t> audio_frames(stream.data() + header->frame_bytes,
                                                    stream.size() - header->frame_bytes);
        const auto reference = flatten(reference_blocks(audio_frames, c.sample_rate, c.channels));
        // Half a second of samples: 44,100 / 2 * 2 = 44,100 for stereo, and 22,050 / 2 * 1 =
        // 11,025 for mono.
        const size_t kept = static_cast<size_t>(c.sample_rate) / 2 * c.channels;

        auto decoder = audio::open_decoder(stream);
        ASSERT_TRUE(decoder.ok()) << audio::diagnostic(decoder.error());
        EXPECT_EQ(decoder->channel_count(), c.channels);
        EXPECT_EQ(decoder->sample_rate(), static_cast<uint32_t>(c.sample_rate));
        EXPECT_EQ(decoder->current_block_length(), c.first_block);
        EXPECT_EQ(decoder->total_duration(), std::chrono::milliseconds(500));
        const auto samples = read_all(*decoder);
        // The reference is entered past the delay, 576 * 2 = 1,152 samples for stereo. The output
        // must equal exactly the next `kept` samples, so both the delay and the padding must be
        // gone.
        const auto begin = reference.begin() + static_cast<ptrdiff_t>(delay * c.channels);
        ASSERT_GE(reference.size(), delay * c.channels + kept);
        EXPECT_EQ(samples, std::vector<int16_t>(begin, begin + static_cast<ptrdiff_t>(kept)));
    }
}

struct ErrorCase {
    const char* name;
    std::function<Bytes()> data;
    ClipDecoderError::Kind kind;
    std::string text;
};

TEST(ClipDecoderMpeg, CreationFailsWithTheKindOfTheFault) {
    using Kind = ClipDecoderError::Kind;
    // Most faults give UnrecognisedFormat with empty text. Layer III data that ends inside its
    // first frame gives InputError, and four failing frames at the start give DecodeError, whereas
    // three failing frames at the start still decode to 18 blocks in the test above.
    const ErrorCase cases[] = {
        {"empty", [] { return Bytes{}; }, Kind::UnrecognisedFormat, ""},
        {"no marker in the first 1,048,576 bytes",
         [] { return concat({Bytes(1'048'576), fixture("l3_base.mp3")}); }, Kind::UnrecognisedFormat, ""},
        {"bytes without a marker", [] { return Bytes(5000, 0x55); }, Kind::UnrecognisedFormat, ""},
        {"ID3v2 tag reaching past the end", [] {
             Bytes tag = id3v2_tag(100);
             // The header claims a 100-byte body, but only 40 bytes remain in all, header
             // included.
             tag.resize(40);
             return tag;
         }, Kind::UnrecognisedFormat, ""},
        {"MPEG-1 Layer II", [] { return fixture("l2_silence.mp2"); }, Kind::UnrecognisedFormat, ""},
        {"FLAC behind an ID3v2 tag", [] { return concat({id3v2_tag(40), fixture("tone.flac")}); },
         Kind::UnrecognisedFormat, ""},
        {"Ogg Vorbis beyond the Ogg search and the marker scan",
         [] { return concat({Bytes(1'100'000), fixture("tone.ogg")}); }, Kind::UnrecognisedFormat, ""},
        {"Layer III ending inside its first frame", [] { return fixture("l3_ends_in_first_frame.mp3"); },
         Kind::InputError, "end of stream"},
        {"marker with 13 bytes after it", [] { return Bytes{0xFF, 0xFB, 0xD0, 0x44, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}; },
         Kind::InputError, "end of stream"},
        {"four failing frames at the start", [] { return fixture("l3_bad_start_4.mp3"); }, Kind::DecodeError,
         "main data begins before the bit reservoir"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = c.data();
        const auto decoder = audio::open_decoder(data);
        ASSERT_FALSE(decoder.ok());
        EXPECT_EQ(decoder.error().kind, c.kind) << audio::diagnostic(decoder.error());
        EXPECT_EQ(decoder.error().text, c.text);
    }
}

struct KindCase {
    const char* name;
    std::function<Bytes()> data;
    ClipDecoder::Kind kind;
};

TEST(ClipDecoderProbes, EachFormatGivesItsOwnKind) {
    // The tone fixtures hold 0.05 s of mono at 8 kHz.
    const KindCase cases[] = {
        {"WAV", [] { return fixture("tone.wav"); }, ClipDecoder::Kind::Wav},
        {"FLAC", [] { return fixture("tone.flac"); }, ClipDecoder::Kind::Flac},
        {"Ogg Vorbis", [] { return fixture("tone.ogg"); }, ClipDecoder::Kind::Vorbis},
        {"Ogg Vorbis after other bytes", [] { return concat({Bytes(1000), fixture("tone.ogg")}); },
         ClipDecoder::Kind::Vorbis},
    };
    // The Ogg case with 1,000 bytes in front shows the Ogg probe searching past leading bytes. The
    // creation-error case with 1,100,000 bytes in front lies beyond that search.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes data = c.data();
        auto decoder = audio::open_decoder(data);
        ASSERT_TRUE(decoder.ok()) << audio::diagnostic(decoder.error());
        EXPECT_EQ(decoder->kind(), c.kind);
        EXPECT_EQ(decoder->channel_count(), 1);
        EXPECT_EQ(decoder->sample_rate(), 8'000u);
        EXPECT_GT(decoder->current_block_length().value_or(0), 0u);
        EXPECT_EQ(decoder->total_duration(), std::chrono::milliseconds(50));
        // 0.05 s at 8,000 Hz in one channel is 400 samples, whatever block length each format
        // uses.
        EXPECT_EQ(read_all(*decoder).size(), 400u);
        EXPECT_EQ(decoder->next_sample(), std::nullopt);
    }
}

TEST(ClipDecoderProbes, WavSamplesAreItsPcmDataInOrder) {
    // 400 16-bit samples at the end of the file, after the header.
    const Bytes wav = fixture("tone.wav");
    std::vector<int16_t> pcm(400);
    // The last 800 bytes are the 400 samples, copied in host byte order to form the expected
    // values.
    std::memcpy(pcm.data(), wav.data() + wav.size() - 800, 800);
    auto decoder = audio::open_decoder(wav);
    ASSERT_TRUE(decoder.ok());
    EXPECT_EQ(read_all(*decoder), pcm);
}

TEST(ClipDecoderConversion, ClampsAndTruncatesTo16BitsOneByOneAndByBlock) {
    // Twelve cases: the block conversion takes eight at a time, then the rest.
    const std::pair<float, int16_t> cases[] = {
        {std::numeric_limits<float>::infinity(), 32'767}, {std::numeric_limits<float>::quiet_NaN(), -32'768},
        {1.0f, 32'767},   {-1.0f, -32'768},  {0.5f, 16'384},   {1.5f, 32'767},
        {-1.5f, -32'768}, {0.0f, 0},         {-0.5f, -16'384}, {0.99999f, 32'767},
        {1e-5f, 0},       {-1e-5f, 0},
    };
    std::vector<float> block;
    std::vector<int16_t> expected;
    // The cases show scaling by 32,768, truncation toward zero and clamping. 0.5 gives 16,384;
    // 0.99999 gives 32,767.67, then 32,767; 1e-5 gives 0.33, then 0. Infinity and 1.0 clamp to
    // 32,767, and NaN lands on -32,768.
    for (const auto& [sample, result] : cases) {
        EXPECT_EQ(audio::sample_to_16_bit(sample), result) << sample;
        block.push_back(sample);
        expected.push_back(result);
    }
    std::vector<int16_t> converted(block.size());
    // The same twelve values go through the block path, which must agree with the one-by-one path
    // element for element.
    audio::block_to_16_bit(block, converted);
    EXPECT_EQ(converted, expected);
}

TEST(ClipDecoderError, DiagnosticNamesTheKindAndQuotesItsText) {
    using Kind = ClipDecoderError::Kind;
    // Each kind has a lower-case name. Non-empty text follows it in parentheses and double quotes,
    // and the cases with empty text print the name alone.
    const std::pair<ClipDecoderError, std::string> cases[] = {
        {{Kind::UnrecognisedFormat, ""}, "unrecognised format"},
        {{Kind::InputError, "end of stream"}, "input error (\"end of stream\")"},
        {{Kind::DecodeError, "bad frame"}, "decode error (\"bad frame\")"},
        {{Kind::LimitError, "too big"}, "limit error (\"too big\")"},
        {{Kind::ResetRequired, ""}, "reset required"},
        {{Kind::NoTracks, ""}, "no tracks"},
    };
    for (const auto& [error, expected] : cases) EXPECT_EQ(audio::diagnostic(error), expected);
}

}  // namespace
