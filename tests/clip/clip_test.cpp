/*
 * Checks the clip embedded in the program. Its array must match assets/clip.mp3 byte for byte,
 * with the expected length and first bytes. It must also lie wholly inside one memory mapping
 * whose permissions, read from /proc/self/maps, deny writing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "src/audio/clip.hpp"

namespace {

std::vector<std::uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // EXPECT rather than ASSERT: a missing file yields an empty vector, and the size check then
    // fails showing both lengths.
    EXPECT_TRUE(in) << "cannot open " << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedClip, HoldsTheClipFileByteForByte) {
    const auto file = read_file(NITWITZER_SOURCE_DIR "/assets/clip.mp3");
    ASSERT_EQ(file.size(), audio::CLIP_MP3_LENGTH);
    EXPECT_EQ(sizeof(audio::CLIP_MP3), std::size_t{2'954'135});
    const std::uint8_t first[] = {0xFF, 0xFB, 0xD0, 0x44};
    for (std::size_t i = 0; i < std::size(first); ++i) EXPECT_EQ(audio::CLIP_MP3[i], first[i]) << "byte " << i;
    std::size_t mismatches = 0;
    std::size_t first_mismatch = 0;
    for (std::size_t i = 0; i < file.size(); ++i) {
        // The post-increment test is true only on the first mismatch, so first_mismatch keeps the
        // earliest offset while every mismatch is counted.
        if (audio::CLIP_MP3[i] != file[i] && mismatches++ == 0) first_mismatch = i;
    }
    EXPECT_EQ(mismatches, 0u) << "first differing byte at offset " << first_mismatch;
}

// The clip is constant data: it must sit in a mapping the program cannot write.
TEST(EmbeddedClip, LiesInReadOnlyMemory) {
    const auto address = reinterpret_cast<std::uintptr_t>(audio::CLIP_MP3);
    std::ifstream maps("/proc/self/maps");
    std::string line;
    bool found = false;
    while (std::getline(maps, line)) {
        std::uintptr_t begin = 0;
        std::uintptr_t end = 0;
        char permissions[5] = {};
        if (std::sscanf(line.c_str(), "%lx-%lx %4s", &begin, &end, permissions) != 3) continue;
        if (address < begin || address >= end) continue;
        found = true;
        // The second permission character is w for a writable mapping and - otherwise.
        EXPECT_EQ(permissions[1], '-') << line;
        EXPECT_LE(address + audio::CLIP_MP3_LENGTH, end) << "the clip crosses into another mapping: " << line;
    }
    EXPECT_TRUE(found);
}

}  // namespace
