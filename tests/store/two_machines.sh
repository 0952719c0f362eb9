#!/usr/bin/env bash
# One database folder used at once from two Wine prefixes. Each prefix has a
# wineserver of its own and so stands for a machine: byte-range locks are
# shared through the host's file locks, named kernel objects are not, just
# as between two machines on one network share. Mapped views of one file do
# stay coherent between two prefixes on one host, which two machines do not
# promise; so the relays (shared_folder relay) hold back the commit number in
# data\shm before each call that must see the other machine's commit, as if
# that commit had not reached this machine's view.
#   1. Without the mark "shared between machines" such a call answers from
#      memory and misses the commit: the relay must say so (this shows that
#      the check can fail).
#   2. With the mark (vssdb shared INI on) every call takes the lock and
#      reads the log, and sees each commit of the other machine at once.
#   3. The mark on, two busy writers per machine (store_writer busy) and a
#      relay per machine at once; then, read from each machine, every
#      acknowledged change is there and the store checks clean
#      (shared_folder verify), and a change acknowledged but not there is
#      reported (this shows that the check of losses can fail).
# Run by CTest; KORVANE_BUILD names the build folder.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
source "$root/scripts/env.sh"
bin="$KORVANE_BUILD/bin"
prefix_a="$WINEPREFIX"
prefix_b="$KORVANE_BUILD/wineprefix-machine2"
checkins=40      # per busy writer
rounds=30        # turns per relay
limit=240        # seconds any one program may take

# The second machine's prefix, made once in a step of its own (wineboot
# --init, then wineserver -w) and never by two runs at once.
(
  flock 9
  KORVANE_WINEPREFIX="$prefix_b" "$root/scripts/prefix.sh" >/dev/null
) 9>"$KORVANE_BUILD/.wineprefix-machine2.lock"

work="$(mktemp -d "$KORVANE_BUILD/two-machines.XXXXXX")"
cleanup() {
  # Only the second machine's own wineserver is stopped; the first is the tests'.
  WINEPREFIX="$prefix_b" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
# The second machine's wineserver stays up for the whole run; its services
# start here with no standard handles, so they hold no pipe of CTest's open.
WINEPREFIX="$prefix_b" wineserver -p </dev/null >/dev/null 2>&1 || true
WINEPREFIX="$prefix_b" wine cmd /c exit </dev/null >/dev/null 2>&1 || true
# Both prefixes map Z: to the host's root.
win() { local p="Z:$1"; echo "${p//\//\\}"; }

on_a() { WINEPREFIX="$prefix_a" timeout "$limit" wine "$bin/$1" "${@:2}" </dev/null; }
on_b() { WINEPREFIX="$prefix_b" timeout "$limit" wine "$bin/$1" "${@:2}" </dev/null; }

pids=() names=() statuses=()
run() {   # run NAME on_a|on_b PROGRAM ARGS...: in the background, output to NAME.log
  local name="$1"; shift
  "$@" >"$work/$name.log" 2>&1 &
  pids+=($!) names+=("$name")
}
wait_all() {   # waits for every run; statuses[i] is the status of names[i]
  local i status
  statuses=()
  for i in "${!pids[@]}"; do
    status=0
    wait "${pids[$i]}" || status=$?
    statuses+=("$status")
  done
}
relays() {   # relays TAG INI ROUNDS SHARED: P on machine 1 begins, Q on machine 2
  local tag="$1" ini="$2" n="$3" shared="$4"
  pids=() names=()
  run "P$tag" on_a shared_folder.exe relay "$ini" P "$(win "$work/P$tag.turn")" "$(win "$work/Q$tag.turn")" "$n" 1 "$shared"
  run "Q$tag" on_b shared_folder.exe relay "$ini" Q "$(win "$work/Q$tag.turn")" "$(win "$work/P$tag.turn")" "$n" 0 "$shared"
  wait_all
}
show() { local name; for name in "$@"; do sed "s/^/  $name: /" "$work/$name.log"; done; }

started=$(date +%s%N)
failed=0

# 1 and 2: the relays alone, on a database of their own.
seen_db="$(win "$work/seen")"
seen_ini="$seen_db\\srcsafe.ini"
on_a shared_folder.exe setup "$seen_db" P Q >/dev/null
relays 1 "$seen_ini" 3 0
echo "1. not marked as shared, the commit number held back:"
show P1 Q1
if [ "${statuses[0]}" -ne 3 ] && [ "${statuses[1]}" -ne 3 ]; then
  echo "FAILED: no relay missed the other machine's commit (statuses ${statuses[*]}), so the check of the next call cannot fail"
  failed=1
fi
on_a vssdb.exe shared "$seen_ini" on >/dev/null
relays 2 "$seen_ini" 10 1
echo "2. marked as shared, the commit number held back:"
show P2 Q2
if [ "${statuses[0]}" -ne 0 ] || [ "${statuses[1]}" -ne 0 ]; then
  echo "FAILED: statuses ${statuses[*]}"
  failed=1
fi

# 3. Busy writers and relays together on the database marked as shared
# before the second machine first opens it.
db="$(win "$work/db")"
ini="$db\\srcsafe.ini"
on_a shared_folder.exe setup "$db" A1 A2 B1 B2 P Q >/dev/null
on_a vssdb.exe shared "$ini" on >/dev/null
writers_started=$(date +%s%N)
pids=() names=()
run A1 on_a store_writer.exe busy "$ini" A1 "$(win "$work/A1.ack")" "$checkins"
run A2 on_a store_writer.exe busy "$ini" A2 "$(win "$work/A2.ack")" "$checkins"
run B1 on_b store_writer.exe busy "$ini" B1 "$(win "$work/B1.ack")" "$checkins"
run B2 on_b store_writer.exe busy "$ini" B2 "$(win "$work/B2.ack")" "$checkins"
run P3 on_a shared_folder.exe relay "$ini" P "$(win "$work/P3.turn")" "$(win "$work/Q3.turn")" "$rounds" 1 1
run Q3 on_b shared_folder.exe relay "$ini" Q "$(win "$work/Q3.turn")" "$(win "$work/P3.turn")" "$rounds" 0 1
wait_all
writers_ms=$(( ($(date +%s%N) - writers_started) / 1000000 ))
echo "3. marked as shared, 4 busy writers and 2 relays at once ($writers_ms ms):"
for i in "${!names[@]}"; do
  if [ "${statuses[$i]}" -ne 0 ]; then
    echo "FAILED: ${names[$i]} ended with status ${statuses[$i]}"
    failed=1
  fi
done
show A1 A2 B1 B2 P3 Q3
acks=("$(win "$work/A1.ack")" "$(win "$work/A2.ack")" "$(win "$work/B1.ack")" "$(win "$work/B2.ack")")
expected=$(( 4 * checkins ))
for machine in a b; do
  status=0
  "on_$machine" shared_folder.exe verify "$ini" "$rounds" "$expected" "${acks[@]}" >"$work/verify_$machine.log" 2>&1 || status=$?
  echo "read from machine $([ $machine = a ] && echo 1 || echo 2) (status $status):"
  show "verify_$machine"
  [ "$status" -eq 0 ] || failed=1
done

# A check-in and an add acknowledged but never made must be reported.
forged="$work/forged.ack"
printf 'ci f1 A1:forged\nadd A1_forged\n' >"$forged"
status=0
on_b shared_folder.exe verify "$ini" "$rounds" "$(( expected + 1 ))" "${acks[@]}" "$(win "$forged")" >"$work/forged.log" 2>&1 || status=$?
if [ "$status" -ne 1 ] || ! grep -q "f1 has .* check-ins" "$work/forged.log" || ! grep -q "add of A1_forged is lost" "$work/forged.log"; then
  echo "FAILED: a forged acknowledgement went unreported (status $status):"
  show forged
  failed=1
else
  echo "a check-in and an add acknowledged but not in the store: reported"
fi

echo "the test took $(( ($(date +%s%N) - started) / 1000000 )) ms"
exit "$failed"
