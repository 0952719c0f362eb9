#!/usr/bin/env bash
# Runs the benchmarks behind the two tables of the heavy commands and prints
# both in markdown, each figure with its source:
#   1. Command | Window did not answer for | Progress | Cancel
#   2. Command | Now | Floor | Ratio
#
#   bench/command_tables.sh [--before] [--only LABEL,...] [--tables-from FOLDER]
#
# Without --before it measures this tree's build (build/, or KORVANE_BUILD):
# its server registered in its prefix, Korvane's way of each command.
# With --before it measures the earlier revision (KORVANE_BEFORE_REV,
# default 2d0fed4): a detached worktree of it (KORVANE_BEFORE_TREE, default
# ../before beside this tree) builds its server and vssdb in its own
# build/; this build's benchmark programs are copied beside them into
# build/current-benches/bin of that tree (so they make their databases with
# the old vssdb, in its bench-data) and run against the old sourcesafe.dll,
# registered in a copy of this build's prefix (this build's prefix is left as
# it is); the window tables take each bench's way of the old client.
#
# --only runs some of the runs (labels: get1500 get5839 get10000 add batch
# checkin floors start onefolder); --tables-from prints the tables again from the
# outputs of an earlier run, running nothing. The outputs and tables.md go
# to command-tables/DATE in the build measured. Nothing is asserted: a run
# that fails or is missing shows so in its rows.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

mode=after
only=""
from=""
while [ $# -gt 0 ]; do
  case "$1" in
    --before) mode=before ;;
    --only) only="${2:?--only needs labels}"; shift ;;
    --tables-from) from="${2:?--tables-from needs a folder}"; shift ;;
    *) echo "usage: bench/command_tables.sh [--before] [--only LABEL,...] [--tables-from FOLDER]" >&2; exit 2 ;;
  esac
  shift
done

if [ -n "$from" ]; then
  exec python3 "$root/bench/command_tables.py" "$from"
fi

build="${KORVANE_BUILD:-$root/build}"
if [ ! -f "$build/bin/vssdb.exe" ]; then
  "$root/scripts/build.sh"
fi
"$root/scripts/prefix.sh"
bin="$build/bin"
prefix="$build/wineprefix"
server_revision="$(git -C "$root" rev-parse --short=10 HEAD)"

if [ "$mode" = before ]; then
  before_rev="${KORVANE_BEFORE_REV:-2d0fed4}"
  before_tree="${KORVANE_BEFORE_TREE:-$(dirname "$root")/before}"
  want="$(git -C "$root" rev-parse "$before_rev^{commit}")"
  if [ ! -d "$before_tree" ]; then
    git -C "$root" worktree add --detach "$before_tree" "$before_rev" >/dev/null
  fi
  have="$(git -C "$before_tree" rev-parse HEAD)"
  if [ "$have" != "$want" ]; then
    echo "command_tables: $before_tree is at $have, not $before_rev" >&2
    exit 1
  fi
  if [ ! -f "$before_tree/build/CMakeCache.txt" ]; then
    cmake -S "$before_tree" -B "$before_tree/build" \
      -DCMAKE_TOOLCHAIN_FILE="$before_tree/cmake/toolchain-i686-mingw.cmake" >/dev/null
  fi
  echo "command_tables: building the server and vssdb of $before_rev in $before_tree/build" >&2
  cmake --build "$before_tree/build" -j"$(nproc)" --target sourcesafe vssdb -- --no-print-directory >/dev/null
  run="$before_tree/build/current-benches"
  mkdir -p "$run/bin"
  # This build's benchmarks, beside the old server and vssdb (the benches
  # run vssdb from their own folder and keep their data beside it).
  for source in "$root"/bench/*.cpp; do
    exe="$bin/$(basename "$source" .cpp).exe"
    if [ -f "$exe" ]; then cp -f "$exe" "$run/bin/"; fi
  done
  cp -f "$before_tree/build/bin/sourcesafe.dll" "$before_tree/build/bin/vssdb.exe" "$run/bin/"
  prefix="$run/wineprefix"
  if [ ! -f "$prefix/.korvane-ready" ]; then
    WINEPREFIX="$build/wineprefix" wineserver -w 2>/dev/null || true
    rm -rf "$prefix"
    cp -a "$build/wineprefix" "$prefix"
  fi
  bin="$run/bin"
  server_revision="$(git -C "$before_tree" rev-parse --short=10 HEAD)"
  out="$run/command-tables/$(date -u +%Y%m%d-%H%M%S)"
else
  out="$build/command-tables/$(date -u +%Y%m%d-%H%M%S)"
fi
mkdir -p "$out"

export KORVANE_WINEPREFIX="$prefix"
source "$root/scripts/env.sh"
source "$root/scripts/xvfb.sh"
unset DISPLAY
korvane_start_display
dll_windows="$(winepath -w "$bin/sourcesafe.dll" 2>/dev/null)"
wine regsvr32 /s "$dll_windows" >/dev/null 2>&1
clsid="$(wine reg query 'HKLM\Software\Classes\SourceSafe\CLSID' /ve 2>/dev/null | tr -d '\r' \
  | grep -o '{[0-9A-Fa-f-]*}' | head -n 1 || true)"
registered=""
if [ -n "$clsid" ]; then
  registered="$(wine reg query "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32" /ve 2>/dev/null \
    | tr -d '\r' | sed -n 's/^.*REG_SZ[[:space:]]*//p' | head -n 1)"
fi
{
  echo "mode: $mode"
  echo "server_revision: $server_revision"
  echo "benches_revision: $(git -C "$root" rev-parse --short=10 HEAD)"
  echo "benches_dirty: $(git -C "$root" status --porcelain --untracked-files=no | wc -l)"
  echo "registered_server: ${registered:-none found}"
  echo "prefix: $prefix"
  echo "programs: $bin"
  echo "date: $(date -u '+%Y-%m-%d %H:%M UTC')"
  echo "machine: $(nproc) cores, $(free -g | awk '/^Mem:/ { print $2 " GiB" }')"
  echo "load_before: $(uptime | sed 's/.*load average: //')"
} > "$out/run.txt"

wanted() { [ -z "$only" ] || [[ ",$only," == *",$1,"* ]]; }

# run LABEL SECONDS PROGRAM ARGUMENTS...: PROGRAM's output in LABEL.txt, its
# status in LABEL.status; a missing program leaves a status saying so.
run() {
  local label="$1" limit="$2" program="$3"
  shift 3
  wanted "$label" || return 0
  if [ ! -f "$bin/$program.exe" ]; then
    echo "missing $program" > "$out/$label.status"
    return 0
  fi
  echo "command_tables: $label: $program${*:+ $*} ..." >&2
  local start rc=0
  start=$(date +%s)
  timeout --kill-after=20 "$limit" wine "$bin/$program.exe" "$@" > "$out/$label.txt" 2>&1 </dev/null || rc=$?
  echo "program $program${*:+ $*}" > "$out/$label.status"
  echo "exit $rc" >> "$out/$label.status"
  echo "seconds $(( $(date +%s) - start ))" >> "$out/$label.status"
  if [ "$rc" -eq 124 ]; then echo "timed_out $limit" >> "$out/$label.status"; fi
  return 0
}

# Get Latest the way this client does it, or the one recursive call the old client made.
way=file_by_file
if [ "$mode" = before ]; then way=one_recursive_call; fi
run get1500 1200 get_latest_answer --files 1500 --way "$way"
run get5839 1200 get_latest_answer --files 5839 --folders 861 --way "$way"
run get10000 1800 get_latest_answer --files 10000 --folders 1 --way "$way"
run add 1200 add_file_answer --files 50 --megabytes 50
run batch 1200 batch_answer --files 1000
if wanted checkin && [ -f "$bin/checkin_answer.exe" ] && [ -f "$bin/progress_watch.exe" ]; then
  wine "$bin/progress_watch.exe" --program checkin_answer.exe > "$out/checkin-progress.txt" 2>&1 </dev/null &
  watcher=$!
  run checkin 1200 checkin_answer --mb 50
  wait "$watcher" || true
else
  run checkin 1200 checkin_answer --mb 50
fi
run floors 3600 command_floors
run start 2400 korvane_start --items 100000 --rounds 3
run onefolder 1800 server_get_one_folder --files 10000

echo "load_after: $(uptime | sed 's/.*load average: //')" >> "$out/run.txt"
korvane_stop_display
trap - EXIT
python3 "$root/bench/command_tables.py" "$out" | tee "$out/tables.md"
echo "command_tables: the outputs are in $out" >&2
