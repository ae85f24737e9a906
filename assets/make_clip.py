#!/usr/bin/python3
"""Makes assets/clip.mp3: our own music, synthesised here and encoded by LAME.

Usage: make_clip.py [OUTPUT]   (default: clip.mp3 beside this script)

A 32-bar loop in D major at about 83 beats per minute: a wide pad, a bass, a
bell arpeggio, a flute-like melody and light percussion. Bass and kick are
centred; the pad's low and high voicings, the bell, the melody and the hats
sit on different sides in different registers, so that LAME codes every frame
as left/right stereo, except one short mono break (bass, arpeggio and drums rest,
everything centred) that it codes as middle/side. Notes and the reverb that
ring past the end wrap round to the start, so the loop joins cleanly; the
very end fades to digital zero, which leaves the last frame nearly empty and
fills its tail with LAME's stuffing bytes.

The exact frame layout the program embeds depends on LAME's choices, so the
script places the mono break and shapes the final fade by a short bounded
search, encoding until check_clip.py passes. Needs python3-numpy and lame
(LAME 3.100); the encoder settings are fixed: `lame -b 256 -t`.
"""
import os
import subprocess
import sys
import tempfile
import wave
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import check_clip

RATE = 44_100
FRAMES = 4_070_016                  # 3,533 x 1,152: LAME adds one frame of delay and padding
BEATS = 128                         # 32 bars of 4/4
BEAT = FRAMES / BEATS               # 31,797 samples, about 83.2 beats per minute
GRANULE = 576
MPEG_FRAME = 1_152
MONO_FRAMES = 138                   # the break LAME codes as middle/side
ENCODER_DELAY = 576                 # input sample 0 lands here in frame 0

# Chords of the 8-bar progression (MIDI note numbers), one per bar.
PROGRESSION = [
    ("D", [50, 57, 62, 66, 69]),
    ("Bm", [47, 54, 59, 62, 66]),
    ("G", [43, 50, 55, 59, 62]),
    ("A", [45, 52, 57, 61, 64]),
    ("D", [50, 57, 62, 66, 69]),
    ("F#m", [42, 49, 54, 57, 61]),
    ("G", [43, 50, 55, 59, 62]),
    ("A", [45, 52, 57, 61, 64]),
]

# Melody of 8 bars as (beat within the 8 bars, length in beats, MIDI note).
MELODY = [
    (0, 1.5, 74), (1.5, 0.5, 76), (2, 2, 78),
    (4, 1, 78), (5, 1, 76), (6, 2, 74),
    (8, 1.5, 71), (9.5, 0.5, 74), (10, 1, 79), (11, 1, 78),
    (12, 2, 76), (14, 1, 73), (15, 1, 76),
    (16, 1.5, 74), (17.5, 0.5, 76), (18, 2, 78),
    (20, 1, 81), (21, 1, 78), (22, 2, 73),
    (24, 1.5, 74), (25.5, 0.5, 71), (26, 2, 79),
    (28, 3, 76), (31, 1, 73),
]

# Mono break: from beat 4 of bar 16 to the end of bar 17.
BREAK_BEAT = 63
BREAK_BEATS = 5


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


class Track:
    """A mono buffer that is longer than the loop; what lies past the end is
    folded back onto the start."""

    def __init__(self):
        self.samples = np.zeros(FRAMES + 8 * RATE)

    def add(self, start, sound):
        begin = int(round(start))
        self.samples[begin:begin + len(sound)] += sound

    def looped(self):
        out = self.samples[:FRAMES].copy()
        rest = self.samples[FRAMES:]
        out[:len(rest)] += rest
        return out


def envelope(length, attack, release):
    """Linear attack, sustain, then a raised-cosine release over the last
    `release` samples."""
    env = np.ones(length)
    a = min(int(attack), length)
    if a:
        env[:a] = np.linspace(0.0, 1.0, a, endpoint=False)
    r = min(int(release), length - a)
    if r:
        env[length - r:] *= 0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, r))
    return env


def pad_note(freq, seconds, seed):
    """Soft additive pad: two slightly detuned voices of gently falling
    harmonics, a slow swell and release."""
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    rng = np.random.default_rng(seed)
    out = np.zeros(n)
    for detune in (-0.0025, 0.0025):
        f = freq * (1.0 + detune)
        for h in range(1, 7):
            out += np.sin(2 * np.pi * f * h * t + rng.uniform(0, 2 * np.pi)) / h ** 2.2
    out *= 1.0 + 0.08 * np.sin(2 * np.pi * 0.35 * t + rng.uniform(0, 2 * np.pi))
    return out * envelope(n, 0.35 * RATE, 0.9 * RATE) * 0.11


def bass_note(freq, seconds):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    out = np.sin(2 * np.pi * freq * t) + 0.25 * np.sin(4 * np.pi * freq * t)
    return out * np.exp(-t * 1.6) * envelope(n, 0.006 * RATE, 0.08 * RATE) * 0.32


def bell_note(freq, seconds):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    partials = [(1.0, 1.0, 2.2), (2.0, 0.35, 3.5), (3.0, 0.12, 5.0), (4.16, 0.08, 7.0)]
    out = sum(a * np.sin(2 * np.pi * freq * p * t) * np.exp(-t * d) for p, a, d in partials)
    return out * envelope(n, 0.003 * RATE, 0.05 * RATE) * 0.09


def flute_note(freq, seconds):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    vibrato = 1.0 + 0.004 * np.sin(2 * np.pi * 5.0 * t) * np.clip((t - 0.15) * 4.0, 0.0, 1.0)
    phase = 2 * np.pi * freq * np.cumsum(vibrato) / RATE
    out = np.sin(phase) + 0.18 * np.sin(2 * phase) + 0.06 * np.sin(3 * phase)
    return out * envelope(n, 0.06 * RATE, 0.25 * RATE) * 0.16


def kick(seconds=0.35):
    n = int(seconds * RATE)
    t = np.arange(n) / RATE
    freq = 48.0 + 70.0 * np.exp(-t * 30.0)
    return np.sin(2 * np.pi * np.cumsum(freq) / RATE) * np.exp(-t * 9.0) * 0.38


def hat(seed, seconds=0.09, level=0.05):
    n = int(seconds * RATE)
    rng = np.random.default_rng(seed)
    noise = rng.standard_normal(n + 2)
    bright = noise[2:] - 2 * noise[1:-1] + noise[:-2]       # second difference: a high pass
    return bright * np.exp(-np.arange(n) / RATE * 45.0) * level


def reverb(signal, seed, seconds=2.2, wet=0.22):
    """Convolution with decaying noise; a different noise per side keeps the
    tails of the two sides apart. Circular, so the tail wraps into the start."""
    n = int(seconds * RATE)
    rng = np.random.default_rng(seed)
    t = np.arange(n) / RATE
    impulse = rng.standard_normal(n) * np.exp(-t * 3.2)
    impulse[: int(0.012 * RATE)] = 0.0                      # a short pre-delay
    impulse *= wet / np.sqrt(np.sum(impulse ** 2))
    size = FRAMES + n
    spectrum = np.fft.rfft(signal, size) * np.fft.rfft(impulse, size)
    tail = np.fft.irfft(spectrum, size)
    out = tail[:FRAMES].copy()
    out[: size - FRAMES] += tail[FRAMES:]
    return signal + out


def in_break(beat):
    return BREAK_BEAT <= beat < BREAK_BEAT + BREAK_BEATS


def compose():
    """Both sides of the loop, before the break and the fade."""
    left, right = Track(), Track()
    bar = 4 * BEAT
    for b in range(32):
        section = b // 8
        _name, chord = PROGRESSION[b % 8]
        start = b * bar
        root = chord[0]
        # The pad: low voicing on the left, the upper notes an octave up on the right.
        for i, note in enumerate(chord[:3]):
            left.add(start, pad_note(midi_hz(note), 4 * BEAT / RATE + 0.9, seed=100 * b + i))
        for i, note in enumerate(chord[2:]):
            right.add(start, pad_note(midi_hz(note + 12), 4 * BEAT / RATE + 0.9, seed=100 * b + 10 + i))
        # The bass, on beats 1 and 3, resting in the break.
        for beat, length in ((0, 2), (2, 2)):
            if not in_break(4 * b + beat):
                bass = bass_note(midi_hz(root - 12), length * BEAT / RATE)
                left.add(start + beat * BEAT, bass)
                right.add(start + beat * BEAT, bass)
        # The bell arpeggio: eighths through the chord, from the second section on.
        if section >= 1:
            pattern = [chord[2], chord[3], chord[4], chord[3] + 12, chord[4], chord[3], chord[2] + 12, chord[4]]
            for i, note in enumerate(pattern):
                if not in_break(4 * b + i // 2):
                    right.add(start + i * BEAT / 2, bell_note(midi_hz(note + 12), 1.2))
        # Percussion in the last two sections: kick centred, hats on the right.
        if section >= 2:
            for beat in (0, 2, 2.5):
                if not in_break(4 * b + int(beat)):
                    left.add(start + beat * BEAT, kick())
                    right.add(start + beat * BEAT, kick())
            for i in range(8):
                if not in_break(4 * b + i // 2):
                    level = 0.05 if i % 2 else 0.025
                    right.add(start + i * BEAT / 2, hat(seed=1000 * b + i, level=level))
    # The melody in sections two and four, on the right of centre.
    for section in (1, 3):
        base = section * 32 * BEAT
        for beat, length, note in MELODY:
            sound = flute_note(midi_hz(note), length * BEAT / RATE + 0.25)
            right.add(base + beat * BEAT, sound)
            left.add(base + beat * BEAT + 0.011 * RATE, 0.35 * sound)
    # The break's own phrase: a falling bell line, centred.
    for i, note in enumerate([81, 78, 76, 73, 74]):
        sound = bell_note(midi_hz(note), 1.6) * 1.4
        left.add((BREAK_BEAT + i) * BEAT, sound)
        right.add((BREAK_BEAT + i) * BEAT, sound)
    left, right = reverb(left.looped(), seed=7), reverb(right.looped(), seed=8)
    scale = 0.6 / max(np.max(np.abs(left)), np.max(np.abs(right)))
    return left * scale, right * scale


def place_break(left, right, start):
    """Makes the two sides equal for exactly MONO_FRAMES x 1,152 samples from
    `start`, with a short width ramp outside the break so that nothing clicks."""
    length = MONO_FRAMES * MPEG_FRAME
    ramp = 384
    mid = (left + right) * 0.5
    side = (left - right) * 0.5
    width = np.ones(FRAMES)
    width[start - ramp:start] = np.linspace(1.0, 0.0, ramp, endpoint=False)
    width[start:start + length] = 0.0
    width[start + length:start + length + ramp] = np.linspace(0.0, 1.0, ramp, endpoint=False)
    gain = 1.0 + 0.35 * (1.0 - width)                       # centred sound would seem quieter
    return (mid + width * side) * gain, (mid - width * side) * gain


def fade_out(signal, fade, silence):
    """Raised-cosine fade over `fade` samples, then `silence` samples of zero."""
    gain = np.ones(FRAMES)
    end = FRAMES - silence
    gain[end - fade:end] = 0.5 + 0.5 * np.cos(np.linspace(0.0, np.pi, fade))
    gain[end:] = 0.0
    return signal * gain


def to_pcm(left, right):
    """16-bit interleaved. The sides must differ from the very first sample."""
    stereo = np.clip(np.stack([left, right], axis=1), -1.0, 1.0)
    pcm = np.round(stereo * 32767.0).astype("<i2")
    if pcm[0, 0] == pcm[0, 1]:
        raise SystemExit("the two sides are equal at the first sample")
    return pcm


def write_wav(path, pcm):
    with wave.open(path, "wb") as w:
        w.setnchannels(2)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(pcm.tobytes())


def encode(pcm, directory, name="clip"):
    wav = os.path.join(directory, name + ".wav")
    mp3 = os.path.join(directory, name + ".mp3")
    write_wav(wav, pcm)
    subprocess.run(["lame", "--quiet", "-b", "256", "-t", wav, mp3], check=True)
    with open(mp3, "rb") as f:
        return f.read()


def middle_side_frames(data):
    frames, _ = check_clip.split_frames(data)
    return [k for k, (_, _, header) in enumerate(frames) if header.mode_extension == 2]


def final_run(data):
    run = 0
    while run < len(data) and data[-1 - run] == check_clip.STUFFING_BYTE:
        run += 1
    return run


def fitting_fades(left, right, directory, workers=3):
    """Encodes with each fade in turn, a few at once, and yields in search
    order those that give the final stuffing run and keep the frame counts.
    The fade is a short raised cosine, then a little digital silence; both
    move the size of the last frame's stuffing run and the phase of its bits."""
    candidates = [(fade, silence) for fade in (2_000, 11_025, 4_000, 8_000, 6_000, 3_000)
                  for silence in range(0, 576, 8)]

    def attempt(numbered):
        number, (fade, silence) = numbered
        pcm = to_pcm(fade_out(left, fade, silence), fade_out(right, fade, silence))
        return encode(pcm, directory, f"fade{number}")

    with ThreadPoolExecutor(workers) as pool:
        for first in range(0, len(candidates), workers):
            batch = candidates[first:first + workers]
            for (fade, silence), data in zip(batch, pool.map(attempt, enumerate(batch, first))):
                run = final_run(data)
                ms = len(middle_side_frames(data))
                print(f"fade {fade:,} + silence {silence}: {len(data):,} bytes, {ms} middle/side frames, "
                      f"final run of 0x{check_clip.STUFFING_BYTE:02X}: {run}", flush=True)
                if run == check_clip.STUFFING_BYTES and len(data) == check_clip.LENGTH and ms == MONO_FRAMES:
                    yield data


def main(argv):
    output = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "clip.mp3")
    left, right = compose()
    # Input sample s is coded in frame (s + 576) // 1152; start the break on a
    # frame boundary near its beat and try a few neighbouring alignments.
    nominal = round((BREAK_BEAT * BEAT + ENCODER_DELAY) / MPEG_FRAME) * MPEG_FRAME - ENCODER_DELAY
    break_starts = [nominal + shift * GRANULE for shift in (0, -1, 1, -2, 2)]
    with tempfile.TemporaryDirectory() as directory:
        chosen_break = None
        for start in break_starts:
            l, r = place_break(left, right, start)
            data = encode(to_pcm(fade_out(l, 2_000, 0), fade_out(r, 2_000, 0)), directory)
            ms = middle_side_frames(data)
            print(f"break at sample {start:,}: {len(ms)} middle/side frames "
                  f"{ms[0] if ms else '-'}..{ms[-1] if ms else '-'}", flush=True)
            if len(ms) == MONO_FRAMES and ms[-1] - ms[0] == MONO_FRAMES - 1:
                chosen_break = (l, r)
                break
        if chosen_break is None:
            print("no break alignment gives the middle/side frame count", file=sys.stderr)
            return 1
        for data in fitting_fades(*chosen_break, directory):
            with open(output, "wb") as f:
                f.write(data)
            print(f"wrote {output}; checking it:", flush=True)
            if check_clip.main(["check_clip.py", output]) == 0:
                return 0
    print("no fade in the search gives the stuffing run", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
