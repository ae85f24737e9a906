/*
 * Checks the memory cursor over ten bytes. A read returns what is left, up to the buffer size, and
 * read_byte gives -1 at or past the end. Positions past the end, up to the largest 64-bit value,
 * are accepted. A relative seek either succeeds or is refused as a whole; a refused seek keeps the
 * old position, and targets below zero or beyond the unsigned range are refused.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

#include "codec/memory_cursor.hpp"

namespace {

using codec::MemoryCursor;
using codec::SeekOrigin;

const std::vector<uint8_t> TEN_BYTES{0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();

TEST(MemoryCursor, ReadsWhatIsLeftAndNothingAtOrAfterTheEnd) {
    MemoryCursor cursor(TEN_BYTES);
    std::array<uint8_t, 4> buffer{};
    EXPECT_EQ(cursor.read(buffer), 4u);
    EXPECT_EQ(buffer, (std::array<uint8_t, 4>{0, 1, 2, 3}));
    cursor.seek_to(8);
    EXPECT_EQ(cursor.read(buffer), 2u);
    EXPECT_EQ(buffer[0], 8);
    EXPECT_EQ(buffer[1], 9);
    EXPECT_EQ(cursor.position(), 10u);
    EXPECT_EQ(cursor.read(buffer), 0u);
    EXPECT_EQ(cursor.read_byte(), -1);
    // A position far past the end is kept as given and reads back as U64_MAX, while reads there
    // give nothing.
    cursor.seek_to(U64_MAX);
    EXPECT_EQ(cursor.read(buffer), 0u);
    EXPECT_EQ(cursor.read_byte(), -1);
    EXPECT_EQ(cursor.position(), U64_MAX);
    EXPECT_EQ(cursor.length(), 10u);
}

struct SeekCase {
    const char* name;
    uint64_t start;
    SeekOrigin origin;
    int64_t offset;
    bool refused;
    uint64_t target;  // when not refused
};

TEST(MemoryCursor, SeeksFromThePositionOrTheEndAndRefusesTargetsOutOfRange) {
    // "Up to the unsigned range" starts at U64_MAX - I64_MAX and adds I64_MAX, landing exactly on
    // U64_MAX. U64_MAX - 1 plus 2 would pass it and is refused.
    const SeekCase cases[] = {
        {"forward from the position", 3, SeekOrigin::Current, 4, false, 7},
        {"back from the position", 3, SeekOrigin::Current, -3, false, 0},
        {"below 0 from the position", 3, SeekOrigin::Current, -4, true, 0},
        {"back from the end", 0, SeekOrigin::End, -10, false, 0},
        {"beyond the end", 0, SeekOrigin::End, 5, false, 15},
        {"below 0 from the end", 0, SeekOrigin::End, -11, true, 0},
        {"most negative offset", 3, SeekOrigin::Current, I64_MIN, true, 0},
        {"up to the unsigned range", U64_MAX - I64_MAX, SeekOrigin::Current, I64_MAX, false, U64_MAX},
        {"beyond the unsigned range", U64_MAX - 1, SeekOrigin::Current, 2, true, 0},
        {"back from far beyond the end", U64_MAX, SeekOrigin::Current, -1, false, U64_MAX - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryCursor cursor(TEN_BYTES);
        cursor.seek_to(c.start);
        const auto moved = cursor.seek(c.origin, c.offset);
        EXPECT_EQ(moved.ok(), !c.refused);
        EXPECT_EQ(cursor.position(), c.refused ? c.start : c.target);
        if (moved) {
            EXPECT_EQ(*moved, c.target);
        }
    }
}

}  // namespace
