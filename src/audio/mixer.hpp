#pragma once
// The worker's half of the mixer: sums the active sources one sample at a
// time and takes pending sources in at frame boundaries only.
#include <cstdint>
#include <memory>
#include <vector>

#include "src/audio/mixer_shared.hpp"
#include "src/audio/source.hpp"

namespace audio {

class Mixer {
public:
    explicit Mixer(std::shared_ptr<MixerShared> shared);

    // Writes the sum of every active source's next sample into `sample`;
    // false when no source is active. Allocates nothing in steady state.
    bool next_sample(float& sample) {
        if (shared_->pending_flag().load(std::memory_order_seq_cst)) take_pending();
        ++samples_produced_;
        if (active_.empty()) return false;
        return mix(sample);
    }

    uint64_t samples_produced() const { return samples_produced_; }

private:
    using Sources = std::vector<std::unique_ptr<Source>>;

    void take_pending();
    // Sums one sample of every active source and drops those that ended.
    bool mix(float& sample) {
        float sum = 0.0f;
        bool ended = false;
        for (std::unique_ptr<Source>& source : active_) {
            float next = 0.0f;
            if (source->next_sample(next)) {
                sum += next;
            } else {
                source.reset();
                ended = true;
            }
        }
        if (ended) drop_ended();
        if (active_.empty()) return false;
        sample = sum;
        return true;
    }
    // Closes the gaps that ended sources left, keeping the order.
    void drop_ended();

    // Never rebuilt: ended sources leave active in place, and pending is
    // swapped with deferred.
    Sources active_;
    Sources deferred_;
    std::shared_ptr<MixerShared> shared_;
    uint64_t samples_produced_ = 0;
};

}  // namespace audio
