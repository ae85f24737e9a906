#pragma once
// The worker's half of the mixer: sums the active sources one sample at a
// time and takes pending sources in at frame boundaries only.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "src/audio/mixer_shared.hpp"
#include "src/audio/source.hpp"

namespace audio {

class Mixer {
public:
    explicit Mixer(std::shared_ptr<MixerShared> shared);

    // The sum of every active source's next sample, or none when no source
    // is active. Allocates nothing in steady state.
    std::optional<float> next_sample() {
        if (shared_->pending_flag().load(std::memory_order_seq_cst)) take_pending();
        ++samples_produced_;
        if (active_.empty()) return std::nullopt;
        return mix();
    }

    uint64_t samples_produced() const { return samples_produced_; }

private:
    using Sources = std::vector<std::unique_ptr<Source>>;

    void take_pending();
    // Sums one sample of every active source and drops those that ended.
    std::optional<float> mix();

    // The lists are swapped, never rebuilt: active with survivors, pending
    // with deferred.
    Sources active_;
    Sources deferred_;
    Sources survivors_;
    std::shared_ptr<MixerShared> shared_;
    uint64_t samples_produced_ = 0;
};

}  // namespace audio
