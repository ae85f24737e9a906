#!/usr/bin/env python3
"""Makes the small streams the codec tests read, into fixtures/.

Encoded with LAME and SoX, then cut or spliced here: every damaged stream is
derived from l3_base.mp3, so the tests can compare against its decode.
Run from anywhere; needs lame and sox (run repeatably: the same bytes each time).
"""
import pathlib
import subprocess
import tempfile

HERE = pathlib.Path(__file__).resolve().parent
OUT = HERE / "fixtures"

# MPEG-1 Layer III bit rates in kbit/s by index.
LAYER3_RATES = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]


def run(*args):
    subprocess.run(args, check=True)


def frames(data):
    """Offsets and lengths of the back-to-back 44.1 kHz MPEG-1 Layer III frames."""
    out, at = [], 0
    while at + 4 <= len(data):
        assert data[at] == 0xFF and data[at + 1] & 0xFE == 0xFA, at
        length = 144 * LAYER3_RATES[data[at + 2] >> 4] * 1000 // 44100 + (data[at + 2] >> 1 & 1)
        out.append((at, length))
        at += length
    assert at == len(data)
    return out


def set_main_data_begin(data, frame, value):
    """Sets the 9-bit main_data_begin of a frame without CRC."""
    at = frame + 4
    data[at] = value >> 1
    data[at + 1] = (data[at + 1] & 0x7F) | (value & 1) << 7


def set_mono(data, frame):
    """Marks a stereo frame as mono: its length stays, its channel count changes."""
    data[frame + 3] |= 0xC0


def layer2_silence(count):
    """MPEG-1 Layer II, 128 kbit/s, 44.1 kHz, stereo, no CRC: all-zero frames are silent."""
    header = bytes([0xFF, 0xFD, 0x80, 0x04])
    return (header + bytes(144 * 128000 // 44100 - 4)) * count


def main():
    OUT.mkdir(exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        stereo = tmp / "stereo.wav"
        # Different tones per channel, so no frame is coded as one channel.
        run("sox", "-R", "-n", "-r", "44100", "-b", "16", "-c", "2", str(stereo),
            "synth", "0.5", "sine", "440", "sine", "660", "vol", "0.5")
        stereo_mono = tmp / "stereo_mono.wav"
        run("sox", "-R", str(stereo), "-c", "1", str(stereo_mono), "remix", "1")
        mono = tmp / "mono.wav"
        run("sox", "-R", "-n", "-r", "8000", "-b", "16", "-c", "1", str(mono), "synth", "0.05", "sine", "300")

        # Low bit rate: each frame carries under 70 bytes of main data, so a
        # main_data_begin of 511 reaches before the start for the first frames.
        lame = ["lame", "--quiet", "--resample", "44.1"]
        run(*lame, "-b", "32", "-t", str(stereo), str(OUT / "l3_base.mp3"))
        # Without -t LAME writes an Info (CBR) or Xing (VBR) header frame with
        # its encoder delay and padding.
        run(*lame, "-b", "128", str(stereo), str(OUT / "l3_info_frame.mp3"))
        run(*lame, "-V", "6", str(stereo), str(OUT / "l3_xing_frame.mp3"))
        # MPEG-2 frames hold 576 sample frames: the delay of 576 takes all of
        # the first audio frame.
        run("lame", "--quiet", "-m", "m", "-b", "64", "--resample", "22.05", str(stereo_mono),
            str(OUT / "l3_mpeg2_mono_info_frame.mp3"))

        run("sox", "-R", str(mono), str(OUT / "tone.wav"))
        run("sox", "-R", str(mono), str(OUT / "tone.flac"))
        run("sox", "-R", str(mono), "-C", "0", str(OUT / "tone.ogg"))

    base = (OUT / "l3_base.mp3").read_bytes()
    offsets = frames(base)

    (OUT / "l3_ends_in_first_frame.mp3").write_bytes(base[: offsets[0][1] // 2])
    last_at, last_length = offsets[-1]
    (OUT / "l3_last_frame_cut.mp3").write_bytes(base[: last_at + last_length // 2])

    for count in (3, 4):
        data = bytearray(base)
        for at, _ in offsets[:count]:
            set_main_data_begin(data, at, 511)
        (OUT / f"l3_bad_start_{count}.mp3").write_bytes(data)

    for count in (1, 4):
        data = bytearray(base)
        for at, _ in offsets[8 : 8 + count]:
            set_mono(data, at)
        (OUT / f"l3_bad_middle_{count}.mp3").write_bytes(data)

    (OUT / "l2_silence.mp2").write_bytes(layer2_silence(4))


if __name__ == "__main__":
    main()
