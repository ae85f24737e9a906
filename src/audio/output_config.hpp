#pragma once
// One concrete stream configuration, and the bytes one sample of each
// encoding takes on the device.
#include <cstddef>
#include <cstdint>

#include "src/audio/sample_type.hpp"

namespace audio {

struct OutputConfig {
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    SampleType sample_type = SampleType::F32;
    friend bool operator==(const OutputConfig&, const OutputConfig&) = default;
};

constexpr size_t sample_size(SampleType type) {
    switch (type) {
        case SampleType::I8:
        case SampleType::U8: return 1;
        case SampleType::I16:
        case SampleType::U16: return 2;
        case SampleType::I32:
        case SampleType::U32:
        case SampleType::F32: return 4;
        case SampleType::F64:
        case SampleType::I64:
        case SampleType::U64: return 8;
    }
    return 0;
}

}  // namespace audio
