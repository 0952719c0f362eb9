#!/usr/bin/env bash
# Set-up, configure and build: everything a fresh Debian 12 machine needs.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
build="${KORVANE_BUILD:-$root/build}"
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-mingw.cmake" >/dev/null
fi
# The build's own status decides (after "|| true" PIPESTATUS would be true's).
status=0
cmake --build "$build" -j"$(nproc)" -- --no-print-directory 2>&1 | grep -v -E '^\[ *[0-9]+%\]|^-- ' || status=${PIPESTATUS[0]}
test "$status" -eq 0
"$root/scripts/prefix.sh"
