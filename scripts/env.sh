# Shared environment for every script that runs Windows programs under Wine.
# Sourced, not run. The project's prefix lives inside the build tree so the
# user's own ~/.wine is never touched.
KORVANE_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
KORVANE_BUILD="${KORVANE_BUILD:-$KORVANE_ROOT/build}"
export WINEPREFIX="${KORVANE_WINEPREFIX:-$KORVANE_BUILD/wineprefix}"
export WINEARCH=win32
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="mscoree,mshtml="
