/*
 * Parses a four-byte MPEG audio frame header by masking bit fields out of bytes 1 to 3 and
 * rejecting reserved codes. It then looks up the bit rate, scales the sample rate by version and
 * computes the frame length from both. The side-information helpers give the Layer III layout from
 * the parsed fields.
 */
#include "codec/mpeg_header.hpp"

#include <array>

namespace codec {
namespace {

// kbit/s by bit-rate index 1 to 14.
constexpr std::array<std::array<uint16_t, 15>, 3> MPEG1_RATES{{
    {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
}};
constexpr std::array<std::array<uint16_t, 15>, 2> LSF_RATES{{
    {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
}};
constexpr std::array<uint32_t, 3> MPEG1_SAMPLE_RATES{44'100, 48'000, 32'000};

}  // namespace

size_t FrameHeader::samples_per_frame() const {
    if (layer == 1) return 384;
    // Layer II gives 1152 in every version; only Layer III halves to 576 below MPEG-1.
    if (layer == 3 && version != MpegVersion::Mpeg1) return 576;
    return 1152;
}

size_t FrameHeader::side_info_bytes() const {
    if (version == MpegVersion::Mpeg1) return mono ? 17 : 32;
    return mono ? 9 : 17;
}

std::optional<FrameHeader> parse_frame_header(std::span<const uint8_t, 4> bytes) {
    if (bytes[0] != 0xFF || (bytes[1] & 0xE0) != 0xE0) return std::nullopt;
    const int version_bits = (bytes[1] >> 3) & 3;
    const int layer_bits = (bytes[1] >> 1) & 3;
    const int rate_index = bytes[2] >> 4;
    const int sample_rate_index = (bytes[2] >> 2) & 3;
    // Reserved version and layer codes, free format (index 0), index 15 and sample-rate index 3
    // are refused.
    if (version_bits == 1 || layer_bits == 0 || rate_index == 0 || rate_index == 15 || sample_rate_index == 3)
        return std::nullopt;

    FrameHeader header{};
    header.version = version_bits == 3 ? MpegVersion::Mpeg1 : version_bits == 2 ? MpegVersion::Mpeg2 : MpegVersion::Mpeg25;
    header.layer = 4 - layer_bits;
    header.has_crc = (bytes[1] & 1) == 0;
    const bool mpeg1 = header.version == MpegVersion::Mpeg1;
    const uint16_t kbits = mpeg1 ? MPEG1_RATES[header.layer - 1][rate_index]
                                 : LSF_RATES[header.layer == 1 ? 0 : 1][rate_index];
    header.bit_rate = kbits * 1000u;
    const int divisor = header.version == MpegVersion::Mpeg1 ? 1 : header.version == MpegVersion::Mpeg2 ? 2 : 4;
    // Index 0 gives 44100 Hz, 22050 Hz or 11025 Hz for the three versions.
    header.sample_rate = MPEG1_SAMPLE_RATES[sample_rate_index] / divisor;
    header.padded = (bytes[2] & 2) != 0;
    header.mono = (bytes[3] >> 6) == 3;

    const size_t padding = header.padded ? 1 : 0;
    if (header.layer == 1) {
        header.frame_bytes = (12 * header.bit_rate / header.sample_rate + padding) * 4;
    } else {
        const size_t per_bit = header.samples_per_frame() / 8;  // 144 or 72
        // At 128 kbit/s and 44100 Hz unpadded, 144 * 128000 / 44100 truncates to 417 bytes.
        header.frame_bytes = per_bit * header.bit_rate / header.sample_rate + padding;
    }
    return header;
}

}  // namespace codec
