#!/usr/bin/env bash
# Installs what the build and the tests need on Debian 12. Idempotent and quick
# when everything is present. Needs root (or sudo) only when something is missing.
set -euo pipefail

# fonts-wine: Wine's own fonts, among them the MS Sans Serif of the dialogs and
# the Marlett glyphs of the caption buttons.
packages=(g++-mingw-w64-i686-posix mingw-w64-tools libwine-dev wine wine32:i386 wine64
          xvfb xauth imagemagick xdotool x11-utils cmake make g++ googletest python3
          fonts-wine)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
