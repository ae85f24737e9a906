#pragma once
// MPEG audio frame headers (ISO/IEC 11172-3 and the lower sample rates of
// ISO/IEC 13818-3): validity, frame extent and side-information layout.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace codec {

enum class MpegVersion { Mpeg1, Mpeg2, Mpeg25 };

struct FrameHeader {
    MpegVersion version;
    int layer;  // 1, 2 or 3
    bool has_crc;
    uint32_t bit_rate;  // bit/s
    uint32_t sample_rate;  // Hz
    bool padded;
    bool mono;
    size_t frame_bytes;  // header included

    // Sample frames that one frame decodes to.
    size_t samples_per_frame() const;
    // Bytes of Layer III side information after the header and CRC.
    size_t side_info_bytes() const;
    // Offset of the Layer III main_data_begin field in the frame.
    size_t side_info_offset() const { return has_crc ? 6 : 4; }
};

// The header in the four bytes, when it has an 11-bit sync, a valid version,
// layer, bit-rate index (neither free format nor 15) and sample-rate index.
std::optional<FrameHeader> parse_frame_header(std::span<const uint8_t, 4> bytes);

// Whether two bytes are the frame sync marker of some version and layer.
inline bool is_sync_marker(uint8_t first, uint8_t second) {
    return first == 0xFF && (second & 0xE0) == 0xE0 && ((second >> 3) & 3) != 1 && ((second >> 1) & 3) != 0;
}

// The longest frame any valid header describes (MPEG-2.5 Layer II, 160 kbit/s, 8 kHz).
inline constexpr size_t MAX_FRAME_BYTES = 2881;

}  // namespace codec
