#!/usr/bin/env bash
# Soak of the COM server (not part of the tests): processes with one
# long-lived database object each make many calls on one database; every
# acknowledged change is checked at the end. Prints calls, acknowledged
# changes and losses, and the memory and handles of each process at its start
# and end.
#   bench/server_soak.sh [OPERATIONS [PROCESSES]]   (default: 10,000 calls in 8 processes)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/env.sh"
exe="$KORVANE_BUILD/bin/server_soak.exe"
[ -f "$exe" ] || "$root/scripts/build.sh"
"$root/scripts/register.sh"
# Wine's services start with the first program and inherit its standard
# handles: start them with none, so that a pipe on this script's output ends.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
cd "$KORVANE_BUILD/bin"
exec wine "$exe" "$@" </dev/null
