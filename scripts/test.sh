#!/usr/bin/env bash
# Builds everything and runs the whole test suite under Wine in a virtual display.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
source "$root/scripts/env.sh"
source "$root/scripts/xvfb.sh"
unset DISPLAY
korvane_start_display
"$root/scripts/register.sh"
set +e
# The window tests share one display: another process's window taking the
# focus at the wrong moment can fail a case, so a failed case runs once more.
ctest --test-dir "$KORVANE_BUILD" --output-on-failure -j"$(nproc)" --timeout 300 --repeat until-pass:2 "$@" > "$KORVANE_BUILD/ctest.log" 2>&1
rc=$?
set -e
korvane_stop_display
trap - EXIT
# Failures in full, then the summary as the last lines.
grep -v -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed' "$KORVANE_BUILD/ctest.log" | grep -v -E '^\s*(Start|Test) +[0-9]+:|^\s*Start ' || true
exit $rc
