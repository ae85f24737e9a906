#pragma once
// Reads an MPEG audio stream one frame at a time from a MemoryCursor: finds
// where the stream starts, takes the first frame strictly, reads a header
// frame's frame count, encoder delay and padding, and then gives each audio
// frame in turn. Every read is bounded by the frame buffer and the data.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "codec/memory_cursor.hpp"
#include "codec/mpeg_header.hpp"
#include "runtime/result.hpp"

namespace codec {

// The marker scan gives up when no marker begins within this many bytes.
inline constexpr uint64_t MARKER_SCAN_LIMIT = 1'048'576;

enum class MpegOpenError {
    Unrecognised,  // no marker, or the data ended during the scan
    EndOfStream,   // the data ended too early after a marker or inside the first frame
};

// What the stream's first frame and its header frame, if any, tell.
struct MpegTrack {
    FrameHeader first;  // version, layer, sample rate and channel mode of the stream
    std::optional<uint64_t> frame_count;  // from a header frame
    uint32_t encoder_delay = 0;   // sample frames to drop at the start
    uint32_t encoder_padding = 0; // sample frames to drop at the end (with a frame count)

    uint16_t channel_count() const { return first.mono ? 1 : 2; }
};

struct MpegFrame {
    FrameHeader header;
    std::span<const uint8_t> bytes;  // valid until the next frame is read
    uint64_t index;                  // audio frames before it, header frames not counted
};

class MpegFrameReader {
public:
    static runtime::Result<MpegFrameReader, MpegOpenError> open(MemoryCursor cursor);

    const MpegTrack& track() const { return track_; }

    // The next audio frame; none once the data ends, also inside a frame, and
    // at every call after that.
    std::optional<MpegFrame> next_frame();

private:
    explicit MpegFrameReader(MemoryCursor cursor) : cursor_(cursor) {}

    runtime::Result<uint64_t, MpegOpenError> scan_for_marker();
    runtime::Result<FrameHeader, MpegOpenError> take_first_frame();
    std::optional<FrameHeader> find_header();
    bool read_frame_body(const FrameHeader& header);
    bool read_header_frame(const FrameHeader& header);

    MemoryCursor cursor_;
    MpegTrack track_{};
    std::array<uint8_t, MAX_FRAME_BYTES> frame_{};
    uint64_t next_index_ = 0;
    bool ended_ = false;
};

}  // namespace codec
