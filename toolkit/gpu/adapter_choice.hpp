#pragma once
// Which of the adapters an API lists the GPU layer takes.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "toolkit/gpu/gpu_options.hpp"

namespace toolkit::gpu {

enum class AdapterKind : uint8_t { Discrete, Integrated, Cpu, Other };

struct AdapterDescription {
    AdapterKind kind = AdapterKind::Other;
    bool can_present = false;  // has a queue that presents to the window's surface
};

// The index of the adapter to use, or none when no adapter can present.
// Low power ranks integrated, discrete, other, CPU; high performance ranks
// discrete, integrated, other, CPU; no preference takes the first hardware
// adapter and a CPU one only when there is none. Ties keep the listed order.
std::optional<size_t> choose_adapter(std::span<const AdapterDescription> adapters,
                                     PowerPreference preference);

}  // namespace toolkit::gpu
