#!/usr/bin/env bash
# Installs what is missing, builds the benchmarks (build/bench) and runs the
# device search, decode, audio worker, playback render and window benchmarks,
# or only those named: bench/run.sh window_bench decode_bench. The benchmarks
# use the test rig, so the tests are built too.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNITWITZER_TESTS=ON -DNITWITZER_BENCH=ON \
  -DNITWITZER_WERROR=ON >/dev/null
cmake --build build/bench -j4
benches=("$@")
if ((${#benches[@]} == 0)); then
  benches=(device_search_bench decode_bench audio_worker_bench render_bench window_bench)
fi
for bench in "${benches[@]}"; do
  program=$(find build/bench/bench -type f -name "$bench" -perm -u+x | head -n 1)
  echo "== $bench"
  "$program"
done
