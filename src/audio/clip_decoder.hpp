#pragma once
// The decoder over the embedded clip: signed 16-bit interleaved samples, one
// decoded block at a time, the first block decoded at creation.
#include <bit>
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
    // The samples of the current block not given yet, which count as given
    // from now on: the caller takes them without a call per sample. A decoder
    // may offer none.
    virtual std::span<const int16_t> take_rest_of_block() { return {}; }
};

class ClipDecoder {
public:
    enum class Kind { Wav, Flac, Vorbis, MpegAudio };

    ClipDecoder(Kind kind, std::unique_ptr<BlockDecoder> blocks)
        : kind_(kind), blocks_(std::move(blocks)) {}

    Kind kind() const { return kind_; }
    std::optional<int16_t> next_sample() {
        if (next_ != end_) return given(*next_++);
        const auto sample = blocks_->next_sample();
        const auto rest = blocks_->take_rest_of_block();
        next_ = rest.data();
        end_ = rest.data() + rest.size();
        return sample;
    }
    std::optional<size_t> current_block_length() const { return blocks_->current_block_length(); }
    uint16_t channel_count() const { return blocks_->channel_count(); }
    uint32_t sample_rate() const { return blocks_->sample_rate(); }
    std::optional<std::chrono::nanoseconds> total_duration() const {
        return blocks_->total_duration();
    }

private:
    // An engaged optional made in one register: GCC otherwise builds it in
    // memory piece by piece and reads it back whole, a store-forwarding stall
    // on every sample. The layout (value, then the flag) is checked by the
    // decoder's tests, which compare every sample.
    static std::optional<int16_t> given(int16_t sample) {
        if constexpr (std::endian::native == std::endian::little && sizeof(std::optional<int16_t>) == 4) {
            return std::bit_cast<std::optional<int16_t>>(uint32_t{static_cast<uint16_t>(sample)} | uint32_t{1} << 16);
        } else {
            return sample;
        }
    }

    Kind kind_;
    std::unique_ptr<BlockDecoder> blocks_;
    // The rest of the current block, taken from the decoder, still to give.
    const int16_t* next_ = nullptr;
    const int16_t* end_ = nullptr;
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
