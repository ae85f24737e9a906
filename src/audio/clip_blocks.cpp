#include "src/audio/clip_blocks.hpp"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace audio {
namespace {

// Sample frames per block of the libsndfile kinds.
constexpr size_t SNDFILE_BLOCK_FRAMES = 1024;

}  // namespace

// Eight samples at a time where SSE2 is there: maxps and minps give their
// second operand for NaN, as the scalar form does, and cvttps2dq truncates.
void block_to_16_bit(std::span<const float> in, std::span<int16_t> out) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128 low = _mm_set1_ps(-1.0f);
    const __m128 high = _mm_set1_ps(1.0f);
    const __m128 scale = _mm_set1_ps(32768.0f);
    const __m128 top = _mm_set1_ps(32767.0f);
    const auto convert = [&](const float* from) {
        __m128 s = _mm_min_ps(_mm_max_ps(_mm_loadu_ps(from), low), high);
        return _mm_cvttps_epi32(_mm_min_ps(_mm_mul_ps(s, scale), top));
    };
    for (; i + 8 <= in.size(); i += 8) {
        const __m128i packed = _mm_packs_epi32(convert(in.data() + i), convert(in.data() + i + 4));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i), packed);
    }
#endif
    for (; i < in.size(); ++i) out[i] = sample_to_16_bit(in[i]);
}

MpegAudioBlocks::MpegAudioBlocks(codec::MpegAudioStream stream) : stream_(std::move(stream)) {
    block_.reserve(stream_.max_block_samples());
}

runtime::Result<std::unique_ptr<MpegAudioBlocks>, ClipDecoderError> MpegAudioBlocks::create(
    codec::MpegAudioStream stream) {
    auto blocks = std::make_unique<MpegAudioBlocks>(std::move(stream));
    for (int failures = 0;;) {
        const codec::MpegBlock block = blocks->stream_.next_block();
        switch (block.status) {
            case codec::MpegBlock::Status::End:
                return blocks;
            case codec::MpegBlock::Status::Decoded:
                blocks->keep(block.samples);
                return blocks;
            case codec::MpegBlock::Status::Failed:
                if (++failures == MAX_FAILED_FRAMES)
                    return runtime::Failure{
                        ClipDecoderError{ClipDecoderError::Kind::DecodeError, std::string(block.message)}};
                break;
        }
    }
}

// Three failing frames are skipped; the fourth in a row ends the samples, as
// does the end of the data. The last block stays in place either way.
std::optional<int16_t> MpegAudioBlocks::next_block() {
    for (int attempt = 0; attempt < MAX_FAILED_FRAMES; ++attempt) {
        const codec::MpegBlock block = stream_.next_block();
        if (block.status == codec::MpegBlock::Status::End) return std::nullopt;
        if (block.status == codec::MpegBlock::Status::Failed) continue;
        keep(block.samples);
        if (block_.empty()) return std::nullopt;
        position_ = 1;
        return block_[0];
    }
    return std::nullopt;
}

void MpegAudioBlocks::keep(std::span<const float> samples) {
    block_.resize(samples.size());  // within the reserved room: no allocation
    block_to_16_bit(samples, block_);
    position_ = 0;
}

SndfileBlocks::SndfileBlocks(codec::SndfileReader reader)
    : reader_(std::move(reader)), block_(SNDFILE_BLOCK_FRAMES * reader_.channel_count()) {
    block_length_ = reader_.read(block_);
}

std::optional<int16_t> SndfileBlocks::next_sample() {
    if (position_ == block_length_) {
        const size_t length = reader_.read(block_);
        if (length == 0) return std::nullopt;
        block_length_ = length;
        position_ = 0;
    }
    return block_[position_++];
}

std::optional<std::chrono::nanoseconds> SndfileBlocks::total_duration() const {
    const auto frames = reader_.frame_count();
    if (!frames) return std::nullopt;
    const uint64_t rate = reader_.sample_rate();
    return std::chrono::seconds(*frames / rate) + std::chrono::nanoseconds(*frames % rate * 1'000'000'000ull / rate);
}

}  // namespace audio
