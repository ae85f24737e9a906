#pragma once
// What the GPU layer may use and prefer, from UI_GPU_API and UI_GPU_POWER.
#include <cstdint>

namespace toolkit::gpu {

enum class PowerPreference : uint8_t { None, LowPower, HighPerformance };

struct AllowedApis {
    bool vulkan = true;
    bool gles = true;
    friend bool operator==(const AllowedApis&, const AllowedApis&) = default;
};

// `value` is UI_GPU_API's value, or null when unset (every API allowed).
// Comma separated, trimmed, case-insensitive: "vulkan" and "gles" allow
// those APIs; any other entry, the other systems' API names (metal, dx12,
// dx11, webgpu) included, allows nothing.
AllowedApis parse_allowed_apis(const char* value);

// Without anti-aliasing there is no geometry that needs a fast GPU, so the
// default asks for low power; multisampling asks for high performance.
PowerPreference default_power_preference(bool antialiasing);

// `value` is UI_GPU_POWER's value, or null: "low", "high" or "none",
// case-insensitive; anything else keeps `fallback`.
PowerPreference parse_power_preference(const char* value, PowerPreference fallback);

}  // namespace toolkit::gpu
