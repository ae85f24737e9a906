#pragma once
#include <cstdint>

namespace audio {

// A sample encoding. The first eight map to one ALSA format each; I64 and U64
// have none and never reach a device.
enum class SampleType : uint8_t { I8, U8, I16, U16, I32, U32, F32, F64, I64, U64 };

}  // namespace audio
