#!/usr/bin/env bash
# run_task around the codes a DIN part program hands to task 0, and around motion errors, on one
# virtual card:
#  - a path move refused for zero acceleration (TRAC 0 on a fresh controller, and a QPL MLAW
#    with TRAC 0): exit 5 and the controller's own text;
#  - a part program with G17 and no handler in task 0: exit 6, naming the waiting task;
#  - the same part program with the shipped handler: it moves to its end point;
#  - codes the shipped handler does not carry out (G95, G41, D1, G40): named in task 0's text,
#    which run_task prints, once per run;
#  - a part program with hand-overs before and between its moves, 50 times: done only at its
#    end, with the end point of its last block every time;
#  - the primer after that part program: its 10 mm square, not the S word's 100 (the handler
#    clears the values of each code it serves);
#  - a SYSTEM.DAT that cannot be read: exit 2;
#  - ethercat_drives on this card without a bus: says so and ends with 3.
#   examples/din_handler/tests/handover_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../../tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }

claim_card || exit 1
start_board DIN || exit 1
export ZMU_VCARDS=$card
din() { printf '%%\n%s\n%%\n' "$2" | tr '/' '\n' > "$work/$1.din"
        "$bin/kvcc" --sysdat "$work/system.dat" --din --task 3 "$work/$1.din" > /dev/null || fail "kvcc $1"; }
run() { "$bin/run_task" "$@" > "$work/out" 2>&1; echo $? > "$work/rc"; }
cp "$here/../din_handler.src" "$work/" && "$bin/kvcc" --sysdat "$work/system.dat" --task 0 "$work/din_handler.src" > /dev/null || fail "kvcc handler"

# Refused moves: the controller's text and exit 5.
din refused 'N1 F50/N2 G01 X5 Y5/N3 M30'
run "$work/system.dat" "$work/refused.CNC" 20
[ "$(cat "$work/rc")" = 5 ] || fail "refused DIN move: exit $(cat "$work/rc")"
grep -q "vl or ac is Zero" "$work/out" || fail "refused DIN move: no controller text"
grep -q "task 3 done" "$work/out" || fail "refused DIN move: the end of the task not said beside exit 5"
printf 'BEGIN\n  TRAC := 0;\n  TRVL := 10;\n  MLAW(X := 1, Y := 1);\nEND.\n' > "$work/mlaw.src"
"$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/mlaw.src" > /dev/null || fail "kvcc mlaw"
run "$work/system.dat" "$work/mlaw.CNC" 20
[ "$(cat "$work/rc")" = 5 ] || fail "refused MLAW: exit $(cat "$work/rc")"
grep -q "Profile has been refused" "$work/out" || fail "refused MLAW: no controller text"
cat "$work/out"

# G17 without a handler: what waits for what, exit 6.
din g17 'N1 TRAC 2000/N2 F50/N3 G17/N4 G01 X1 Y1/N5 M30'
printf 'BEGIN\n  CI[5] := 0;\nEND.\n' > "$work/empty.src"
"$bin/kvcc" --sysdat "$work/system.dat" --task 0 "$work/empty.src" > /dev/null || fail "kvcc empty"
run --handler "$work/empty.CNC" "$work/system.dat" "$work/g17.CNC" 20
[ "$(cat "$work/rc")" = 6 ] || fail "G17 without handler: exit $(cat "$work/rc")"
grep -q "task 3 waits in line 4 for task 0, which runs no program" "$work/out" || fail "G17: no wait named"
cat "$work/out"

# The same with the shipped handler: it moves.
run --handler "$work/din_handler.CNC" "$work/system.dat" "$work/g17.CNC" 20 "$work/g17"
[ "$(cat "$work/rc")" = 0 ] || fail "G17 with handler: exit $(cat "$work/rc")"
grep -q "axis 0 (X) reached 1.0000 mm" "$work/out" || fail "G17 with handler: X not at 1"
cat "$work/out"

# Codes the handler does not carry out are named in its text, which run_task prints: a part
# program with tool-radius compensation (G41 D1 ... G40) and feed per revolution (G95). The M30
# it carries out is not named; a second run names its own codes only, and a run with nothing
# handed over but M30 prints no handler text.
din notdone 'N1 TRAC 2000/N2 G95/N3 G41 D1/N4 G01 X5 Y0 F50/N5 G01 X5 Y5/N6 G40/N7 M30'
for i in 1 2; do
  run --handler "$work/din_handler.CNC" "$work/system.dat" "$work/notdone.CNC" 20
  [ "$(cat "$work/rc")" = 0 ] || fail "G41/G95 run $i: exit $(cat "$work/rc")"
  grep -qx "task 0 wrote: not carried out: G95 G41 D1 G40" "$work/out" ||
    fail "G41/G95 run $i: the codes not carried out are not named"
  cat "$work/out"
done
din onlyend 'N1 TRAC 2000/N2 G01 X0 Y0 F50/N3 M30'
run --handler "$work/din_handler.CNC" "$work/system.dat" "$work/onlyend.CNC" 20
grep -q "task 0 wrote" "$work/out" && fail "a run with nothing but M30 handed over prints a handler text"
cat "$work/out"

# Hand-overs before and between the moves: done only at the end, 50 times. The handler takes
# its time over each code, as one that switches a spindle would (a loop of 3000 rounds).
din handover 'N1 TRAC 2000/N2 M3/N3 G1 X2 Y1 F40/N4 S100/N5 G1 X4 Y2/$ CI[5] := CI[5] + 1;/N6 M30'
sed 's/^BEGIN$/VAR\n  i: INTEGER;\nBEGIN\n  FOR i := 1 TO 3000 DO CI[7] := i;/' "$here/../din_handler.src" > "$work/slow_handler.src"
"$bin/kvcc" --sysdat "$work/system.dat" --task 0 "$work/slow_handler.src" > /dev/null || fail "kvcc slow handler"
# The part program counts its ends in CI[5]; "done" must come after this run's count.
early=0
for i in $(seq 1 50); do
  run --handler "$work/slow_handler.CNC" "$work/system.dat" "$work/handover.CNC" 20
  if [ "$(cat "$work/rc")" != 0 ] || ! grep -q "task 3 done" "$work/out" ||
     ! grep -q "CI\[5\] = *$i " "$work/out"; then
    early=$((early + 1)); cat "$work/out"
  fi
done
[ "$early" = 0 ] && echo "50 runs done at their end" || fail "$early of 50 runs reported before their end"
run --handler "$work/din_handler.CNC" "$work/system.dat" "$work/handover.CNC" 20 "$work/handover"
grep -q "axis 0 (X) reached 4.0000 mm = dp 16000 increments" "$work/out" &&
  grep -q "axis 1 (Y) reached 2.0000 mm = dp 8000 increments" "$work/out" || fail "end point of the last block"

# The values a code hands over are the handler's: once it has served the code they are gone. The
# primer, which takes its side from CD[0] (10 mm when the host set none), draws its 10 mm square
# after a part program's S, T or D word, not a square of the word's value: after the part program
# above (S100 with X and Y the interpolation axes), after an S word with Y and Z the interpolation
# axes (G60), and after a T word.
mkdir -p "$work/qpl" && (cd "$work/qpl" && "$bin/parmake" ZMU7100 SRV > /dev/null)
cp "$here/../../primer/primer.src" "$work/qpl/"
"$bin/kvcc" --sysdat "$work/qpl/system.dat" --task 1 "$work/qpl/primer.src" > /dev/null || fail "kvcc primer"
primer_after() {
  run "$work/system.dat" "$work/qpl/primer.CNC" 30 "$work/primer"
  [ "$(cat "$work/rc")" = 0 ] || { fail "primer after $1: exit $(cat "$work/rc")"; cat "$work/out"; }
  grep -q "CD\[1\] = 10.000000" "$work/out" || { fail "the primer's side after $1"; cat "$work/out"; }
  awk -F, 'NR > 1 && ($3 > 10 || $4 > 10) { print "the primer reached (" $3 ", " $4 ")"; exit 1 }' \
    "$work/primer.csv" || fail "the primer's square after $1 is larger than 10 mm"
}
primer_after "the part program's S100"
din spindle 'N1 G60 Y Z/N2 S100/N3 M30'
din tool 'N1 T25/N2 M30'
for p in spindle tool; do
  run --handler "$work/din_handler.CNC" "$work/system.dat" "$work/$p.CNC" 20
  [ "$(cat "$work/rc")" = 0 ] || { fail "$p: exit $(cat "$work/rc")"; cat "$work/out"; }
  primer_after "$p"
done

# A system-data file that cannot be read.
run /nonexistent/system.dat "$work/g17.CNC"
[ "$(cat "$work/rc")" = 2 ] || fail "missing SYSTEM.DAT: exit $(cat "$work/rc")"
grep -q "system data /nonexistent/system.dat cannot be read" "$work/out" || fail "missing SYSTEM.DAT: no message"

# A tool that waits for EtherCAT drives on a card without a bus says so at once.
timeout 20 "$bin/ethercat_drives" "$work/system.dat" > "$work/out" 2>&1
[ $? = 3 ] && grep -q "no EtherCAT master" "$work/out" || { fail "ethercat_drives on a card without a bus"; cat "$work/out"; }

[ "$failed" = 0 ] && echo "all hand-over checks passed"
exit $failed
