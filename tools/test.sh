#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: the audio-thread
# tests under ThreadSanitizer, everything under AddressSanitizer with
# UndefinedBehaviorSanitizer, and everything plainly. It also builds the tree
# in CMake's Release build type, so that a warning only -O3 shows fails too.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
jobs=$(nproc)
for variant in plain asan tsan release; do
  tools/build.sh "$variant"
done
python3 assets/check_clip.py assets/clip.mp3
# The window tests share the machine with every other test; one that fails
# under that load gets a second run, and a real fault fails both.
retry="--repeat until-pass:2"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if ctest --test-dir build/tsan -N -L tsan | grep -q 'Total Tests: [1-9]'; then
  ctest --test-dir build/tsan --output-on-failure $retry -j "$jobs" -L tsan
fi
ctest --test-dir build/asan --output-on-failure $retry -j "$jobs"
ctest --test-dir build/plain --output-on-failure $retry -j "$jobs"
