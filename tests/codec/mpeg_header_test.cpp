/*
 * Checks frame-header parsing on four-byte headers. Valid headers must give the layer, sample
 * rate, mono flag, frame length in bytes and samples per frame. Free format, reserved or
 * out-of-table fields and a broken sync must give no header.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "codec/mpeg_header.hpp"

namespace {

struct HeaderCase {
    const char* name;
    std::array<uint8_t, 4> bytes;
    bool valid;
    int layer;
    uint32_t sample_rate;
    bool mono;
    size_t frame_bytes;
    size_t samples_per_frame;
};

TEST(MpegHeader, ParsesValidHeadersAndTheirFrameExtent) {
    // An MPEG-1 Layer III frame is 144 * bit rate / sample rate bytes plus padding. 144 * 256,000
    // / 44,100 = 835.9, which truncates to 835, or 836 when padded.
    const HeaderCase cases[] = {
        {"MPEG-1 Layer III 256 kbit/s, unpadded", {0xFF, 0xFB, 0xD0, 0x44}, true, 3, 44'100, false, 835, 1152},
        {"MPEG-1 Layer III 256 kbit/s, padded", {0xFF, 0xFB, 0xD2, 0x44}, true, 3, 44'100, false, 836, 1152},
        {"MPEG-1 Layer III with CRC, mono, 48 kHz", {0xFF, 0xFA, 0x94, 0xC0}, true, 3, 48'000, true, 384, 1152},
        {"MPEG-2 Layer III 64 kbit/s 22.05 kHz", {0xFF, 0xF3, 0x80, 0x44}, true, 3, 22'050, false, 208, 576},
        {"MPEG-2.5 Layer III 8 kbit/s 8 kHz, padded", {0xFF, 0xE3, 0x1A, 0xC0}, true, 3, 8'000, true, 73, 576},
        {"MPEG-1 Layer II 128 kbit/s", {0xFF, 0xFD, 0x80, 0x04}, true, 2, 44'100, false, 417, 1152},
        {"MPEG-1 Layer I 448 kbit/s 32 kHz, padded", {0xFF, 0xFF, 0xEA, 0x00}, true, 1, 32'000, false, 676, 384},
        {"free format", {0xFF, 0xFB, 0x00, 0x44}, false, 0, 0, false, 0, 0},
        {"bit-rate index 15", {0xFF, 0xFB, 0xF0, 0x44}, false, 0, 0, false, 0, 0},
        {"sample-rate index 3", {0xFF, 0xFB, 0xDC, 0x44}, false, 0, 0, false, 0, 0},
        {"reserved version", {0xFF, 0xEB, 0xD0, 0x44}, false, 0, 0, false, 0, 0},
        {"reserved layer", {0xFF, 0xF9, 0xD0, 0x44}, false, 0, 0, false, 0, 0},
        {"12-bit sync missing a bit", {0xFF, 0xDB, 0xD0, 0x44}, false, 0, 0, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = codec::parse_frame_header(c.bytes);
        ASSERT_EQ(header.has_value(), c.valid);
        // Invalid cases stop after the has_value check, so their zero fields are never compared.
        if (!header) continue;
        EXPECT_EQ(header->layer, c.layer);
        EXPECT_EQ(header->sample_rate, c.sample_rate);
        EXPECT_EQ(header->mono, c.mono);
        EXPECT_EQ(header->frame_bytes, c.frame_bytes);
        EXPECT_EQ(header->samples_per_frame(), c.samples_per_frame);
    }
}

}  // namespace
