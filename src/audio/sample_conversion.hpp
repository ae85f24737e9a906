#pragma once
// From the mixer's float samples to each device encoding, and the value a
// slot gets when the mixer yields nothing.
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "src/audio/sample_type.hpp"

namespace audio {

// s × 2^(bits − 1), truncated toward zero and saturated to the signed range;
// NaN gives 0. Computed in double, where the scaling of any float is exact.
template <class Signed>
Signed to_signed_sample(float s) {
    if (std::isnan(s)) return 0;
    constexpr double scale = -static_cast<double>(std::numeric_limits<Signed>::min());
    double scaled = std::trunc(static_cast<double>(s) * scale);
    if (scaled <= static_cast<double>(std::numeric_limits<Signed>::min())) {
        return std::numeric_limits<Signed>::min();
    }
    if (scaled >= static_cast<double>(std::numeric_limits<Signed>::max())) {
        return std::numeric_limits<Signed>::max();
    }
    return static_cast<Signed>(scaled);
}

// The signed value offset by 2^(bits − 1).
template <class Unsigned>
Unsigned to_unsigned_sample(float s) {
    using Signed = std::make_signed_t<Unsigned>;
    constexpr Unsigned offset = Unsigned{1} << (std::numeric_limits<Unsigned>::digits - 1);
    return static_cast<Unsigned>(static_cast<Unsigned>(to_signed_sample<Signed>(s)) + offset);
}

// Per device encoding: the stored type, the conversion and the fill value.
// An unsigned encoding fills with its largest value halved and rounded down.
template <SampleType T>
struct Encoding;

template <class Value, Value (*Convert)(float), Value Fill>
struct EncodingOf {
    using Stored = Value;
    static Stored convert(float s) { return Convert(s); }
    static constexpr Stored fill = Fill;
};

inline float keep_float(float s) { return s; }
inline double widen_float(float s) { return static_cast<double>(s); }

template <>
struct Encoding<SampleType::I8> : EncodingOf<int8_t, to_signed_sample<int8_t>, 0> {};
template <>
struct Encoding<SampleType::U8> : EncodingOf<uint8_t, to_unsigned_sample<uint8_t>, 127> {};
template <>
struct Encoding<SampleType::I16> : EncodingOf<int16_t, to_signed_sample<int16_t>, 0> {};
template <>
struct Encoding<SampleType::U16> : EncodingOf<uint16_t, to_unsigned_sample<uint16_t>, 32'767> {};
template <>
struct Encoding<SampleType::I32> : EncodingOf<int32_t, to_signed_sample<int32_t>, 0> {};
template <>
struct Encoding<SampleType::U32>
    : EncodingOf<uint32_t, to_unsigned_sample<uint32_t>, 2'147'483'647u> {};
template <>
struct Encoding<SampleType::F32> : EncodingOf<float, keep_float, 0.0f> {};
template <>
struct Encoding<SampleType::F64> : EncodingOf<double, widen_float, 0.0> {};

}  // namespace audio
