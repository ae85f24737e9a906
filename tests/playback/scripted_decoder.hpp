#pragma once
// A decoder over blocks given by the test. Like the clip's decoder it holds its
// first block at creation, decodes the next block when the previous one has
// been given out, and keeps reporting the last block's values after the end.
// It counts every sample it is asked for and records its own release.
// It needs at least one block; a clip without samples is one empty block.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/audio/clip_decoder.hpp"

namespace playback_test {

struct Block {
    Block(std::vector<int16_t> samples_, uint16_t channels_ = 2, uint32_t sample_rate_ = 44'100)
        : samples(std::move(samples_)), channels(channels_), sample_rate(sample_rate_),
          reported_length(samples.size()) {}
    // What current_block_length reports while this block is the last decoded.
    Block reporting(std::optional<size_t> length) && {
        reported_length = length;
        return std::move(*this);
    }

    std::vector<int16_t> samples;
    uint16_t channels;
    uint32_t sample_rate;
    std::optional<size_t> reported_length;
};

struct DecoderLog {
    size_t requests = 0;        // next_sample calls, answered or not
    size_t requests_after_end = 0;
    bool released = false;
};

class ScriptedDecoder final : public audio::BlockDecoder {
public:
    ScriptedDecoder(std::vector<Block> blocks, std::shared_ptr<DecoderLog> log)
        : blocks_(std::move(blocks)), log_(std::move(log)) {}
    ~ScriptedDecoder() override { log_->released = true; }

    std::optional<int16_t> next_sample() override {
        ++log_->requests;
        if (position_ == blocks_[block_].samples.size() && block_ + 1 < blocks_.size()) {
            ++block_;
            position_ = 0;
        }
        if (position_ == blocks_[block_].samples.size()) {
            ++log_->requests_after_end;
            return std::nullopt;
        }
        return blocks_[block_].samples[position_++];
    }
    std::optional<size_t> current_block_length() const override {
        return blocks_[block_].reported_length;
    }
    uint16_t channel_count() const override { return blocks_[block_].channels; }
    uint32_t sample_rate() const override { return blocks_[block_].sample_rate; }
    std::optional<std::chrono::nanoseconds> total_duration() const override { return std::nullopt; }

private:
    std::vector<Block> blocks_;
    size_t block_ = 0;
    size_t position_ = 0;
    std::shared_ptr<DecoderLog> log_;
};

inline audio::ClipDecoder scripted_decoder(std::vector<Block> blocks, std::shared_ptr<DecoderLog> log) {
    return audio::ClipDecoder(audio::ClipDecoder::Kind::MpegAudio,
                              std::make_unique<ScriptedDecoder>(std::move(blocks), std::move(log)));
}

// Samples first, first + 1, ... (wrapping within the 16-bit range).
inline std::vector<int16_t> counting(size_t count, int first) {
    std::vector<int16_t> samples(count);
    for (size_t i = 0; i < count; ++i) samples[i] = static_cast<int16_t>((first + static_cast<int>(i)) % 32'768);
    return samples;
}

}  // namespace playback_test
