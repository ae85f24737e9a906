#!/usr/bin/env bash
# tools/build.sh VARIANT: configures and builds build/VARIANT, where VARIANT is
# plain, asan (AddressSanitizer with UndefinedBehaviorSanitizer) or tsan.
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-plain}
case "$variant" in
  plain) sanitize="" ;;
  asan) sanitize=address ;;
  tsan) sanitize=thread ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE="$sanitize" >/dev/null
cmake --build "build/$variant"
