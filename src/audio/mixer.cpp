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
}

void Mixer::drop_ended() { std::erase(active_, nullptr); }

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
