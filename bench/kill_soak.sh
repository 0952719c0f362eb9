#!/usr/bin/env bash
# Many kills (not part of the tests): a store writer killed at random moments,
# checked after every kill. Prints kills, acknowledged changes and losses.
#   bench/kill_soak.sh [KILLS [LANES]]     (default: 1000 kills in 4 lanes)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/env.sh"
exe="$KORVANE_BUILD/bin/store_kill_soak.exe"
[ -f "$exe" ] || "$root/scripts/build.sh"
# Wine's services start with the first program and inherit its standard
# handles: start them with none, so that a pipe on this script's output ends.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
cd "$KORVANE_BUILD/bin"
exec wine "$exe" "$@" </dev/null
