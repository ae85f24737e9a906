#pragma once
// What the card must receive for the embedded clip: its decoded samples,
// converted as the mixer source converts them, and the check that a
// recording is silence followed by that pass after pass.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "src/audio/clip_decoder.hpp"
#include "src/audio/endless_clip.hpp"
#include "tests/playback/interpolation.hpp"

namespace playback_test {

inline constexpr size_t CLIP_SAMPLES = 8'142'336;
inline constexpr size_t BLOCK_SAMPLES = 2'304;

// The clip decoded once to its end, by the program's own decoder.
inline std::vector<int16_t> decoded_clip() {
    auto decoder = audio::open_clip_decoder();
    std::vector<int16_t> samples;
    if (!decoder) return samples;
    samples.reserve(CLIP_SAMPLES);
    while (std::optional<int16_t> sample = decoder->next_sample()) samples.push_back(*sample);
    return samples;
}

// One pass as a 44,100 Hz stereo F32 stream receives it.
inline std::vector<float> pass_at_clip_rate(const std::vector<int16_t>& clip) {
    std::vector<float> out;
    out.reserve(clip.size());
    for (int16_t sample : clip) out.push_back(audio::to_float_sample(sample));
    return out;
}

// An I16 device sample: × 2^15, truncated toward zero, saturated; NaN is 0.
inline int16_t to_i16(float sample) {
    if (std::isnan(sample)) return 0;
    const float scaled = std::trunc(sample * 32'768.0f);
    if (scaled <= -32'768.0f) return -32'768;
    if (scaled >= 32'767.0f) return 32'767;
    return static_cast<int16_t>(scaled);
}

// One pass at another rate: every block a span of its own, interpolated.
inline std::vector<float> pass_at_rate(const std::vector<int16_t>& clip, uint32_t rate) {
    std::vector<float> out;
    std::vector<float> span;
    for (size_t start = 0; start < clip.size(); start += BLOCK_SAMPLES) {
        span.clear();
        for (size_t i = start; i < start + BLOCK_SAMPLES && i < clip.size(); ++i)
            span.push_back(audio::to_float_sample(clip[i]));
        std::vector<float> converted = interpolate_span(span, 2, 44'100, rate);
        out.insert(out.end(), converted.begin(), converted.end());
    }
    return out;
}

template <class T>
bool is_zero(T sample) {
    return sample == T{} && !std::signbit(static_cast<double>(sample));
}

template <class T>
bool same_bits(T a, T b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// A recording that is silence and then `pass` repeated: where the clip
// starts, or the first fault found.
struct LoopCheck {
    std::optional<size_t> start;  // the index of the clip's first sample
    std::string fault;            // empty when the recording holds up
};

template <class T>
LoopCheck check_loop(const std::vector<T>& recording, const std::vector<T>& pass, uint16_t channels) {
    LoopCheck check;
    size_t first_sound = 0;
    while (first_sound < recording.size() && is_zero(recording[first_sound])) ++first_sound;
    size_t first_in_pass = 0;
    while (first_in_pass < pass.size() && is_zero(pass[first_in_pass])) ++first_in_pass;
    if (first_sound == recording.size() || first_in_pass == pass.size() || first_sound < first_in_pass) {
        check.fault = "no clip in the recording";
        return check;
    }
    const size_t start = first_sound - first_in_pass;
    check.start = start;
    if (start % channels != 0) {
        check.fault = "clip starts inside a frame, at sample " + std::to_string(start);
        return check;
    }
    for (size_t i = start; i < recording.size(); ++i) {
        if (!same_bits(recording[i], pass[(i - start) % pass.size()])) {
            const size_t into = i - start;
            check.fault = "sample " + std::to_string(into % pass.size()) + " of pass " +
                          std::to_string(into / pass.size()) + " differs";
            return check;
        }
    }
    return check;
}

template <class T>
std::vector<T> samples_of(const std::vector<uint8_t>& bytes) {
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

}  // namespace playback_test
