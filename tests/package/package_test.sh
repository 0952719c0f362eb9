#!/usr/bin/env bash
# The Windows package as a user meets it: korvane-win32.zip unpacked into a
# fresh Wine prefix (a machine with nothing of ours on it), the steps of its
# INSTALL.txt run there in a command prompt, and Korvane started on the demo
# database the steps made.
#
#   package_test.sh BUILD_DIR PROBE_EXE
#
# Needs a display (scripts/test.sh runs it inside its Xvfb). Under Wine COM
# reads only machine-wide classes, so Korvane finds the server through the
# administrator's variant of the registration; the per-user variant is run
# first and checked in the registry.
set -euo pipefail
build="$1"
probe="$2"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
zip="$build/korvane-win32.zip"
work="$build/package-test"
step_limit=120   # seconds for any one step

fail() { echo "package test: FAIL: $*" >&2; exit 1; }
say() { echo "package test: $*"; }

[ -n "${DISPLAY:-}" ] || fail "no display (run it through scripts/test.sh)"
[ -f "$zip" ] || fail "$zip was not built"

# A prefix of its own, made afresh the way the project makes its prefixes.
rm -rf "$work"
mkdir -p "$work"
export KORVANE_BUILD="$build"
export KORVANE_WINEPREFIX="$work/wineprefix"
source "$root/scripts/env.sh"
unset SSDIR SSUSER
timeout 300 "$root/scripts/prefix.sh" >/dev/null || fail "the prefix could not be made"

# One wineserver for the steps; it goes 30 s after its last program even if
# this script is killed, and at once when the script ends.
wineserver -p30
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
# Wine's services start with the first program and inherit its standard
# handles: start them with none, so no pipe of CTest's is held open.
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# What is in the zip, and its text with Windows line ends.
python3 - "$zip" <<'EOF' || fail "the zip's contents"
import sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
names = sorted(z.namelist())
want = sorted(['INSTALL.txt', 'korvane.exe', 'sourcesafe.dll', 'vssdb.exe'])
if names != want:
    sys.exit(f'entries {names}, expected {want}')
text = z.read('INSTALL.txt')
lines = text.split(b'\n')
if not text.endswith(b'\r\n') or any(not l.endswith(b'\r') for l in lines[:-1]) or b'\r\r' in text:
    sys.exit('INSTALL.txt does not end every line with CRLF')
EOF

# The steps, word for word as the text gives them.
install_text="$(python3 -c 'import sys, zipfile; sys.stdout.buffer.write(zipfile.ZipFile(sys.argv[1]).read("INSTALL.txt"))' "$zip" | tr -d '\r')"
folder='C:\Korvane'
demo='C:\KorvaneDemo'
per_user='regsvr32 /n /i:user sourcesafe.dll'
machine='regsvr32 sourcesafe.dll'
make_demo="vssdb demo $demo"
set_default="vssdb default $demo\\srcsafe.ini"
for command in "cd /d $folder" "$per_user" "$machine" "$make_demo" "$set_default" "korvane.exe"; do
  grep -qxF "    $command" <<<"$install_text" || fail "INSTALL.txt does not give the step: $command"
done

# 1. Unpack into C:\Korvane.
unpacked="$WINEPREFIX/drive_c/Korvane"
python3 -m zipfile -e "$zip" "$unpacked" || fail "unpacking"
say "unpacked into $folder"

# A command typed at a prompt in C:\Korvane.
prompt() {
  local status=0
  (cd "$unpacked" && timeout "$step_limit" wine cmd /c "$1" </dev/null) || status=$?
  [ "$status" -eq 0 ] || fail "'$1' ended with status $status"
  say "ran: $1"
}
registered() {   # KEY: the value of the key, or nothing
  wine reg query "$1" /ve 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_SZ[[:space:]]*//p'
}

# 2. Register: for this user, then machine-wide.
prompt "$per_user"
clsid="$(registered 'HKCU\Software\Classes\SourceSafe\CLSID')"
[ -n "$clsid" ] || fail "the per-user registration left no HKCU\\Software\\Classes\\SourceSafe\\CLSID"
prompt "$machine"
[ "$(registered 'HKLM\Software\Classes\SourceSafe\CLSID')" = "$clsid" ] ||
  fail "the machine-wide registration names another class than $clsid"
server="$(registered "HKLM\\Software\\Classes\\CLSID\\$clsid\\InprocServer32")"
[ "${server,,}" = "${folder,,}\\sourcesafe.dll" ] || fail "the class is served by '$server'"

# 3. The demo database as the default.
prompt "$make_demo"
prompt "$set_default"
prompt "vssdb check $demo\\srcsafe.ini"

# 4. Korvane, started from the folder, on the demo database.
status=0
timeout "$step_limit" wine "$probe" "$folder\\korvane.exe" "$demo" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "Korvane on the demo database (probe status $status)"
say "Korvane opened the demo database and closed with exit status 2"

wineserver -k >/dev/null 2>&1 || true
trap - EXIT
rm -rf "$work"
