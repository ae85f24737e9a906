#pragma once
// The decoder over the embedded clip: signed 16-bit interleaved samples, one
// decoded block at a time, the first block decoded at creation.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "runtime/result.hpp"

namespace audio {

// What every kind of decoder answers.
class BlockDecoder {
public:
    virtual ~BlockDecoder() = default;
    virtual std::optional<int16_t> next_sample() = 0;
    // The whole length of the block decoded last, not what is left of it.
    virtual std::optional<size_t> current_block_length() const = 0;
    virtual uint16_t channel_count() const = 0;
    virtual uint32_t sample_rate() const = 0;
    virtual std::optional<std::chrono::nanoseconds> total_duration() const = 0;
};

class ClipDecoder {
public:
    enum class Kind { Wav, Flac, Vorbis, MpegAudio };

    ClipDecoder(Kind kind, std::unique_ptr<BlockDecoder> blocks)
        : kind_(kind), blocks_(std::move(blocks)) {}

    Kind kind() const { return kind_; }
    std::optional<int16_t> next_sample() { return blocks_->next_sample(); }
    std::optional<size_t> current_block_length() const { return blocks_->current_block_length(); }
    uint16_t channel_count() const { return blocks_->channel_count(); }
    uint32_t sample_rate() const { return blocks_->sample_rate(); }
    std::optional<std::chrono::nanoseconds> total_duration() const {
        return blocks_->total_duration();
    }

private:
    Kind kind_;
    std::unique_ptr<BlockDecoder> blocks_;
};

struct ClipDecoderError {
    enum class Kind { UnrecognisedFormat, InputError, DecodeError, LimitError, ResetRequired, NoTracks };
    Kind kind = Kind::UnrecognisedFormat;
    std::string text;  // for the input, decode and limit errors
};
std::string diagnostic(const ClipDecoderError& error);

// Over the embedded clip.
runtime::Result<ClipDecoder, ClipDecoderError> open_clip_decoder();

// Over any bytes that outlive the decoder (the embedded clip, test fixtures).
runtime::Result<ClipDecoder, ClipDecoderError> open_decoder(std::span<const uint8_t> data);

}  // namespace audio
