# Sourced: starts a private Xvfb and a persistent wineserver for this shell,
# and stops both on exit. Sets DISPLAY.
korvane_start_display() {
  local n
  for n in $(seq 90 140); do
    [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
    KORVANE_XVFB_PID=$!
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$KORVANE_XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      break
    fi
  done
  [ -n "${DISPLAY:-}" ] || { echo "no free X display" >&2; return 1; }
  # Already running (a program of this prefix is still up): that one serves.
  wineserver -p >/dev/null 2>&1 || true
  # The first program of a session starts Wine's services, which inherit its
  # standard handles: start them here with none, or they hold CTest's output
  # pipe open and every test-discovery run waits for its time-out.
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  trap korvane_stop_display EXIT
}
korvane_stop_display() {
  wineserver -k >/dev/null 2>&1 || true
  [ -n "${KORVANE_XVFB_PID:-}" ] && kill "$KORVANE_XVFB_PID" >/dev/null 2>&1 || true
}
