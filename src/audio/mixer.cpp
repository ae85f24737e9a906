#include "src/audio/mixer.hpp"

#include <mutex>
#include <utility>

#include "runtime/fatal.hpp"

namespace audio {
namespace {

constexpr size_t ACTIVE_ROOM = 16;

}  // namespace

Mixer::Mixer(std::shared_ptr<MixerShared> shared) : shared_(std::move(shared)) {
    active_.reserve(ACTIVE_ROOM);
    survivors_.reserve(ACTIVE_ROOM);
}

std::optional<float> Mixer::mix() {
    float sum = 0.0f;
    for (std::unique_ptr<Source>& source : active_) {
        std::optional<float> sample = source->next_sample();
        if (!sample) continue;  // ended: dropped with active_.clear() below
        sum += *sample;
        survivors_.push_back(std::move(source));
    }
    active_.clear();
    std::swap(active_, survivors_);

    if (active_.empty()) return std::nullopt;
    return sum;
}

// A source joins only when the samples produced so far end on one of its
// frames; the others wait in pending for a later sample.
void Mixer::take_pending() {
    std::lock_guard guard(shared_->pending_lock());
    Sources& pending = shared_->pending();
    for (std::unique_ptr<Source>& source : pending) {
        uint16_t channels = source->channel_count();
        if (channels == 0) runtime::fatal("a source with 0 channels joined the mixer");
        if (samples_produced_ % channels == 0) {
            active_.push_back(std::move(source));
        } else {
            deferred_.push_back(std::move(source));
        }
    }
    pending.clear();
    std::swap(deferred_, pending);
    shared_->pending_flag().store(!pending.empty(), std::memory_order_seq_cst);
}

}  // namespace audio
