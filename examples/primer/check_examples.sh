#!/usr/bin/env bash
# The primer's further examples end to end on one virtual card, run verbatim with run_task:
#  - cams.md: its listings are cam.src and gear.src as they stand, and the lines of run_task's
#    output that the page shows (the end, the text, CI and CD 0 to 9) are what the runs print:
#    cam 1 couples A2 to A1 (12.5 mm at A1's 15), lets go, is reset, loaded again and coupled
#    (5 mm on the way back); the gear moves A2 half of A1's 10 mm, lets go and A2 stays;
#  - input.src (its listing in README.md is the file) waits for input 4 of A1: it has not ended 1 s after its start, and ends once
#    zmuinput has switched the input on and off again, with A1 moved 5 mm;
#  - latch.src (its listing in README.md is the file), with input 4 of A1 made a latch input by
#    the README's command: the input switched on while A1 runs latches a position within the move.
#   examples/primer/check_examples.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

# The listing of FILE in cams.md: the fenced block after the line "`FILE`:".
listing() { awk -v name="\`$1\`:" '$0 == name { found = 1; next }
                                   found && /^```/ { if (inside) exit; inside = 1; next }
                                   inside' "$here/cams.md"; }
for f in cam.src gear.src; do
  listing "$f" | diff - "$here/$f" > /dev/null || fail "the listing of $f in cams.md differs from the file"
done
# The README's listing of input.src, the first block of its section.
awk '/^## Waiting for an input/ { section = 1 }
     section && /^```/ { if (inside) exit; inside = 1; next }
     inside' "$here/README.md" | diff - "$here/input.src" > /dev/null ||
  fail "the README's listing of input.src differs from the file"

claim_card || exit 1
start_board || exit 1
"$bin/tune_axes" "$work/system.dat" kfcv=16.4 kfca=0 ki=0 || fail "tune_axes"
export ZMU_VCARDS=$card
for p in cam gear input; do
  cp "$here/$p.src" "$work/"
  "$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/$p.src" > /dev/null || fail "kvcc $p"
done

# The output lines that cams.md shows for PROGRAM: from "task 1 done" to the last CD line.
shown() { awk '/^task 1 done$/ { on = 1 } on && /^  (CI|\*)/ { last = NR } on { line[NR] = $0 }
               END { for (i = 1; i <= last; ++i) if (i in line) print line[i] }' "$1"; }
for p in cam gear; do
  "$bin/run_task" "$work/system.dat" "$work/$p.CNC" 30 > "$work/$p.out" 2>&1
  rc=$?
  cat "$work/$p.out"
  [ "$rc" = 0 ] || fail "$p: run_task exit $rc"
  shown "$work/$p.out" > "$work/$p.shown"
  [ -s "$work/$p.shown" ] || fail "$p: no end, text and variables"
  # every line shown appears in the page, in one block
  awk 'FNR == NR { want[++n] = $0; next } { page[++m] = $0 }
       END { for (s = 1; s <= m; ++s) { for (k = 1; k <= n && page[s + k - 1] == want[k]; ++k);
                                         if (k > n) exit 0 }
             exit 1 }' "$work/$p.shown" "$here/cams.md" || fail "$p: cams.md does not show this run's output"
done
grep -q "  CI\[1\] =      0   CD\[1\] = 12.500000" "$work/cam.out" || fail "cam: A2 not at 12.5 mm on the first table"
grep -q "  CI\[2\] =      0   CD\[2\] = 5.000000" "$work/cam.out" || fail "cam: A2 not at 5 mm on the table loaded again"
grep -q "CD\[1\] = 5.000000" "$work/gear.out" && grep -q "CD\[2\] = 5.000000" "$work/gear.out" &&
  grep -q "task 1 wrote: gear done: A2 stands at 5 mm" "$work/gear.out" ||
  fail "gear: A2 did not move 5 mm and stay"
# Let go as the page shows, the gear leaves A2's own set-point where it stands: the same program
# run again starts from 0 and prints the same.
"$bin/run_task" "$work/system.dat" "$work/gear.CNC" 30 > "$work/gear2.out" 2>&1 || fail "gear again: run_task exit $?"
shown "$work/gear2.out" | diff "$work/gear.shown" - || fail "gear again: another output"

# The input example: waits for input 4 of A1.
"$bin/run_task" "$work/system.dat" "$work/input.CNC" 30 > "$work/input.out" 2>&1 &
runner=$!
for _ in $(seq 1 300); do grep -q "task 1 started" "$work/input.out" && break; sleep 0.1; done
sleep 1
kill -0 "$runner" 2>/dev/null || fail "input: the program ended before its input came"
"$bin/zmuinput" --card "$card" --input 4 on || fail "zmuinput on"
sleep 1
"$bin/zmuinput" --card "$card" --input 4 off || fail "zmuinput off"
wait "$runner"
rc=$?
cat "$work/input.out"
[ "$rc" = 0 ] || fail "input: run_task exit $rc"
grep -q "task 1 wrote: input 4 went on and off" "$work/input.out" || fail "input: no text"

# The latch example: input 4 of A1 made a latch input (special function LP) with the README's
# command and sent to the board; switched on while A1 runs its 40 mm, it latches a position
# within them, and the real position read a little later is not behind it.
awk '/^## Touch probe/ { section = 1 }
     section && /^```/ { if (++fence == 4) exit; inside = fence == 3; next }
     inside' "$here/README.md" | diff - "$here/latch.src" > /dev/null ||
  fail "the README's listing of latch.src differs from the file"
cp "$work/system.dat" "$work/latch.dat"
eval "$(grep -m1 "^printf .* dd of=system.dat" "$here/README.md" | sed 's/system\.dat/"$work\/latch.dat"/')" 2>/dev/null ||
  fail "the README's command that makes input 4 a latch input"
cmp -s "$work/system.dat" "$work/latch.dat" && fail "latch.dat: input 4 of A1 not made a latch input"
"$bin/sysdatsend" --card "$card" "$work/latch.dat" > /dev/null || fail "sysdatsend latch.dat"
cp "$here/latch.src" "$work/"
"$bin/kvcc" --sysdat "$work/latch.dat" --task 1 "$work/latch.src" > /dev/null || fail "kvcc latch"
"$bin/run_task" "$work/latch.dat" "$work/latch.CNC" 30 > "$work/latch.out" 2>&1 &
runner=$!
for _ in $(seq 1 300); do grep -q "task 1 started" "$work/latch.out" && break; sleep 0.1; done
sleep 2
"$bin/zmuinput" --card "$card" --input 4 on > /dev/null || fail "zmuinput on"
wait "$runner"
rc=$?
"$bin/zmuinput" --card "$card" --input 4 off > /dev/null || fail "zmuinput off"
cat "$work/latch.out"
[ "$rc" = 0 ] || fail "latch: run_task exit $rc"
grep -q "task 1 wrote: latched" "$work/latch.out" || fail "latch: no text"
awk '/CD\[2\] =/ { p = $NF } /CD\[3\] =/ { r = $NF }
     END { exit !(p > 0.5 && p < 39.5 && r >= p) }' "$work/latch.out" ||
  fail "latch: the latched position is not within the move"
[ "$failed" = 0 ] && echo "the cam, gear and input examples ran as the primer shows them"
exit $failed
