#pragma once
// Sources with known samples for the mixer and stream tests.
#include <cstdint>
#include <optional>
#include <vector>

#include "src/audio/source.hpp"

namespace audio::testing {

// The next sample of a source, the mixer or a converter (given its input), as
// an optional.
template <class Producer, class... Input>
std::optional<float> next_of(Producer& producer, Input&... input) {
    float sample = 0.0f;
    if (!producer.next_sample(sample, input...)) return std::nullopt;
    return sample;
}

// Plays its samples once, then ends.
class ListSource : public Source {
public:
    ListSource(std::vector<float> samples, uint16_t channels, uint32_t rate = 44'100)
        : samples_(std::move(samples)), channels_(channels), rate_(rate) {}

    bool next_sample(float& sample) override {
        if (next_ >= samples_.size()) return false;
        sample = samples_[next_++];
        return true;
    }
    uint16_t channel_count() const override { return channels_; }
    uint32_t sample_rate() const override { return rate_; }

private:
    std::vector<float> samples_;
    size_t next_ = 0;
    uint16_t channels_;
    uint32_t rate_;
};

}  // namespace audio::testing
