#!/usr/bin/env bash
# run_task judges everything its program set moving and says what the controller did: a cam's
# slave that the program made move is judged as its own (never "done" while it moves, or stated at
# rest); an axis whose position loop is open is judged by what the controller did with its moves
# (they never ran), not by where the other axes ended; a task error is printed with the
# controller's reason; a run that brakes under a TRTVL the program never wrote names the value; a
# board program that dies or hangs mid-run is named as such (11) instead of a time-out; only text
# that this run wrote is printed, and a text going on from an earlier unfinished line is noted; a
# recording that cannot be written names its reason (7); a
# SIGTERM leaves no temporary folder. A run that the program started (a handler in task 0) is
# waited for: "done" only once it ended and its move stood, a time-out names and stops it; a stop
# from outside the program is a pause (6, its line named), never "done". A cam switched off after its master stopped lets its slave
# stand without a motion error (0); the same program again finds the cam with its full table,
# and the controller's refusal of its appends and activation is the program's failure (5), with
# the task's end, its text and CI and CD printed all the same. A cam left coupled at the program's
# end is named. A task's spline point refused because another run holds the pool fails that
# task's program, and is a note for the owner's.
#   tools/run_task/tests/judgement_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"

# Declarations of cam 1's fields (object type 1200, cam 1) and the statements that load it:
# master A1 (axis 0), slave A2 (axis 1), 1:1 over 0 to 1000 mm, switched on.
cam_vars='VAR/  size : INTEGER AT %QD1200.1.1.3;/  master : INTEGER AT %QD1200.1.1.5;/  slave : INTEGER AT %QD1200.1.1.4;/  mv : DOUBLE AT %QR1200.1.1.11;/  sv : DOUBLE AT %QR1200.1.1.12;/  flags : INTEGER AT %QD1200.1.1.10;'
cam_on='  size := 2; master := 0; slave := 1;/  mv := 0; mv := 1000; sv := 0; sv := 1000;/  flags := 1;'
# Waits until run_task's output $1 says the task started (at most 10 s).
started() { for _ in $(seq 1 100); do grep -q "task 1 started" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }

# The program makes the cam, moves the master, switches the cam off while the master moves, and
# ends. The slave moved because of the program: never "done" while it moves; when the controller
# brings it to rest, run_task judges it and says so.
start_board || exit 1
qpl letgo "$cam_vars/BEGIN/$cam_on/  TRAC := 2000;/  TRVL := 20;/  MLR(A1 := 20);/  WT(500);/  flags := 0;/END."
"$bin/run_task" --rest 3 "$work/system.dat" "$work/letgo.CNC" 10 > "$work/letgo.out" 2>&1
rc=$?
if [ "$rc" = 0 ]; then
  says letgo "axis 1 (A2) (the slave of cam 1, which the program wrote) is at rest at"
  never letgo "A2), which the program never moved"
else
  says letgo "A2"
  says letgo "task 1 done"
fi
never letgo "still drives"
stop_board

# A cam the program leaves coupled at its end is named: its slave follows on after the run and
# takes no other move until the cam lets go.
start_board || exit 1
qpl stayson "$cam_vars/BEGIN/$cam_on/END."
expect stayson 0 "$work/system.dat" "$work/stayson.CNC" 10
says stayson "note: cam 1 still drives A2 at the run's end: A2 follows the cam's master, and the controller refuses every other move of A2 (a next program's too: \"cam 1 drives the axis\")"
stop_board

# Cam 2: A2 follows A1 1:2. The program switches it off 12.8 ms (WT(200)) after its master
# stopped at 200 mm/s^2 (the slave's velocity memory has halved below 0.001 increment a sample
# by then): the slave stands, nothing to brake, exit 0. Run again, the program finds cam 2 with
# the counts of the first run: its appends overflow the table and its activation is refused;
# the controller says so, and run_task ends with 5 after the task's end, text and CI and CD.
start_board || exit 1
cam2='VAR/  size : INTEGER AT %QD1200.1.2.3;/  master : INTEGER AT %QD1200.1.2.5;/  slave : INTEGER AT %QD1200.1.2.4;/  mv : DOUBLE AT %QR1200.1.2.11;/  sv : DOUBLE AT %QR1200.1.2.12;/  flags : INTEGER AT %QD1200.1.2.10;/BEGIN/  size := 2; master := 0; slave := 1;/  mv := 0; mv := 1000; sv := 0; sv := 2000;/  flags := 1;'
qpl camstop "$cam2/  TRAC := 200;/  TRVL := 20;/  MLRW(A1 := 40);/  WT(200);/  flags := 0;/  CI[5] := 7;/  WRITELN('cam done');/END."
expect camstop 0 "$work/system.dat" "$work/camstop.CNC" 10
says camstop "task 1 done"
never camstop "let go"
says camstop "axis 1 (A2) (the slave of cam 2, which the program wrote) is at rest at 80.0000 mm"
expect camagain 5 "$work/system.dat" "$work/camstop.CNC" 10
says camagain "Task 1, Line [0-9]*: ElCam 2: master value 0 refused: the table is full"
says camagain "Task 1, Line [0-9]*: ElCam 2: activation refused, error status 0x"
says camagain "task 1 done"
says camagain "task 1 wrote: cam done"
says camagain "CI\[5\] = *7"
stop_board

# A cam left on at the program's end while another task's run moves its master: the slave still
# moves when run_task's wait for rest ends (8), named with the cam.
start_board || exit 1
qpl master 'BEGIN/  IF CI[7] = 1 THEN/  BEGIN/    TRAC := 2000;/    TRVL := 10;/    MLR(A1 := 100);/  END;/END.' 2
expect master 0 "$work/system.dat" "$work/master.CNC" 10
qpl coupled "$cam_vars/BEGIN/$cam_on/  CI[7] := 1;/  STARTCNCT(2);/  WT(300);/END."
expect coupled 8 --rest 1 "$work/system.dat" "$work/coupled.CNC" 10
says coupled "axis 1 (A2) moves at 10.000 mm/s (the slave of cam 1, which the program wrote)"
never coupled "task 1 done"
stop_board

start_board || exit 1
# Open loops judged by what the controller did: A1's loop closed, A2's open. A1 ends elsewhere
# and A2's move was never started: not done (9), A2 named.
qpl close 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := 0.001);/END.'
expect close 0 "$work/system.dat" "$work/close.CNC" 10
qpl halfopen 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := 5);/  MLR(A2 := 5);/END.'
expect halfopen 9 --open-loops "$work/system.dat" "$work/halfopen.CNC" 10
says halfopen "axis 1 (A2), whose position loop is open: its moves never ran"
never halfopen "task 1 done"
# A1 comes back to where it started: A1 moved all the same, and A2's moves never ran.
qpl back 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := 5);/  MLRW(A1 := -5);/  MLR(A2 := 5);/END.'
expect back 9 --open-loops "$work/system.dat" "$work/back.CNC" 10
says back "axis 1 (A2), whose position loop is open: its moves never ran"
never back "no axis moved"

# A motion value the controller refuses: printed with the controller's reason.
printf 'BEGIN\n  TRAC := 2000;\n  TRVL := 50;\n  MLRW(A1 := 1.0 / 0);\nEND.\n' > "$work/infinite.src"
"$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/infinite.src" > /dev/null || fail "kvcc infinite"
expect infinite 4 "$work/system.dat" "$work/infinite.CNC" 10
says infinite "the controller says: .*Task 1, Line 4: value inf .* is not a usable motion value"
never infinite "an axis the controller does not have"

# Only what this run's program wrote is printed as its text.
qpl writes "BEGIN/  WRITELN('square done');/END."
expect writes 0 "$work/system.dat" "$work/writes.CNC" 10
says writes "task 1 wrote: square done"
qpl silent 'BEGIN/  CI[3] := 1;/END.'
expect silent 0 "$work/system.dat" "$work/silent.CNC" 10
never silent "wrote: square done"
# CI and CD 0 to 9 that the run did not write are marked: the CI[3] the program before wrote
# (unchanged: *), a CD the program never writes; what it writes by constant index, and the CD
# that run_task sets with --cd, are not; a store by computed index may write any of its kind.
says silent "  CI\[3\] =      1   CD"
qpl keeps 'BEGIN/  CI[4] := 2;/  CD[1] := CD[2] + 1.0;/END.'
expect keeps 0 --cd 2=3.5 "$work/system.dat" "$work/keeps.CNC" 10
says keeps "  CI\[3\] =      1\*  CD"
says keeps "  CI\[4\] =      2   CD\[4\] = [-0-9.]* \*$"
says keeps "  CI\[1\] = *[-0-9]*\*  CD\[1\] = 4.500000$"
says keeps "  CI\[2\] = *[-0-9]*\*  CD\[2\] = 3.500000$"
says keeps "  \* not written by this run's program: held before it began"
qpl computed 'VAR/  k: INTEGER;/BEGIN/  k := 3;/  CI[k] := 9;/END.'
expect computed 0 "$work/system.dat" "$work/computed.CNC" 10
says computed "  CI\[3\] =      9   CD\[3\] = [-0-9.]* \*$"
never computed "  CI\[[0-9]\] = *[-0-9]*\*"

# A line an earlier program began with WRITE and never ended stays in the controller, and the next
# program's text goes on from it: 510 characters left unfinished leave this run's "second run "
# one character. run_task prints the text whole and says where it may begin and that the line is
# full. The same line written twice from its start is no such case.
x51=$(printf 'x%.0s' $(seq 1 51))
qpl unended "BEGIN$(for _ in $(seq 1 10); do printf "/  WRITE('%s');" "$x51"; done)/END."
expect unended 0 "$work/system.dat" "$work/unended.CNC" 10
qpl goeson "BEGIN/  WRITE('second run ');/  WRITELN('end');/END."
expect goeson 0 "$work/system.dat" "$work/goeson.CNC" 10
says goeson "task 1 wrote: x*s$"
says goeson "note: task 1's text begins with the 510 characters it held before this run"
says goeson "note: task 1's text line is full (the controller keeps 511 characters)"
expect writes 0 "$work/system.dat" "$work/writes.CNC" 10
expect writes 0 "$work/system.dat" "$work/writes.CNC" 10
says writes "task 1 wrote: square done"
never writes "note: task 1's text"
# A run that ends the unfinished line and begins its own (as the DIN handler does after a run that
# timed out) does not go on from it, even where its text begins with the same characters.
qpl begins "BEGIN/  WRITE('not carried out:');/END."
expect begins 0 "$work/system.dat" "$work/begins.CNC" 10
qpl anew "BEGIN/  WRITELN(' ');/  WRITE('not carried out: G41');/END."
expect anew 0 "$work/system.dat" "$work/anew.CNC" 10
says anew "task 1 wrote: not carried out: G41$"
never anew "note: task 1's text begins"

# A brake under a TRTVL that the host holds and the program never wrote: the value is named.
"$bin/mxiclient" --card "$card" 2607 d:40 > /dev/null || fail "wrtrtvl 40"
qpl underhost 'BEGIN/  TRAC := 2000;/  TRVL := 100;/  MLR(A1 := 10);/END.'
expect underhost 5 "$work/system.dat" "$work/underhost.CNC" 10
says underhost "note: the run ended under TRTVL = 40 .*which this program never wrote: it held before the run began"
"$bin/mxiclient" --card "$card" 2607 d:0 > /dev/null || fail "wrtrtvl 0"

# Task 1 holds the spline pool and waits while task 3 loads a point: task 3's point is refused
# (its own program's failure, 5); task 1's run then moves its spline by (10, 5), and the
# controller's line about task 3, a task outside its run, is a note: done, 0. Task 3's program
# waits until task 1's run_task has read the controller's log.
qpl poolowner 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  SMSR(A1 := 5, A2 := 0);/  SMSR(A1 := 5, A2 := 5);/  WHILE CI[50] = 0 DO WT(10);/  SSMSW(A1, A2);/END.'
qpl otherpoint 'BEGIN/  SMSR(A1 := 1, A2 := 1);/  WHILE CI[51] = 0 DO WT(10);/END.' 3
qpl where 'BEGIN/  CD[7] := A1.dp;/  CD[8] := A2.dp;/END.' 2
# The desired positions of A1 and A2 now, "A1 A2".
where() {
  "$bin/run_task" --open-loops "$work/system.dat" "$work/where.CNC" 10 2>/dev/null |
    awk '/CD\[7\]/ { a = $NF } /CD\[8\]/ { b = $NF } END { print a, b }'
}
before=$(where)
"$bin/mxiclient" --card "$card" 66 i:50 i:0 > /dev/null || fail "CI[50] := 0"
"$bin/mxiclient" --card "$card" 66 i:51 i:0 > /dev/null || fail "CI[51] := 0"
"$bin/run_task" "$work/system.dat" "$work/poolowner.CNC" 30 > "$work/poolowner.out" 2>&1 &
pid=$!
started "$work/poolowner.out" || fail "the pool's owner did not start"
"$bin/run_task" "$work/system.dat" "$work/otherpoint.CNC" 30 > "$work/otherpoint.out" 2>&1 &
other=$!
sleep 1
"$bin/mxiclient" --card "$card" 66 i:50 i:1 > /dev/null || fail "CI[50] := 1"
wait "$pid"
rc=$?
[ "$rc" = 0 ] || { fail "poolowner: run_task ended with $rc, not 0"; cat "$work/poolowner.out"; }
says poolowner "task 1 done"
says poolowner "Task 3, Line 2: spline point refused: the pool holds task 1's points"
never poolowner "given up"
"$bin/mxiclient" --card "$card" 66 i:51 i:1 > /dev/null || fail "CI[51] := 1"
wait "$other"
rc=$?
[ "$rc" = 5 ] || { fail "otherpoint: run_task ended with $rc, not 5"; cat "$work/otherpoint.out"; }
after=$(where)
echo "$before $after" | awk '{ exit !($3 - $1 > 9.9999 && $3 - $1 < 10.0001 && $4 - $2 > 4.9999 && $4 - $2 < 5.0001) }' ||
  fail "poolowner: A1 and A2 went from $before to $after, not by (10, 5)"

# A recording that cannot be written names its reason and ends with 7.
qpl short 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := 1);/END.'
expect nofolder 7 "$work/system.dat" "$work/short.CNC" 10 "$work/no/such/folder/trace"
says nofolder "the recording could not be written: $work/no/such/folder/trace.csv cannot be written.*No such file or directory"

# SIGTERM while the task runs: run_task's temporary folder goes with it.
mkdir "$work/tmp"
qpl waits 'BEGIN/  WHILE CI[50] = 0 DO WT(10);/END.'
TMPDIR="$work/tmp" "$bin/run_task" "$work/system.dat" "$work/waits.CNC" 30 > "$work/term.out" 2>&1 &
pid=$!
started "$work/term.out" || fail "the waiting task did not start"
kill -TERM "$pid"
wait "$pid"
[ -z "$(ls -A "$work/tmp")" ] || fail "run_task left $(ls -A "$work/tmp") after SIGTERM"
stop_board

# The board program dies mid-run: run_task names it (11) instead of waiting out the run's time
# and reporting the frozen card memory.
start_board || exit 1
qpl long 'BEGIN/  TRAC := 2000;/  TRVL := 20;/  MLRW(A1 := 100);/END.'
"$bin/run_task" "$work/system.dat" "$work/long.CNC" 10 > "$work/dies.out" 2>&1 &
pid=$!
started "$work/dies.out" || fail "the long move did not start"
kill -KILL "$board_pid"
wait "$board_pid" 2>/dev/null
board_pid=""
wait "$pid"
rc=$?
[ "$rc" = 11 ] || { fail "dies: run_task ended with $rc, not 11"; cat "$work/dies.out"; }
says dies "the controller stopped answering: the board program (process [0-9]*) of virtual card $card has ended"
never dies "did not end within"
never dies "moves at"

# A board program that hangs (stopped by SIGSTOP): its samples stand still, and run_task says so
# (11) instead of reading the frozen window as motion.
start_board || exit 1
"$bin/run_task" "$work/system.dat" "$work/long.CNC" 10 > "$work/hangs.out" 2>&1 &
pid=$!
started "$work/hangs.out" || fail "the long move did not start on the second board"
kill -STOP "$board_pid"
wait "$pid"
rc=$?
kill -CONT "$board_pid"
[ "$rc" = 11 ] || { fail "hangs: run_task ended with $rc, not 11"; cat "$work/hangs.out"; }
says hangs "the controller stopped answering: the controller's sample counter has stood still"
stop_board

# The runs a program started are its own: "done" only once every one of them has ended and what
# it moved stands. A handler (task 0) that the program starts and that moves A3 after a wait:
# "done" only after A3 has moved its 10 mm; one that waits for a word nothing sets never ends:
# the time-out names it and stops it before it moves (3), never "done".
start_board || exit 1
qpl close3 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A3 := 0.001);/END.'
expect close3 0 "$work/system.dat" "$work/close3.CNC" 10
qpl look3 'BEGIN/  CD[9] := A3.dp;/END.' 3
a3() { expect "$1" 0 --open-loops "$work/system.dat" "$work/look3.CNC" 10; sed -n 's/.*CD\[9\] = *\([-0-9.]*\).*/\1/p' "$work/$1.out"; }
qpl startsworker 'BEGIN/  STARTCNCT(0);/END.'
qpl waits 'BEGIN/  WT(8000);/  MLRW(A3 := 10);/END.' 0
qpl never 'BEGIN/  WHILE CI[61] = 0 DO WT(10);/  MLRW(A3 := 10);/END.' 0
# worker, time-out, exit status
workers='waits 20 0
never 2 3'
while read -r worker limit status; do
  from=$(a3 "before$worker")
  expect "tree$worker" "$status" --open-loops --handler "$work/$worker.CNC" "$work/system.dat" "$work/startsworker.CNC" "$limit"
  at=$(a3 "after$worker")
  says "tree$worker" "task 1's program ended; waiting for task 0's run (in line [0-9]*), which task 1's run started"
  if [ "$status" = 0 ]; then
    says "tree$worker" "task 1 done"
    awk -v a="$at" -v f="$from" 'BEGIN { d = a - f - 10; exit !(d < 0.0005 && d > -0.0005) }' ||
      fail "tree$worker: \"done\" with A3 at $at, not 10 mm past $from"
  else
    never "tree$worker" "task 1 done"
    says "tree$worker" "task 0's run, which task 1's run started, did not end within $limit s"
    says "tree$worker" "stopped task 0 in line [0-9]*, which the program started"
    [ "$at" = "$from" ] || fail "tree$worker: A3 moved from $from to $at"
  fi
done <<< "$workers"

# A stop from outside the program (the host's stop, command 58) is a pause, not the end: exit 6
# with the line, never "done".
qpl fivelines 'BEGIN/  CI[5] := 0;/  WHILE CI[53] = 0 DO WT(10);/  CI[5] := 1;/END.'
"$bin/run_task" --open-loops "$work/system.dat" "$work/fivelines.CNC" 20 > "$work/fivelines.out" 2>&1 &
pid=$!
started "$work/fivelines.out" || fail "fivelines did not start"
sleep 0.5
"$bin/mxiclient" --card "$card" 58 i:1 > /dev/null || fail "the host's stop of task 1"
wait "$pid"
rc=$?
[ "$rc" = 6 ] || { fail "fivelines: run_task ended with $rc, not 6"; cat "$work/fivelines.out"; }
says fivelines "stopped from outside its program at line 3"
never fivelines "task 1 done"
stop_board

[ "$failed" = 0 ] && echo "all run_task judgement checks passed"
exit $failed
