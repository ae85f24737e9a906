#pragma once
// The mixer's source interface: a stream of interleaved 32-bit float samples.
//
// Along the audio path a sample or none passes as a bool and an out-parameter
// rather than as std::optional<float>: GCC returns that optional through
// memory, a store-forwarding stall on every call of the per-sample path.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace audio {

class Source {
public:
    virtual ~Source() = default;

    // Writes the next sample into `sample`; false once the source has ended.
    virtual bool next_sample(float& sample) = 0;
    virtual uint16_t channel_count() const = 0;
    virtual uint32_t sample_rate() const = 0;

    // Samples left in the current span, when the source has spans.
    virtual std::optional<size_t> current_span_length() const { return std::nullopt; }
    virtual std::optional<std::chrono::nanoseconds> total_duration() const { return std::nullopt; }
    // Whether the source can seek; none of ours can.
    virtual bool try_seek(std::chrono::nanoseconds) { return false; }

    // Lower bound and optional upper bound of the samples left.
    struct SizeHint {
        size_t lower = 0;
        std::optional<size_t> upper;
    };
    virtual SizeHint size_hint() const { return {}; }

    void skip(size_t count) {
        float ignored = 0.0f;
        for (size_t i = 0; i < count; ++i) next_sample(ignored);
    }
    std::optional<float> nth(size_t count) {
        skip(count);
        float sample = 0.0f;
        if (!next_sample(sample)) return std::nullopt;
        return sample;
    }
};

}  // namespace audio
