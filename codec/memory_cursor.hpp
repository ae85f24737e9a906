#pragma once
// A seekable read-only cursor over bytes held in memory. The position is an
// unsigned 64-bit offset that may lie beyond the end; reads there give 0 bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/result.hpp"

namespace codec {

// A seek target that is negative or beyond the unsigned 64-bit range.
struct InvalidSeek {};

enum class SeekOrigin { Current, End };

class MemoryCursor {
public:
    explicit MemoryCursor(std::span<const uint8_t> data) : data_(data) {}

    // Copies as many bytes as `buffer` holds, but no more than are left after
    // the position, and advances the position by that count.
    size_t read(std::span<uint8_t> buffer);

    // One byte, or -1 at or beyond the end.
    int read_byte() {
        if (position_ >= data_.size()) return -1;
        return data_[position_++];
    }

    void seek_to(uint64_t offset) { position_ = offset; }
    // Counted from the position or from the end; a refused target leaves the
    // position unchanged.
    runtime::Result<uint64_t, InvalidSeek> seek(SeekOrigin origin, int64_t offset);

    uint64_t position() const { return position_; }
    uint64_t length() const { return data_.size(); }
    std::span<const uint8_t> data() const { return data_; }

private:
    std::span<const uint8_t> data_;
    uint64_t position_ = 0;
};

}  // namespace codec
