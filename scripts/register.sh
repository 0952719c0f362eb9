#!/usr/bin/env bash
# Registers the stand-in server in the project's prefix (machine-wide there,
# since Wine's COM looks up only machine-wide classes).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
dll="$KORVANE_BUILD/bin/sourcesafe.dll"
[ -f "$dll" ] || exit 0
wine regsvr32 /s "$(winepath -w "$dll" 2>/dev/null)" >/dev/null 2>&1
