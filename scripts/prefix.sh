#!/usr/bin/env bash
# Creates the project's Wine prefix once (never in parallel), with no Mono or
# Gecko prompts and no crash dialog, so a crash fails a test instead of hanging it.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
if [ ! -f "$WINEPREFIX/.korvane-ready" ]; then
  mkdir -p "$WINEPREFIX"
  echo "prefix: creating $WINEPREFIX"
  DISPLAY= wineboot --init >/dev/null 2>&1 || true
  wineserver -w
  DISPLAY= wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.korvane-ready"
fi
# Windows not managed by a window manager: with none running (Xvfb), hiding a
# managed window waits 2 s for a state change that never comes, so every
# closed dialog or message box cost 2 s.
if [ ! -f "$WINEPREFIX/.korvane-unmanaged" ]; then
  DISPLAY= wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wineserver -w
  touch "$WINEPREFIX/.korvane-unmanaged"
fi
# Wine's own fonts (fonts-wine: the MS Sans Serif of the dialogs, Marlett for
# the caption buttons) are not looked for where Debian installs them; the
# prefix's Fonts folder always is.
fonts=/usr/share/wine/fonts
if [ -d "$fonts" ] && [ ! -f "$WINEPREFIX/drive_c/windows/Fonts/marlett.ttf" ]; then
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp -n "$fonts"/* "$WINEPREFIX/drive_c/windows/Fonts/"
fi
