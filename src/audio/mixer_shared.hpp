#pragma once
// The half of the mixer that other threads reach, and the one way in:
// add_source through a non-owning MixerHandle.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

#include "runtime/result.hpp"
#include "src/audio/source.hpp"

namespace audio {

class MixerShared {
public:
    MixerShared(uint16_t channels, uint32_t sample_rate)
        : channels_(channels), sample_rate_(sample_rate) {}

    uint16_t channels() const { return channels_; }
    uint32_t sample_rate() const { return sample_rate_; }

    // Boxes `source` under the mutex, appends it to the pending list and
    // raises the pending flag once the mutex is let go.
    template <class S>
    void append(S&& source) {
        {
            std::lock_guard guard(pending_lock_);
            pending_.push_back(std::make_unique<std::decay_t<S>>(std::forward<S>(source)));
        }
        pending_flag_.store(true, std::memory_order_seq_cst);
    }

    // The worker's side: the mixer looks at the flag before every sample and
    // takes the lock only when it is set.
    std::atomic<bool>& pending_flag() { return pending_flag_; }
    std::mutex& pending_lock() { return pending_lock_; }
    std::vector<std::unique_ptr<Source>>& pending() { return pending_; }

private:
    std::mutex pending_lock_;
    std::vector<std::unique_ptr<Source>> pending_;
    const uint16_t channels_;
    const uint32_t sample_rate_;
    std::atomic<bool> pending_flag_{false};
};

// Keeps nothing alive: reaching the mixer fails once the AudioOutput is gone.
using MixerHandle = std::weak_ptr<MixerShared>;

struct NoDeviceError {};
inline std::string diagnostic(const NoDeviceError&) {
    return "NoDevice: the requested audio output device is no longer available";
}

// Calls `make_source(channels, sample_rate)` with the mixer's own values, on
// the calling thread and with no lock held, and queues what it makes.
template <class MakeSource>
runtime::Result<runtime::Ok, NoDeviceError> add_source(const MixerHandle& handle,
                                                       MakeSource&& make_source) {
    std::shared_ptr<MixerShared> shared = handle.lock();
    if (!shared) return runtime::Failure{NoDeviceError{}};
    shared->append(make_source(shared->channels(), shared->sample_rate()));
    return runtime::Ok{};
}

}  // namespace audio
