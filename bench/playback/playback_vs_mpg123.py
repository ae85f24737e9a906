#!/usr/bin/python3
"""Endless playback of the clip on the paced virtual card, against mpg123.

Runs nitwitzer and `mpg123 --loop -1` side by side, each on a virtual card of
its own (same settings, separate ALSA configuration), for the given number of
passes of the clip, then ends both with SIGTERM and compares their whole CPU
time and peak memory. Also runs nitwitzer with no audio device for the memory
baseline, and times the first clip sample reaching the card after the found
line. Prints the CPU ratio last.

    bench/playback/playback_vs_mpg123.py [BUILD_DIR] [--passes N]

BUILD_DIR defaults to build/plain (it needs the program and the virtual card
plugin of the tests). Three passes take about 4.7 minutes.
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import threading
import time

CLIP_SECONDS = 4_071_168 / 44_100
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "640x480x24", "-nolisten", "tcp"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as numbers:
        display = numbers.readline().strip()
    if not display:
        raise SystemExit("Xvfb did not start")
    return server, ":" + display


def write_config(path, plugin, record):
    """One paced virtual card that records into `record`, or no device at all."""
    with open(path, "w") as config:
        if record is None:
            config.write('pcm.null { type null hint.description "Discard all samples" }\n')
            return
        config.write(f'pcm_type.virtual_card {{ lib "{plugin}" }}\n')
        config.write('pcm.card0 {\n type virtual_card\n formats [ "FLOAT_LE" "S16_LE" ]\n'
                     ' access [ "RW_INTERLEAVED" ]\n channels 2\n rates 44100\n'
                     f' record "{record}"\n hint.description "Virtual card"\n}}\n')


class Drain(threading.Thread):
    """Reads a card's record as it is written; notes when the first non-zero
    byte arrives (the clip starts on its first sample, which is not silent)."""

    def __init__(self, fifo):
        super().__init__(daemon=True)
        self.fd = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        os.set_blocking(self.fd, True)
        self.first_sound = None
        self.bytes = 0

    def run(self):
        while True:
            chunk = os.read(self.fd, 1 << 16)
            if not chunk:
                if self.bytes:
                    return
                time.sleep(0.01)
                continue
            if self.first_sound is None and chunk.strip(b"\0"):
                self.first_sound = time.monotonic()
            self.bytes += len(chunk)


def wait_with_usage(process):
    _, status, usage = os.wait4(process.pid, 0)
    process.returncode = os.waitstatus_to_exitcode(status)
    return usage


def run(passes, build):
    build = os.path.abspath(build)
    program = os.path.join(build, "src", "nitwitzer")
    plugin = os.path.join(build, "tests", "rig", "libvirtual_card.so")
    clip = os.path.join(ROOT, "assets", "clip.mp3")
    for needed in (program, plugin, clip):
        if not os.path.exists(needed):
            raise SystemExit(f"missing {needed}")

    xvfb, display = start_xvfb()
    work = tempfile.mkdtemp(prefix="nitwitzer-bench-")
    try:
        env = dict(os.environ, DISPLAY=display)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("WAYLAND_SOCKET", None)

        configs = {}
        drains = {}
        for name in ("nitwitzer", "mpg123"):
            fifo = os.path.join(work, name + ".record")
            os.mkfifo(fifo)
            drains[name] = Drain(fifo)
            drains[name].start()
            configs[name] = os.path.join(work, name + ".conf")
            write_config(configs[name], plugin, fifo)

        ours = subprocess.Popen([program], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                env=dict(env, ALSA_CONFIG_PATH=configs["nitwitzer"]))
        found_line = ours.stdout.readline()
        found_at = time.monotonic()
        theirs_errors = open(os.path.join(work, "mpg123.err"), "w+")
        theirs = subprocess.Popen(["mpg123", "-q", "--loop", "-1", "-o", "alsa", "-a", "card0", clip],
                                  stdout=subprocess.DEVNULL, stderr=theirs_errors,
                                  env=dict(env, ALSA_CONFIG_PATH=configs["mpg123"]))
        time.sleep(passes * CLIP_SECONDS + 1.0)
        for process in (ours, theirs):
            os.kill(process.pid, signal.SIGTERM)
        ours_usage = wait_with_usage(ours)
        theirs_usage = wait_with_usage(theirs)
        theirs_errors.seek(0)
        theirs_report = theirs_errors.read().strip()
        ours.stdout.close()

        quiet = os.path.join(work, "quiet.conf")
        write_config(quiet, plugin, None)
        silent = subprocess.Popen([program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  env=dict(env, ALSA_CONFIG_PATH=quiet))
        time.sleep(5.0)
        os.kill(silent.pid, signal.SIGTERM)
        silent_usage = wait_with_usage(silent)
    finally:
        # Killed, not terminated: an idle X server may sleep on a SIGTERM for
        # its whole screen-saver timeout.
        xvfb.kill()
        xvfb.wait()

    def cpu(usage):
        return usage.ru_utime + usage.ru_stime

    print(f"found line: {found_line.decode().strip()!r}")
    print(f"exit status: nitwitzer {ours.returncode}, mpg123 {theirs.returncode}, "
          f"no device {silent.returncode}")
    if theirs_report:
        print(f"mpg123 said: {theirs_report}")
    seconds = passes * CLIP_SECONDS
    print(f"played: {passes} passes, {seconds:.1f} s; recorded nitwitzer "
          f"{drains['nitwitzer'].bytes / 2**20:.1f} MiB, mpg123 {drains['mpg123'].bytes / 2**20:.1f} MiB")
    first = drains["nitwitzer"].first_sound
    if first is None:
        print("first clip sample: never")
    else:
        print(f"first clip sample after the found line: {(first - found_at) * 1000:.0f} ms (target <= 150)")
    extra = (ours_usage.ru_maxrss - silent_usage.ru_maxrss) / 1024
    print(f"peak memory: nitwitzer {ours_usage.ru_maxrss / 1024:.1f} MB, no device "
          f"{silent_usage.ru_maxrss / 1024:.1f} MB, playing costs {extra:.1f} MB (target <= 24), "
          f"mpg123 {theirs_usage.ru_maxrss / 1024:.1f} MB")
    # Each wait for the card ends in a voluntary context switch: the rate at
    # which a player wakes sets most of its CPU time on a paced card.
    print(f"wake-ups per second: nitwitzer {ours_usage.ru_nvcsw / seconds:.1f}, "
          f"mpg123 {theirs_usage.ru_nvcsw / seconds:.1f}")
    print(f"CPU time: nitwitzer {cpu(ours_usage):.2f} s, mpg123 {cpu(theirs_usage):.2f} s")
    print(f"CPU ratio nitwitzer / mpg123: {cpu(ours_usage) / cpu(theirs_usage):.3f} (target <= 0.5)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build", nargs="?", default=os.path.join(ROOT, "build", "plain"))
    parser.add_argument("--passes", type=float, default=3)
    arguments = parser.parse_args()
    run(arguments.passes, arguments.build)


if __name__ == "__main__":
    sys.exit(main())
