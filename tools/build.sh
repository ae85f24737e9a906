#!/usr/bin/env bash
# tools/build.sh VARIANT: configures and builds build/VARIANT, where VARIANT is
# plain, asan (AddressSanitizer with UndefinedBehaviorSanitizer), tsan, or
# release (CMake's Release build type, -O3). Warnings are errors in every
# variant.
set -euo pipefail
cd "$(dirname "$0")/.."
variant=${1:-plain}
build_type=RelWithDebInfo
case "$variant" in
  plain) sanitize="" ;;
  asan) sanitize=address ;;
  tsan) sanitize=thread ;;
  release) sanitize="" build_type=Release ;;
  *) echo "unknown variant: $variant" >&2; exit 2 ;;
esac
cmake -S . -B "build/$variant" -G Ninja -DCMAKE_BUILD_TYPE="$build_type" -DSANITIZE="$sanitize" \
  -DNITWITZER_WERROR=ON >/dev/null
cmake --build "build/$variant"
