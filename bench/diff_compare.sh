#!/usr/bin/env bash
# The differences benchmark (not part of the tests): runs diff_compare under
# the project's prefix in a virtual display, then times GNU diff on the same
# files (the median of five runs, output thrown away), as it runs by default
# and with --minimal, which gives a shortest script as the window does.
#   bench/diff_compare.sh [--runs N]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/env.sh"
exe="$KORVANE_BUILD/bin/diff_compare.exe"
[ -f "$exe" ] || "$root/scripts/build.sh"
source "$root/scripts/xvfb.sh"
unset DISPLAY
korvane_start_display
wine "$exe" "$@" </dev/null
korvane_stop_display
trap - EXIT

data="$KORVANE_BUILD/bench-data/diff"
gnu_ms() {   # median milliseconds of five runs of: diff ARGS...
  local samples=() start end
  for _ in 1 2 3 4 5; do
    start=$(date +%s%N)
    diff "$@" >/dev/null || true
    end=$(date +%s%N)
    samples+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${samples[@]}" | sort -n | sed -n 3p | awk '{ printf "%.1f", $1 / 1000 }'
}
echo "gnu_diff_version: $(diff --version | head -1)"
for pair in big unique_20000 vocabulary_20000; do
  files="${pair%_20000}"
  echo "gnu_diff_${pair}_ms: $(gnu_ms "$data/$files-left.txt" "$data/$files-right.txt")"
  echo "gnu_diff_minimal_${pair}_ms: $(gnu_ms --minimal "$data/$files-left.txt" "$data/$files-right.txt")"
  echo "gnu_diff_${pair}_lines: $(diff "$data/$files-left.txt" "$data/$files-right.txt" | grep -c '^[<>]' || true)"
  echo "gnu_diff_minimal_${pair}_lines: $(diff --minimal "$data/$files-left.txt" "$data/$files-right.txt" | grep -c '^[<>]' || true)"
done
