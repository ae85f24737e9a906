#!/usr/bin/env python3
"""Checks that an MP3 file has exactly the stored format the program embeds.

Usage: check_clip.py FILE

Prints one line per property, "ok" or "FAIL" first, and exits with status 1
when any property fails (2 when the file cannot be read). Standard library
only, so the test command needs nothing beyond python3.
"""
import math
import sys

LENGTH = 2_954_135
FRAMES = 3_534
FIRST_BYTES = bytes([0xFF, 0xFB, 0xD0, 0x44])
BITRATE_INDEX = 13          # 256 kbit/s
SAMPLE_RATE_INDEX = 0       # 44,100 Hz
JOINT_STEREO = 1
MS_FRAMES = 138             # mode extension 2: middle/side only
LR_FRAMES = FRAMES - MS_FRAMES
SIDE_INFO_BYTES = 32        # MPEG-1, two channels
HEADER_BYTES = 4
RESERVOIR_REACH = 511
STUFFING_BYTES = 483
STUFFING_BYTE = 0xAA
SAMPLES_PER_FRAME = 1_152
LENGTH_IN_SAMPLES = 4_071_168


def ceil_45_49(k):
    return -((-45 * k) // 49)


def expected_offset(k):
    return 0 if k == 0 else 835 * k + ceil_45_49(k - 1)


def expected_padded(k):
    return k >= 1 and ceil_45_49(k) > ceil_45_49(k - 1)


class Header:
    def __init__(self, b):
        self.sync = (b[0] << 3) | (b[1] >> 5)
        self.version = (b[1] >> 3) & 3        # 3: MPEG-1
        self.layer = (b[1] >> 1) & 3          # 1: Layer III
        self.protection = b[1] & 1            # 1: no CRC
        self.bitrate_index = b[2] >> 4
        self.sample_rate_index = (b[2] >> 2) & 3
        self.padding = (b[2] >> 1) & 1
        self.private = b[2] & 1
        self.mode = b[3] >> 6
        self.mode_extension = (b[3] >> 4) & 3
        self.copyright = (b[3] >> 3) & 1
        self.original = (b[3] >> 2) & 1
        self.emphasis = b[3] & 3

    def is_mpeg1_layer3_sync(self):
        return self.sync == 0x7FF and self.version == 3 and self.layer == 1

    def frame_bytes(self):
        # MPEG-1 Layer III: 144 * bit rate / sample rate, plus the padding byte.
        bitrates = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
        rates = [44_100, 48_000, 32_000]
        if not 1 <= self.bitrate_index <= 14 or self.sample_rate_index > 2:
            return None
        return 144_000 * bitrates[self.bitrate_index] // rates[self.sample_rate_index] + self.padding


class BitReader:
    def __init__(self, data):
        self.data = data
        self.bit = 0

    def read(self, count):
        value = 0
        for _ in range(count):
            byte = self.data[self.bit >> 3]
            value = (value << 1) | ((byte >> (7 - (self.bit & 7))) & 1)
            self.bit += 1
        return value


class SideInfo:
    """MPEG-1 stereo side information: what the reservoir checks need."""

    def __init__(self, b):
        r = BitReader(b)
        self.main_data_begin = r.read(9)
        r.read(3)        # private bits
        r.read(8)        # scfsi, 4 bits per channel
        self.main_data_bits = 0
        for _granule in range(2):
            for _channel in range(2):
                self.main_data_bits += r.read(12)   # part2_3_length
                r.read(9 + 8 + 4)                   # big_values, global_gain, scalefac_compress
                r.read(1 + 22 + 3)                  # window switching and what it selects, flags


def split_frames(data):
    """Walks frame by frame from offset 0; stops at the first byte that does not
    begin an MPEG-1 Layer III frame or where a frame would run past the end."""
    frames = []
    offset = 0
    while offset + HEADER_BYTES <= len(data):
        header = Header(data[offset:offset + HEADER_BYTES])
        size = header.frame_bytes() if header.is_mpeg1_layer3_sync() else None
        if size is None or offset + size > len(data):
            break
        frames.append((offset, size, header))
        offset += size
    return frames, offset


class Checker:
    def __init__(self):
        self.failures = 0

    def report(self, passed, text):
        print(("ok    " if passed else "FAIL  ") + text)
        if not passed:
            self.failures += 1


def count_where(frames, predicate):
    return sum(1 for frame in frames if predicate(frame))


def first_frame_where(frames, predicate):
    for index, frame in enumerate(frames):
        if predicate(frame):
            return index
    return None


def describe_first_bad(frames, predicate):
    index = first_frame_where(frames, lambda f: not predicate(f))
    return "" if index is None else f" (first exception: frame {index:,})"


def check_headers(check, frames):
    def every(text, predicate):
        check.report(all(predicate(f) for f in frames), text + describe_first_bad(frames, predicate))

    every("version and layer: MPEG-1 Layer III in every frame",
          lambda f: f[2].is_mpeg1_layer3_sync())
    every("bit rate: index 13 (256 kbit/s) in every frame",
          lambda f: f[2].bitrate_index == BITRATE_INDEX)
    every("sample rate: index 0 (44,100 Hz) in every frame",
          lambda f: f[2].sample_rate_index == SAMPLE_RATE_INDEX)
    every("channel mode: joint stereo in every frame",
          lambda f: f[2].mode == JOINT_STEREO)
    lr = count_where(frames, lambda f: f[2].mode_extension == 0)
    ms = count_where(frames, lambda f: f[2].mode_extension == 2)
    other = len(frames) - lr - ms
    check.report(lr == LR_FRAMES and ms == MS_FRAMES and other == 0,
                 f"mode extension: 0 in {lr:,} frames (want {LR_FRAMES:,}), "
                 f"2 in {ms:,} (want {MS_FRAMES}), other in {other}")
    every("protection: bit set (no CRC) in every frame",
          lambda f: f[2].protection == 1)
    every("private bit 0, copyright bit 0, original bit 1 in every frame",
          lambda f: (f[2].private, f[2].copyright, f[2].original) == (0, 0, 1))
    every("emphasis: none in every frame",
          lambda f: f[2].emphasis == 0)


def check_layout(check, data, frames):
    padded = count_where(frames, lambda f: f[1] == 836)
    unpadded = count_where(frames, lambda f: f[1] == 835)
    rule = lambda k: frames[k][2].padding == int(expected_padded(k))
    bad = [k for k in range(len(frames)) if not rule(k)]
    check.report(not bad and frames and frames[0][1] == 835 and padded == 3_245 and unpadded == 289,
                 f"padding: frame 0 unpadded ({frames[0][1] if frames else '-'} bytes); frame k >= 1 padded "
                 f"exactly when ceil(45k/49) > ceil(45(k-1)/49); {padded:,} of 836 bytes, "
                 f"{unpadded} of 835" + (f" (first exception: frame {bad[0]:,})" if bad else ""))
    bad = [k for k, f in enumerate(frames) if f[0] != expected_offset(k)]
    last_end = frames[-1][0] + frames[-1][1] if frames else 0
    check.report(not bad and last_end == len(data),
                 f"frame offsets: frame k begins at 835k + ceil(45(k-1)/49), "
                 f"frame {len(frames) - 1:,} ends at the last byte (offset {last_end - 1:,})"
                 + (f" (first exception: frame {bad[0]:,})" if bad else ""))


def main_data_extents(data, frames):
    """For each frame: (side info, start, end) of its main data, as offsets into
    the stream of all frames' main-data bytes in order, plus the offset in the
    file of each frame's first main-data byte."""
    extents = []
    area_starts = []
    stream_offset = 0
    for offset, size, _header in frames:
        side = SideInfo(data[offset + HEADER_BYTES:offset + HEADER_BYTES + SIDE_INFO_BYTES])
        start = stream_offset - side.main_data_begin
        extents.append((side, start, start * 8 + side.main_data_bits))
        area_starts.append(offset + HEADER_BYTES + SIDE_INFO_BYTES)
        stream_offset += size - HEADER_BYTES - SIDE_INFO_BYTES
    return extents, area_starts, stream_offset


def check_reservoir(check, data, frames):
    extents, area_starts, _ = main_data_extents(data, frames)
    first = extents[0][0].main_data_begin
    check.report(first == 0, f"bit reservoir: frame 0 main_data_begin {first} (want 0)")
    reach = max(side.main_data_begin for side, _, _ in extents)
    # Each frame's main data starts no earlier than the first main-data byte,
    # ends within its own frame, and leaves the next frame's main data untouched.
    stream_ends = []
    total = 0
    for offset, size, _ in frames:
        total += size - HEADER_BYTES - SIDE_INFO_BYTES
        stream_ends.append(total)
    bad = None
    for k, (_side, start, end_bit) in enumerate(extents):
        next_start = extents[k + 1][1] if k + 1 < len(extents) else stream_ends[-1]
        if start < 0 or end_bit > stream_ends[k] * 8 or end_bit > next_start * 8:
            bad = k
            break
    check.report(reach <= RESERVOIR_REACH and bad is None,
                 f"bit reservoir: later frames reach back at most {reach} bytes (limit {RESERVOIR_REACH}); "
                 f"every frame's main data lies in bytes already sent and ends before the next frame's"
                 + ("" if bad is None else f" (first exception: frame {bad:,})"))
    return extents, area_starts


def check_tags(check, data, frames):
    def tag_at_side_info_end(k):
        offset = frames[k][0]
        return data[offset + HEADER_BYTES + SIDE_INFO_BYTES:offset + HEADER_BYTES + SIDE_INFO_BYTES + 4] \
            in (b"Xing", b"Info") or data[offset + 36:offset + 40] == b"VBRI"
    tagged = [k for k in range(len(frames)) if tag_at_side_info_end(k)]
    check.report(not tagged,
                 "header frames: no \"Xing\" or \"Info\" after the side information and no \"VBRI\" "
                 "at frame offset 36, in any frame" + (f" (found in frame {tagged[0]:,})" if tagged else ""))
    check.report(data[:3] != b"ID3", "tags: no ID3v2 tag at the start")
    check.report(len(data) < 128 or data[-128:-125] != b"TAG", "tags: no ID3v1 tag (\"TAG\" 128 bytes from the end)")
    ape = data[-32:-24] == b"APETAGEX" or (len(data) >= 160 and data[-160:-152] == b"APETAGEX")
    check.report(not ape, "tags: no APE tag footer (\"APETAGEX\" 32 bytes from the end, or before an ID3v1 tag)")


def check_stuffing(check, data, frames, extents, area_starts):
    """Stuffing of the last frame: the last frame's main data (from its
    main_data_begin, part2_3_length bits in all) ends at least 483 bytes before
    the end of the file, so that the final 483 bytes lie wholly in that frame's
    own ancillary data; all 483 are 0xAA, and the byte before them is not, so
    the run is exactly 483 long."""
    k = len(frames) - 1
    run = 0
    while run < len(data) and data[len(data) - 1 - run] == STUFFING_BYTE:
        run += 1
    text = (f"ancillary data: a run of {run} bytes of 0x{STUFFING_BYTE:02X} ends the file "
            f"(want exactly {STUFFING_BYTES}, the byte before it not 0x{STUFFING_BYTE:02X})")
    if frames[k][0] + frames[k][1] != len(data):
        check.report(False, text + "; the frames do not reach the last byte, so it is no frame's stuffing")
        return
    _side, _start, end_bit = extents[k]
    # The last frame's own main-data area is the tail of the main-data stream
    # and of the file, so a stream offset there maps straight to a file offset.
    stream_total = sum(size - HEADER_BYTES - SIDE_INFO_BYTES for _, size, _ in frames)
    end_byte = -(-end_bit // 8)              # first byte wholly after the main data
    end_in_file = len(data) - (stream_total - end_byte)
    ancillary = len(data) - max(end_in_file, area_starts[k])
    check.report(run == STUFFING_BYTES and ancillary >= STUFFING_BYTES,
                 text + f", inside the {ancillary} bytes of frame {k:,} after its main data "
                 f"(its own ancillary data: stuffing of frame {k:,})")


def main(argv):
    if len(argv) != 2:
        print("usage: check_clip.py FILE", file=sys.stderr)
        return 2
    try:
        with open(argv[1], "rb") as f:
            data = f.read()
    except OSError as error:
        print(f"cannot read {argv[1]}: {error}", file=sys.stderr)
        return 2
    check = Checker()
    check.report(len(data) == LENGTH, f"length: {len(data):,} bytes (want {LENGTH:,})")
    frames, end = split_frames(data)
    check.report(len(frames) == FRAMES and end == len(data),
                 f"content: {len(frames):,} frames back to back from offset 0 to offset {end:,} "
                 f"(want {FRAMES:,} frames ending at the last byte, {len(data):,})")
    check.report(data[:4] == FIRST_BYTES, f"first bytes: {data[:4].hex(' ').upper()} (want FF FB D0 44)")
    if not frames:
        check.report(False, "no MPEG-1 Layer III frame at offset 0: nothing further to check")
        return 1
    check_headers(check, frames)
    check_layout(check, data, frames)
    extents, area_starts = check_reservoir(check, data, frames)
    check_tags(check, data, frames)
    check_stuffing(check, data, frames, extents, area_starts)
    samples = len(frames) * SAMPLES_PER_FRAME
    check.report(samples == LENGTH_IN_SAMPLES,
                 f"length in samples: {len(frames):,} x {SAMPLES_PER_FRAME:,} = {samples:,} sample frames, "
                 f"{2 * samples:,} samples, {samples / 44_100:.3f} s (want {LENGTH_IN_SAMPLES:,})")
    print("all properties hold" if check.failures == 0 else f"{check.failures} properties fail")
    return 0 if check.failures == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
