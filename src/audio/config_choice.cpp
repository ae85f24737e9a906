/*
 * Ranks a device's configuration ranges with one lexicographic comparison and uses it two ways.
 * The default pick sorts ascending and takes the last range. The fallback sorts descending and
 * expands each range into concrete configurations. at_rate fixes a range's channels and sample
 * type at one rate.
 */
#include "src/audio/config_choice.hpp"

#include <algorithm>

namespace audio {
namespace {

bool holds_preferred_rate(const OutputConfigRange& range) {
    return range.min_rate <= PREFERRED_RATE && PREFERRED_RATE <= range.max_rate;
}

OutputConfig at_rate(const OutputConfigRange& range, uint32_t rate) {
    return OutputConfig{range.channels, rate, range.sample_type};
}

}  // namespace

// The first criterion that differs decides. For example, a stereo I16 range beats a mono F32 range
// because channels come first. Of two ranges with 6 and 4 channels, neither stereo nor mono, the
// 6-channel one is greater.
std::strong_ordering compare_config_ranges(const OutputConfigRange& a, const OutputConfigRange& b) {
    // Yes/no criteria compare as bools: yes is greater.
    auto by = [](auto x, auto y) { return x <=> y; };
    if (auto c = by(a.channels == 2, b.channels == 2); c != 0) return c;
    if (auto c = by(a.channels == 1, b.channels == 1); c != 0) return c;
    if (auto c = by(a.channels, b.channels); c != 0) return c;
    if (auto c = by(a.sample_type == SampleType::F32, b.sample_type == SampleType::F32); c != 0) return c;
    if (auto c = by(a.sample_type == SampleType::I16, b.sample_type == SampleType::I16); c != 0) return c;
    if (auto c = by(a.sample_type == SampleType::U16, b.sample_type == SampleType::U16); c != 0) return c;
    // Take 48,000–96,000 and 8,000–48,000: only the second holds 44,100, so it wins despite its
    // lower maximum.
    if (auto c = by(holds_preferred_rate(a), holds_preferred_rate(b)); c != 0) return c;
    return by(a.max_rate, b.max_rate);
}

std::optional<OutputConfig> pick_default_config(const std::vector<OutputConfigRange>& ranges) {
    if (ranges.empty()) return std::nullopt;
    std::vector<OutputConfigRange> sorted = ranges;
    // stable_sort keeps listing order among equals, so the last listed of equal best ranges ends
    // up last.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        return compare_config_ranges(a, b) < 0;
    });
    const OutputConfigRange& best = sorted.back();
    // A best range of 48,000–96,000 does not hold 44,100, so it is used at 96,000.
    return at_rate(best, holds_preferred_rate(best) ? PREFERRED_RATE : best.max_rate);
}

std::vector<OutputConfig> candidate_configs(const OutputConfigRange& range) {
    std::vector<OutputConfig> candidates{at_rate(range, range.max_rate)};
    // The strict bounds leave 44,100 out when it is the minimum or maximum, which is already a
    // candidate. A range of 8,000–96,000 gives 96,000, 44,100, then 8,000.
    if (range.min_rate < PREFERRED_RATE && PREFERRED_RATE < range.max_rate) {
        candidates.push_back(at_rate(range, PREFERRED_RATE));
    }
    candidates.push_back(at_rate(range, range.min_rate));
    return candidates;
}

std::vector<OutputConfig> fallback_configs(std::vector<OutputConfigRange> ranges) {
    // Descending order; stability keeps listing order among equal ranges.
    std::stable_sort(ranges.begin(), ranges.end(), [](const auto& a, const auto& b) {
        return compare_config_ranges(a, b) > 0;
    });
    std::vector<OutputConfig> configs;
    for (const OutputConfigRange& range : ranges) {
        std::vector<OutputConfig> candidates = candidate_configs(range);
        configs.insert(configs.end(), candidates.begin(), candidates.end());
    }
    return configs;
}

}  // namespace audio
