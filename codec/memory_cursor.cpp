/*
 * Reads and seeks over bytes held in memory. seek works out its target in unsigned 64-bit
 * arithmetic and refuses any target that would fall below zero or past the top of the range. It
 * assigns the position only after the target is accepted.
 */
#include "codec/memory_cursor.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace codec {

size_t MemoryCursor::read(std::span<uint8_t> buffer) {
    if (position_ >= data_.size()) return 0;
    const size_t count = std::min<uint64_t>(buffer.size(), data_.size() - position_);
    std::memcpy(buffer.data(), data_.data() + position_, count);
    position_ += count;
    return count;
}

runtime::Result<uint64_t, InvalidSeek> MemoryCursor::seek(SeekOrigin origin, int64_t offset) {
    const uint64_t base = origin == SeekOrigin::Current ? position_ : data_.size();
    uint64_t target = 0;
    if (offset >= 0) {
        if (static_cast<uint64_t>(offset) > std::numeric_limits<uint64_t>::max() - base)
            return runtime::Failure{InvalidSeek{}};
        target = base + static_cast<uint64_t>(offset);
    } else {
        // -(offset + 1) + 1 is the magnitude without overflowing at INT64_MIN.
        const uint64_t back = static_cast<uint64_t>(-(offset + 1)) + 1;
        // From position 10, an offset of -11 gives back 11 > 10, so the seek fails.
        if (back > base) return runtime::Failure{InvalidSeek{}};
        target = base - back;
    }
    position_ = target;
    return target;
}

}  // namespace codec
