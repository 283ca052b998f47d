#!/usr/bin/env bash
# run_task says "done" for its own program only: it waits until the axes the program moved are at
# rest and their spoolers hold nothing and wait for nothing (a spooler wait between two chained
# lines: done only at the chain's end; a flag wait that nothing releases: 10, the axis and its wait
# named, and the chain, which holds nothing but the task's elements, deleted; a chain behind an
# input wait of a run that fails is gone with the run); motion of an axis the program never moved is a note, not a fault; a gear that moves an
# axis with the program's axis is named; STOP as the last statement (on the END's line) is a stop
# (6); the inch of a G70 is said exactly when the controller takes the program's positions in
# inch. Its recording is written whatever the exit, a stale one is removed when a run records
# nothing, and bad words (--cd 0=inf, a FIFO as --handler) are named before anything is sent.
# The checks assert what run_task reports about what the controller did.
#   tools/run_task/tests/own_program_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"
# The desired position of axis $1 (A1, A2, ...) now, by a task-2 program with open loops.
position() {
  qpl "where$1" "BEGIN/  CD[7] := $1.dp;/END." 2
  "$bin/run_task" --open-loops "$work/system.dat" "$work/where$1.CNC" 10 2>/dev/null |
    awk '/CD\[7\]/ { print $NF }'
}
# The gear table of axis $1 (axis number) with ratio $3 from master axis $2 (host command 254).
gear() {
  local words=() i
  for i in $(seq 0 224); do
    if [ "$i" = $(($2 * 15)) ]; then words+=("d:$3"); else words+=(d:0); fi
  done
  "$bin/mxiclient" --card "$card" 254 "i:$1" "${words[@]}" > /dev/null || fail "gear table of axis $1"
}

start_board || exit 1
# A chain with a 1-s spooler wait between its two lines: the task ends at once, the chain later;
# "done" only when A1 has made both lines.
qpl spwait 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  SMLR(A1 := 5);/  SSFP := 1003;/  SSF(A1 := 15625);/  SMLR(A1 := 5);/  SSMS(A1);/END.'
expect spwait 0 "$work/system.dat" "$work/spwait.CNC" 10
says spwait "task 1 done"
at=$(position A1)
awk -v p="$at" 'BEGIN { exit !(p > 9.9999 && p < 10.0001) }' || fail "run_task said done with A1 at $at, not at the chain's end 10"

# A chain that waits for a flag that nothing clears: 10, the axis and its wait named.
qpl flag 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  SMLR(A1 := 5);/  SSFP := 1005;/  SSF(A1 := 1);/  SMLR(A1 := 5);/  SSMS(A1);/END.'
expect flag 10 --rest 2 "$work/system.dat" "$work/flag.CNC" 10 "$work/flagtrace"
says flag "a chain of the program's axes still waits"
says flag "axis 0 (A1): its spooler holds 1 queued element, waits for CI\[99\] to become 0"
says flag "deleted the waiting chain of axis 0 (A1): it held nothing but task 1's elements"
never flag "task 1 done"
# The recording of a run that did not end with 0 is written all the same.
head -n 1 "$work/flagtrace.csv" 2>/dev/null | grep -q . || fail "no recording of the waiting chain's run"
qpl release 'BEGIN/  CI[99] := 0;/END.' 2
expect release 0 --open-loops "$work/system.dat" "$work/release.CNC" 10
sleep 1
# The chain that run_task gave up moves no more when its flag is cleared.
at=$(position A1)
awk -v p="$at" 'BEGIN { exit !(p > 14.9999 && p < 15.0001) }' || fail "the given-up chain moved A1 to $at after its flag was cleared"

# A chain behind an input wait of a run that fails: the controller gives it up with the run, so
# no chain of the program waits when run_task judges it (4, the task's error), and the input
# moves nothing.
qpl inputfails 'BEGIN/  TRAC := 2000;/  TRVL := 20;/  CI[63] := 0;/  SSFP := 1004;/  SSF(A1 := 8);/  SMLR(A1 := 10);/  SSMS(A1);/  CI[3] := 10 MOD CI[63];/END.'
before=$(position A1)
expect inputfails 4 --rest 2 "$work/system.dat" "$work/inputfails.CNC" 10
never inputfails "still waits"
"$bin/zmuinput" --card "$card" --input 4 on > /dev/null || fail "input 4 on"
sleep 1
"$bin/zmuinput" --card "$card" --input 4 off > /dev/null || fail "input 4 off"
at=$(position A1)
[ "$at" = "$before" ] || fail "the failed run's chain moved A1 from $before to $at when its input came"

# A jog of A3 by another program runs on while a program on A1 runs and ends: a note, exit 0.
qpl jog 'BEGIN/  JR(A3 := 100);/END.' 2
expect jog 8 --rest 0.2 "$work/system.dat" "$work/jog.CNC" 10
qpl mine 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := 1);/END.'
expect mine 0 --rest 1 "$work/system.dat" "$work/mine.CNC" 10
says mine "note: axis 2 (A3), which the program never moved, moved"
says mine "task 1 done"
sleep 5

# STOP as the last statement, on the line of the END: the task waits for a continue (6).
qpl stops 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := -1); STOP; END.'
expect stops 6 "$work/system.dat" "$work/stops.CNC" 10
says stops "task 1 stopped itself in line 4 and waits for a continue"
never stops "task 1 done"

# A2 follows A3 through the gear: a program that moves A3 names the coupling.
gear 1 2 1
qpl master 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A3 := 2);/END.'
expect master 0 "$work/system.dat" "$work/master.CNC" 10
says master "note: A2 follows A3 through the electronic gear (ratio 1)"
gear 1 2 0

# Bad words and files are named before anything is sent; a run that records nothing removes
# the recording of an earlier run and says so.
expect inf 2 --cd 0=inf "$work/system.dat" "$work/mine.CNC" 10
says inf "'0=inf'"
mkfifo "$work/handler.fifo"
expect fifo 2 --handler "$work/handler.fifo" "$work/system.dat" "$work/mine.CNC" 10
says fifo "handler.fifo is a FIFO, not a task code file"
# A run that the time-out ends (3) still writes its recording.
qpl waits 'BEGIN/  WHILE CI[50] = 0 DO WT(10);/END.'
expect waits 3 "$work/system.dat" "$work/waits.CNC" 1 "$work/waitrec"
head -n 1 "$work/waitrec.csv" 2>/dev/null | grep -q . || fail "no recording of the run that timed out"
[ -s "$work/waitrec.svg" ] || fail "no picture of the run that timed out"
printf 'stale\n' > "$work/old.csv"
printf 'stale\n' > "$work/old.svg"
printf 'no task code\n' > "$work/junk.CNC"
expect junk 2 "$work/system.dat" "$work/junk.CNC" 10 "$work/old"
says junk "removed $work/old.csv and $work/old.svg of an earlier run"
[ -e "$work/old.csv" ] && fail "the stale recording stays after a run that recorded nothing"
stop_board

# A part program's G70 in task 3, then a QPL program: the note on inch is there exactly when the
# controller took the QPL program's 0.1 as inch (X ends at 2.54 mm instead of 0.1 mm).
start_board DIN || exit 1
printf '%%\nN1 G70\nN2 M30\n' > "$work/inch.din"
"$bin/kvcc" --sysdat "$work/system.dat" --din "$work/inch.din" > /dev/null || fail "kvcc inch"
expect inch 0 "$work/system.dat" "$work/inch.CNC" 10
qpl after 'BEGIN/  TRAC := 2000;/  TRVL := 5;/  MLRW(X := 0.1);/END.'
expect after 0 "$work/system.dat" "$work/after.CNC" 10 "$work/after"
if grep -q "axis 0 (X) reached 2.5400 mm" "$work/after.out"; then
  says after "note: the program ran in inch"
else
  says after "axis 0 (X) reached 0.1000 mm"
  never after "ran in inch"
fi
stop_board

[ "$failed" = 0 ] && echo "all run_task own-program checks passed"
exit $failed
