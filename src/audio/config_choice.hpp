#pragma once
// Which configuration a stream is built with: the preference order of the
// device's configuration ranges, the default pick and the fallback's
// candidates. Pure functions over listings.
#include <compare>
#include <optional>
#include <vector>

#include "src/audio/output_config.hpp"
#include "src/audio/output_device.hpp"

namespace audio {

// The rate a stream prefers whenever the device's range holds it.
inline constexpr uint32_t PREFERRED_RATE = 44'100;

// Stereo, then mono, then more channels; F32, then I16, then U16, the rest
// alike; a range holding 44,100 Hz; then the higher maximum rate.
std::strong_ordering compare_config_ranges(const OutputConfigRange& a, const OutputConfigRange& b);

// The most preferred range (the last listed among equals) at 44,100 Hz when
// it holds that rate, else at its maximum; none for an empty listing.
std::optional<OutputConfig> pick_default_config(const std::vector<OutputConfigRange>& ranges);

// The range at its maximum rate, at 44,100 Hz when strictly inside, then at
// its minimum rate.
std::vector<OutputConfig> candidate_configs(const OutputConfigRange& range);

// Every configuration the fallback tries, in order: the ranges from most to
// least preferred (listing order among equals), each with its candidates.
std::vector<OutputConfig> fallback_configs(std::vector<OutputConfigRange> ranges);

}  // namespace audio
