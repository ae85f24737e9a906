#pragma once
// The decoders behind ClipDecoder's kinds: MPEG audio through the codec
// layer's Layer III stream, and WAV, FLAC and Ogg Vorbis through libsndfile.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "codec/mpeg_audio_stream.hpp"
#include "codec/sndfile_reader.hpp"
#include "src/audio/clip_decoder.hpp"

namespace audio {

// trunc(min(max(min(max(s, -1), 1) * 32768, -32768), 32767)); NaN counts as -1.
// (After the first clamp, s * 32768 is at least -32768 already.)
inline int16_t sample_to_16_bit(float sample) {
    float s = sample > -1.0f ? sample : -1.0f;
    s = s < 1.0f ? s : 1.0f;
    s *= 32768.0f;
    s = s < 32767.0f ? s : 32767.0f;
    return static_cast<int16_t>(s);
}

// The same conversion over a whole block; `out` holds as many samples as `in`.
void block_to_16_bit(std::span<const float> in, std::span<int16_t> out);

// Frames that fail to decode in a row before the samples end.
inline constexpr int MAX_FAILED_FRAMES = 4;

class MpegAudioBlocks final : public BlockDecoder {
public:
    explicit MpegAudioBlocks(codec::MpegAudioStream stream);
    // Decodes the first block: failing frames are skipped, the fourth fails
    // creation; the end of the data before any block gives an empty block.
    static runtime::Result<std::unique_ptr<MpegAudioBlocks>, ClipDecoderError> create(codec::MpegAudioStream stream);

    std::optional<int16_t> next_sample() override {
        if (position_ < block_.size()) return block_[position_++];
        return next_block();
    }
    std::optional<size_t> current_block_length() const override { return block_.size(); }
    uint16_t channel_count() const override { return stream_.channel_count(); }
    uint32_t sample_rate() const override { return stream_.sample_rate(); }
    std::optional<std::chrono::nanoseconds> total_duration() const override { return stream_.total_duration(); }
    std::span<const int16_t> take_rest_of_block() override {
        const auto rest = std::span<const int16_t>(block_).subspan(position_);
        position_ = block_.size();
        return rest;
    }

private:
    std::optional<int16_t> next_block();
    void keep(std::span<const float> samples);

    codec::MpegAudioStream stream_;
    std::vector<int16_t> block_;  // room for the longest block, reserved once
    size_t position_ = 0;
};

class SndfileBlocks final : public BlockDecoder {
public:
    explicit SndfileBlocks(codec::SndfileReader reader);

    std::optional<int16_t> next_sample() override;
    std::optional<size_t> current_block_length() const override { return block_length_; }
    uint16_t channel_count() const override { return reader_.channel_count(); }
    uint32_t sample_rate() const override { return reader_.sample_rate(); }
    std::optional<std::chrono::nanoseconds> total_duration() const override;
    std::span<const int16_t> take_rest_of_block() override {
        const auto rest = std::span<const int16_t>(block_).subspan(position_, block_length_ - position_);
        position_ = block_length_;
        return rest;
    }

private:
    codec::SndfileReader reader_;
    std::vector<int16_t> block_;
    size_t block_length_ = 0;
    size_t position_ = 0;
};

}  // namespace audio
