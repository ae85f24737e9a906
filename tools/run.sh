#!/usr/bin/env bash
# Installs what is missing, builds the program and runs it.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/setup.sh
tools/build.sh plain
exec build/plain/src/nitwitzer "$@"
