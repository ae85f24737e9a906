#include "codec/mpeg_frame_reader.hpp"

#include <cstring>
#include <string_view>

namespace codec {
namespace {

// Bytes that must follow the start of a marker before the data may end.
constexpr uint64_t MARKER_MIN_BYTES = 16;
constexpr size_t ID3_HEADER_BYTES = 10;
constexpr size_t VBRI_OFFSET = 36;

bool has_text(std::span<const uint8_t> bytes, size_t at, std::string_view text) {
    return at + text.size() <= bytes.size() && std::memcmp(bytes.data() + at, text.data(), text.size()) == 0;
}

uint32_t big_endian_32(std::span<const uint8_t> bytes, size_t at) {
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 | uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

// The whole size of an ID3v2 tag from its 10-byte header, or none when the
// header is not one.
std::optional<uint64_t> id3v2_tag_bytes(std::span<const uint8_t, ID3_HEADER_BYTES> header) {
    if (!has_text(header, 0, "ID3") || header[3] == 0xFF || header[4] == 0xFF) return std::nullopt;
    uint64_t size = 0;
    for (size_t i = 6; i < 10; ++i) {
        if (header[i] & 0x80) return std::nullopt;
        size = size << 7 | header[i];
    }
    const bool footer = header[3] >= 4 && (header[5] & 0x10);
    return ID3_HEADER_BYTES + size + (footer ? ID3_HEADER_BYTES : 0);
}

bool same_stream(const FrameHeader& a, const FrameHeader& b) {
    return a.version == b.version && a.layer == b.layer && a.sample_rate == b.sample_rate && a.mono == b.mono;
}

bool is_header_frame(const FrameHeader& header, std::span<const uint8_t> frame) {
    if (header.layer != 3) return false;
    const size_t xing = header.side_info_offset() + header.side_info_bytes();
    return has_text(frame, xing, "Xing") || has_text(frame, xing, "Info") || has_text(frame, VBRI_OFFSET, "VBRI");
}

}  // namespace

runtime::Result<MpegFrameReader, MpegOpenError> MpegFrameReader::open(MemoryCursor cursor) {
    MpegFrameReader reader(cursor);
    reader.cursor_.seek_to(0);
    const auto marker = reader.scan_for_marker();
    if (!marker) return runtime::Failure{marker.error()};
    reader.cursor_.seek_to(*marker);
    const auto first = reader.take_first_frame();
    if (!first) return runtime::Failure{first.error()};
    reader.track_.first = *first;
    return reader;
}

// Byte by byte for a frame sync marker or "ID3"; ID3v2 tags are passed over
// and the scan starts afresh after them.
runtime::Result<uint64_t, MpegOpenError> MpegFrameReader::scan_for_marker() {
    uint64_t scan_start = cursor_.position();
    uint32_t last = 0;  // the last three bytes read, oldest highest
    for (;;) {
        const int byte = cursor_.read_byte();
        if (byte < 0) return runtime::Failure{MpegOpenError::Unrecognised};
        last = (last << 8 | static_cast<uint32_t>(byte)) & 0xFFFFFF;
        const uint64_t end = cursor_.position();  // one past the byte just read
        const uint64_t read = end - scan_start;
        std::optional<uint64_t> marker;
        bool id3 = false;
        if (read >= 2 && is_sync_marker(static_cast<uint8_t>(last >> 8), static_cast<uint8_t>(last)) &&
            end - 2 - scan_start < MARKER_SCAN_LIMIT) {
            marker = end - 2;
        } else if (read >= 3 && last == 0x494433 && end - 3 - scan_start < MARKER_SCAN_LIMIT) {
            marker = end - 3;
            id3 = true;
        } else if (read >= MARKER_SCAN_LIMIT + 2) {
            return runtime::Failure{MpegOpenError::Unrecognised};
        }
        if (!marker) continue;
        if (cursor_.length() - *marker < MARKER_MIN_BYTES) return runtime::Failure{MpegOpenError::EndOfStream};
        if (!id3) return *marker;

        std::array<uint8_t, ID3_HEADER_BYTES> header{};
        cursor_.seek_to(*marker);
        cursor_.read(header);
        const auto tag_bytes = id3v2_tag_bytes(header);
        if (!tag_bytes) {
            cursor_.seek_to(end);
            continue;
        }
        cursor_.seek_to(*marker + *tag_bytes);
        scan_start = cursor_.position();
        last = 0;
    }
}

// The first frame counts when the next four bytes are the header of a frame
// of the same stream, or when fewer than four bytes follow it.
runtime::Result<FrameHeader, MpegOpenError> MpegFrameReader::take_first_frame() {
    for (;;) {
        const auto header = find_header();
        if (!header) return runtime::Failure{MpegOpenError::EndOfStream};
        const uint64_t start = cursor_.position() - 4;
        if (!read_frame_body(*header)) return runtime::Failure{MpegOpenError::EndOfStream};

        std::array<uint8_t, 4> next{};
        const size_t following = cursor_.read(next);
        cursor_.seek_to(start + header->frame_bytes);
        const auto next_header = parse_frame_header(next);
        if (following < next.size() || (next_header && same_stream(*header, *next_header))) {
            if (!read_header_frame(*header)) cursor_.seek_to(start);
            return *header;
        }
        cursor_.seek_to(start + 1);
    }
}

// A header frame is not played: its frame count, delay and padding are kept.
bool MpegFrameReader::read_header_frame(const FrameHeader& header) {
    const std::span<const uint8_t> frame(frame_.data(), header.frame_bytes);
    if (!is_header_frame(header, frame)) return false;
    if (has_text(frame, VBRI_OFFSET, "VBRI")) {
        if (VBRI_OFFSET + 18 <= frame.size()) track_.frame_count = big_endian_32(frame, VBRI_OFFSET + 14);
        return true;
    }
    size_t at = header.side_info_offset() + header.side_info_bytes() + 4;
    if (at + 4 > frame.size()) return true;
    const uint32_t flags = big_endian_32(frame, at);
    at += 4;
    if (flags & 1) {
        if (at + 4 > frame.size()) return true;
        track_.frame_count = big_endian_32(frame, at);
        at += 4;
    }
    if (flags & 2) at += 4;
    if (flags & 4) at += 100;
    if (flags & 8) at += 4;
    // The encoder's extension: a 9-byte version, then the delay and padding
    // as two 12-bit numbers at byte 21.
    if (at + 24 > frame.size()) return true;
    if (has_text(frame, at, "LAME") || has_text(frame, at, "Lavf") || has_text(frame, at, "Lavc")) {
        track_.encoder_delay = uint32_t{frame[at + 21]} << 4 | frame[at + 22] >> 4;
        track_.encoder_padding = uint32_t{frame[at + 22] & 0x0Fu} << 8 | frame[at + 23];
    }
    return true;
}

std::optional<MpegFrame> MpegFrameReader::next_frame() {
    while (!ended_) {
        const auto header = find_header();
        if (!header || !read_frame_body(*header)) break;
        const std::span<const uint8_t> bytes(frame_.data(), header->frame_bytes);
        if (is_header_frame(*header, bytes)) continue;
        return MpegFrame{*header, bytes, next_index_++};
    }
    ended_ = true;
    return std::nullopt;
}

// From the position on, the first four bytes that form a valid header; the
// cursor then stands after them and they are the start of the frame buffer.
std::optional<FrameHeader> MpegFrameReader::find_header() {
    std::array<uint8_t, 4> window{};
    if (cursor_.read(window) < window.size()) return std::nullopt;
    for (;;) {
        if (const auto header = parse_frame_header(window)) {
            std::memcpy(frame_.data(), window.data(), window.size());
            return header;
        }
        const int byte = cursor_.read_byte();
        if (byte < 0) return std::nullopt;
        std::memmove(window.data(), window.data() + 1, 3);
        window[3] = static_cast<uint8_t>(byte);
    }
}

bool MpegFrameReader::read_frame_body(const FrameHeader& header) {
    const std::span<uint8_t> body(frame_.data() + 4, header.frame_bytes - 4);
    return cursor_.read(body) == body.size();
}

}  // namespace codec
