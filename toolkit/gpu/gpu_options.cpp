/*
 * Turns the GPU environment values into an allowed API set and a power preference, keeping
 * defaults for unset or unknown values.
 */
#include "toolkit/gpu/gpu_options.hpp"

#include "toolkit/env_list.hpp"

namespace toolkit::gpu {

AllowedApis parse_allowed_apis(const char* value) {
    if (value == nullptr) return {};
    // Once the variable is set, each API starts disallowed and only a matching entry enables it. A
    // repeated entry changes nothing, and a value with no matching entry allows neither API.
    AllowedApis allowed{.vulkan = false, .gles = false};
    for (const auto entry : split_env_list(value)) {
        if (equals_ignoring_case(entry, "vulkan")) allowed.vulkan = true;
        if (equals_ignoring_case(entry, "gles")) allowed.gles = true;
    }
    return allowed;
}

PowerPreference default_power_preference(bool antialiasing) {
    return antialiasing ? PowerPreference::HighPerformance : PowerPreference::LowPower;
}

PowerPreference parse_power_preference(const char* value, PowerPreference fallback) {
    if (value == nullptr) return fallback;
    const std::string_view text(value);
    if (equals_ignoring_case(text, "low")) return PowerPreference::LowPower;
    if (equals_ignoring_case(text, "high")) return PowerPreference::HighPerformance;
    if (equals_ignoring_case(text, "none")) return PowerPreference::None;
    return fallback;
}

}  // namespace toolkit::gpu
