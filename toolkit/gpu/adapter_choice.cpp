/*
 * Picks the presentable adapter with the lowest rank for the power preference; on a tie the
 * earlier adapter is kept.
 */
#include "toolkit/gpu/adapter_choice.hpp"

namespace toolkit::gpu {
namespace {

// Lower ranks are better. With no preference, integrated, discrete and other all rank 0 and CPU
// ranks 3. Low power ranks integrated 0 and discrete 1; high performance ranks discrete 0 and
// integrated 1.
int rank(AdapterKind kind, PowerPreference preference) {
    switch (kind) {
    case AdapterKind::Integrated:
        return preference == PowerPreference::HighPerformance ? 1 : 0;
    case AdapterKind::Discrete:
        return preference == PowerPreference::LowPower ? 1 : 0;
    case AdapterKind::Other:
        return preference == PowerPreference::None ? 0 : 2;
    case AdapterKind::Cpu:
        return 3;
    }
    return 3;
}

}  // namespace

std::optional<size_t> choose_adapter(std::span<const AdapterDescription> adapters,
                                     PowerPreference preference) {
    std::optional<size_t> best;
    for (size_t i = 0; i < adapters.size(); ++i) {
        if (!adapters[i].can_present) continue;
        if (!best || rank(adapters[i].kind, preference) < rank(adapters[*best].kind, preference)) {
            best = i;
        }
    }
    return best;
}

}  // namespace toolkit::gpu
