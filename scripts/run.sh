#!/usr/bin/env bash
# Builds Korvane and starts it on the demo database.
# With a display, the window opens there and the script waits for it to close.
# Without one, Korvane runs in a private virtual display: the script waits for
# the main window, saves a screenshot of it, closes it with Esc and checks
# that the program ends with its normal exit status, 2.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# A Wine prefix of its own: what a run leaves behind (the default database,
# "LastProject", the server's per-user state) never reaches the tests' prefix.
export KORVANE_WINEPREFIX="${KORVANE_WINEPREFIX:-${KORVANE_BUILD:-$root/build}/wineprefix-run}"
"$root/scripts/build.sh"
source "$root/scripts/env.sh"

bin="$KORVANE_BUILD/bin"
exe="$bin/korvane.exe"
vssdb="$bin/vssdb.exe"
demo="$KORVANE_BUILD/demo"
screenshot="$KORVANE_BUILD/korvane-screenshot.png"
window_timeout=60   # seconds to wait for the main window
exit_timeout=30     # seconds to wait for the program to end after Esc

say() { echo "run: $*"; }
die() { echo "run: $*" >&2; exit 1; }

# Wine maps drive Z: to the Unix root.
windows_path() { local p="$1"; printf 'Z:%s' "${p//\//\\}"; }

[ -f "$exe" ] || die "$exe was not built"

headless=0
if [ -z "${DISPLAY:-}" ]; then
  headless=1
  source "$root/scripts/xvfb.sh"
  korvane_start_display
  say "no display: running in a virtual display ($DISPLAY)"
else
  # Wine's services start with the first program and inherit its standard
  # handles; start them with none so no pipe of ours is held open.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi

"$root/scripts/register.sh"

if [ -f "$vssdb" ]; then
  if [ ! -f "$demo/srcsafe.ini" ]; then
    # A folder without its srcsafe.ini is an interrupted creation: start over.
    rm -rf "$demo"
    say "making the demo database in $demo"
    wine "$vssdb" demo "$(windows_path "$demo")" </dev/null || die "vssdb demo failed"
  fi
  wine "$vssdb" default "$(windows_path "$demo/srcsafe.ini")" </dev/null >/dev/null || die "vssdb default failed"
  say "demo database: $demo/srcsafe.ini"
else
  say "$vssdb is not built yet: starting without a demo database"
fi

if [ "$headless" -eq 0 ]; then
  say "starting Korvane on $DISPLAY"
  set +e
  wine "$exe" </dev/null
  status=$?
  set -e
  say "Korvane exited with status $status"
  [ "$status" -eq 2 ] || exit 1
  exit 0
fi

# Headless: run, find the window, take the picture, close it.
wine "$exe" </dev/null &
korvane_pid=$!

# The main window is the large top-level window titled "Korvane"; an
# information box carries the same title but is much smaller.
main_window() {
  local id size
  for id in $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null); do
    size=$(xdotool getwindowgeometry "$id" 2>/dev/null | sed -n 's/.*Geometry: \([0-9]*\)x\([0-9]*\).*/\1 \2/p')
    set -- $size
    if [ $# -eq 2 ] && [ "$1" -ge 600 ] && [ "$2" -ge 400 ]; then echo "$id"; return 0; fi
  done
  return 1
}
message_box() {
  local id
  for id in $(xdotool search --onlyvisible --name '^Korvane$' 2>/dev/null); do
    echo "$id"; return 0
  done
  return 1
}

window=""
boxes=0
deadline=$((SECONDS + window_timeout))
while [ $SECONDS -lt $deadline ]; do
  kill -0 "$korvane_pid" 2>/dev/null || break
  if window=$(main_window); then break; fi
  window=""
  # A failure reported during start-up blocks the window until answered:
  # keep a picture of it and answer it.
  if box=$(message_box); then
    sleep 1
    boxes=$((boxes + 1))
    shot="$KORVANE_BUILD/korvane-message-$boxes.png"
    import -window "$box" "$shot" 2>/dev/null || true
    say "an information box came up before the main window (picture: $shot); answering it"
    xdotool windowfocus --sync "$box" key Return 2>/dev/null || true
  fi
  sleep 0.5
done

if [ -z "$window" ]; then
  if kill -0 "$korvane_pid" 2>/dev/null; then
    kill "$korvane_pid" 2>/dev/null || true
    wait "$korvane_pid" 2>/dev/null || true
    die "the Korvane window did not appear within ${window_timeout} s"
  fi
  set +e; wait "$korvane_pid"; status=$?; set -e
  die "Korvane ended with status $status before its window appeared"
fi

sleep 2   # let it paint
import -window "$window" "$screenshot" || die "the screenshot could not be taken"
say "screenshot of the main window: $screenshot"

xdotool windowfocus --sync "$window" 2>/dev/null || true
xdotool key --clearmodifiers Escape
deadline=$((SECONDS + exit_timeout))
while kill -0 "$korvane_pid" 2>/dev/null && [ $SECONDS -lt $deadline ]; do sleep 0.2; done
if kill -0 "$korvane_pid" 2>/dev/null; then
  kill "$korvane_pid" 2>/dev/null || true
  wait "$korvane_pid" 2>/dev/null || true
  die "Korvane did not end within ${exit_timeout} s of Esc"
fi
set +e; wait "$korvane_pid"; status=$?; set -e
say "Korvane exited with status $status"
[ "$status" -eq 2 ] || die "expected exit status 2"
