#!/usr/bin/env bash
# Builds everything and with it the Windows package, build/korvane-win32.zip:
# korvane.exe, sourcesafe.dll, vssdb.exe and INSTALL.txt on installing them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/build.sh"
build="${KORVANE_BUILD:-$root/build}"
package="$build/korvane-win32.zip"
# The build makes the zip (package/CMakeLists.txt) from what it just built.
[ -f "$package" ] || { echo "package: $package was not made" >&2; exit 1; }
python3 -m zipfile -l "$package"
echo "package: $package"
