#pragma once
// Test helpers: fixture bytes, and a whole-stream decode with libmpg123 in
// one go, to compare the block-by-block decoder against.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace testing_codec {

std::vector<uint8_t> fixture(const std::string& name);

// Every frame of a Layer III stream without tags or header frames, each
// converted to 16 bits.
std::vector<std::vector<int16_t>> reference_blocks(std::span<const uint8_t> stream, long sample_rate, int channels);

}  // namespace testing_codec
