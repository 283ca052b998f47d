#!/usr/bin/env bash
# run_task stops what it started: SIGINT, SIGTERM or SIGHUP in the middle of a 100 mm move at
# 20 mm/s brakes A1 (at rest within a bounded number of controller samples, short of the move's
# end, standing when looked at twice) and A2, whose queue holds the program's line behind the
# host's block (the brake empties it, and says that the host's elements went with it), stops the
# task (it never goes on to its next line) and the task its program starts, says so and ends
# with 128 + the signal's number. The give-up after a time-out deletes only a queue that
# holds nothing but the run's own elements: a queue that also holds the host's block is left and
# named, and the host can still run it. What the runs that the program started move (a task it
# started, a task its handler started) is braked on a signal and at the time-out, short of its
# end, and their tasks are stopped; a part program's crawl at G95 is braked at its time-out.
#   tools/run_task/tests/interrupt_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"

# Waits until run_task's output $1 says the task started (at most 10 s).
started() { for _ in $(seq 1 100); do grep -q "task 1 started" "$1" 2>/dev/null && return 0; sleep 0.1; done; return 1; }
# CD[$2] from the output of run $1 ("  CI[7] = ...   CD[7] = 12.500000").
cd_of() { sed -n "s/.*CD\[$2\] = *\([-0-9.]*\).*/\1/p" "$work/$1.out"; }
# Whether task $1 runs: bit 0 of its run state, the fourth word of its status (command 61),
# which mxiclient prints one a line after the result.
running() {
  local state
  state=$("$bin/mxiclient" --card "$card" --replies i,i,i,i,i 61 "i:$1" | sed -n 5p)
  [ -n "$state" ] || { fail "no status of task $1"; return 1; }
  [ $((state & 1)) = 1 ]
}
# Runs the watch program (task 2: A1's and A2's set-points into CD[7] and CD[8]) as run $1.
look() { expect "$1" 0 --open-loops "$work/system.dat" "$work/watch.CNC" 10; }

start_board || exit 1
# A1's and A2's loops closed once; the runs below leave them (closing a loop empties the spooler).
qpl closeboth 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := 0.001);/  MLRW(A2 := 0.001);/END.'
expect closeboth 0 "$work/system.dat" "$work/closeboth.CNC" 10
qpl watch 'BEGIN/  CD[7] := A1.dp;/  CD[8] := A2.dp;/END.' 2
# The long move, with a line queued on A2 and never started; had the task gone on after the
# signal, CI[5] would be 1 and A1 would move again.
qpl long 'BEGIN/  TRAC := 2000;/  TRVL := 20;/  SMLR(A2 := 5);/  MLRW(A1 := 100);/  CI[5] := 1;/  MLRW(A1 := 1);/END.'

# signal, exit status
cases='INT 130
TERM 143
HUP 129'
while read -r sig status; do
  look "before$sig"
  from=$(cd_of "before$sig" 7)
  # The host's block on A2 (axis 1): two set-points where A2 stands, queued and not started.
  "$bin/mxiclient" --card "$card" 96 i:1 i:2 d:0.001 d:0.001 > /dev/null || fail "SIG$sig: the host's block on A2"
  # With job control on, the background run_task does not start with SIGINT ignored, as a
  # program started from a terminal does not.
  set -m
  mkdir "$work/tmp$sig"
  TMPDIR="$work/tmp$sig" "$bin/run_task" --open-loops "$work/system.dat" "$work/long.CNC" 30 > "$work/$sig.out" 2>&1 &
  pid=$!
  set +m
  started "$work/$sig.out" || fail "SIG$sig: the long move did not start"
  sleep 1.5
  sent=$(date +%s.%N)
  kill -"$sig" "$pid"
  wait "$pid"
  rc=$?
  echo "SIG$sig: run_task ended $(echo "$(date +%s.%N) - $sent" | bc) s after the signal"
  [ "$rc" = "$status" ] || { fail "SIG$sig: run_task ended with $rc, not $status"; cat "$work/$sig.out"; }
  says "$sig" "run_task: interrupted by SIG$sig: stopping what the run started"
  says "$sig" "braked axis 0 (A1); its spooler was emptied"
  says "$sig" "braked axis 1 (A2); its spooler was emptied, with the queued elements of the host"
  says "$sig" "stopped task 1 (running in line 5) and ended its run"
  says "$sig" "axis 0 (A1) is at rest at [-0-9.]* mm, [0-9]* controller samples"
  never "$sig" "task 1 done"
  [ -z "$(ls -A "$work/tmp$sig")" ] || fail "SIG$sig: run_task left $(ls -A "$work/tmp$sig")"
  # At rest within a second of the controller's time after the brake.
  samples=$(sed -n 's/.*axis 0 (A1) is at rest at .* mm, \([0-9]*\) controller samples.*/\1/p' "$work/$sig.out")
  [ -n "$samples" ] && [ "$samples" -le 1000 ] || fail "SIG$sig: A1 at rest after '$samples' samples, not within 1000"
  grep "is at rest at" "$work/$sig.out"
  look "after$sig"
  sleep 1
  look "later$sig"
  at=$(cd_of "after$sig" 7)
  [ "$at" = "$(cd_of "later$sig" 7)" ] || fail "SIG$sig: A1 still moves: $at, then $(cd_of "later$sig" 7)"
  awk -v a="$at" -v f="$from" 'BEGIN { d = a - f; exit !(d > 0 && d < 99) }' ||
    fail "SIG$sig: A1 moved $from -> $at, not part of the way"
  says "after$sig" "CI\[5\] =      0"
  [ "$(cd_of "later$sig" 8)" = 0.001000 ] || fail "SIG$sig: A2 moved to $(cd_of "later$sig" 8)"
  running 1 && fail "SIG$sig: task 1 still runs after run_task ended"
done <<< "$cases"

# The task that the program starts is stopped too, and named.
qpl loop2 'BEGIN/  WHILE CI[51] = 0 DO WT(10);/END.' 2
expect loop2 3 --open-loops "$work/system.dat" "$work/loop2.CNC" 1
qpl starter 'BEGIN/  TRAC := 2000;/  TRVL := 20;/  STARTCNCT(2);/  MLRW(A1 := 100);/END.'
set -m
"$bin/run_task" --open-loops "$work/system.dat" "$work/starter.CNC" 30 > "$work/starter.out" 2>&1 &
pid=$!
set +m
started "$work/starter.out" || fail "starter: the long move did not start"
sleep 1
kill -INT "$pid"
wait "$pid"
rc=$?
[ "$rc" = 130 ] || { fail "starter: run_task ended with $rc, not 130"; cat "$work/starter.out"; }
says starter "stopped task 1 (running in line 5) and ended its run"
says starter "stopped task 2 in line 2, which the program started"
running 2 && fail "starter: task 2 still runs after run_task ended"

# A second signal while the first one's stop is under way ends run_task at once, by the signal,
# and its log folder goes with it too.
mkdir "$work/tmptwice"
set -m
TMPDIR="$work/tmptwice" "$bin/run_task" --open-loops "$work/system.dat" "$work/long.CNC" 30 > "$work/twice.out" 2>&1 &
pid=$!
set +m
started "$work/twice.out" || fail "twice: the long move did not start"
kill -INT "$pid"
sleep 0.05
kill -INT "$pid"
wait "$pid"
rc=$?
[ "$rc" = 130 ] || { fail "twice: run_task ended with $rc, not 130"; cat "$work/twice.out"; }
[ -z "$(ls -A "$work/tmptwice")" ] || fail "twice: run_task left $(ls -A "$work/tmptwice")"
stop_board

# The give-up after a time-out: A1 holds only the run's own never-started line and is cleared;
# A2 holds the host's position block before the run's line and is left, named with the host (its
# chain then still waits when --rest runs out: 10).
start_board || exit 1
qpl closeboth 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := 0.001);/  MLRW(A2 := 0.001);/END.'
expect closeboth 0 "$work/system.dat" "$work/closeboth.CNC" 10
qpl watch 'BEGIN/  CD[7] := A1.dp;/  CD[8] := A2.dp;/END.' 2
# The host's block on A2 (axis 1): two set-points where A2 stands, queued and not started.
"$bin/mxiclient" --card "$card" 96 i:1 i:2 d:0.001 d:0.001 > /dev/null || fail "the host's block on A2"
qpl queues 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  SMLR(A1 := 5);/  SMLR(A2 := 5);/  WHILE CI[50] = 0 DO WT(10);/END.'
expect queues 10 --open-loops --rest 1 "$work/system.dat" "$work/queues.CNC" 1
says queues "did not end within 1 s"
says queues "stopped task 1"
says queues "deleted this run's never-started elements from the queue of axis 0 (A1)"
says queues "left the queue of axis 1 (A2) as it is: it holds queued elements of the host too"
never queues "left the queue of axis 0 (A1)"
# The host starts both spoolers: A2 runs its block and the run's line (5 mm); A1 has nothing.
"$bin/mxiclient" --card "$card" 53 i:2 i:0 i:1 > /dev/null || fail "ssms A1, A2"
sleep 1
look kept
awk -v a="$(cd_of kept 8)" 'BEGIN { d = a - 5.001; exit !(d < 0.0005 && d > -0.0005) }' ||
  fail "A2 stands at $(cd_of kept 8), not 5.001 mm: its queue was not kept"
awk -v a="$(cd_of kept 7)" 'BEGIN { d = a - 0.001; exit !(d < 0.0005 && d > -0.0005) }' ||
  fail "A1 stands at $(cd_of kept 7), not 0.001 mm: its queue was not cleared"
stop_board

# The tree of runs the program started, followed from what the controller publishes, not from
# the program's text: task 2's jog of A3 that task 1 started (SIGINT, SIGTERM, the time-out), and
# task 2's move of A3 that the handler task 1 started started (SIGTERM), are braked short of 100
# mm, at rest within 1000 controller samples, standing when looked at twice, and task 2 stopped.
start_board || exit 1
qpl closeall 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  MLRW(A1 := 0.001);/  MLRW(A3 := 0.001);/END.'
expect closeall 0 "$work/system.dat" "$work/closeall.CNC" 10
qpl look3 'BEGIN/  CI[9] := 0;/  CD[9] := A3.dp;/END.' 3
qpl noop 'BEGIN/  CI[60] := 0;/END.' 3
qpl jog2 'BEGIN/  JRW(A3 := 100);/END.' 2
qpl move2 'BEGIN/  MLRW(A3 := 100);/END.' 2
qpl handler2 'BEGIN/  STARTCNCT(2);/END.' 0
qpl startsjog 'BEGIN/  STARTCNCT(2);/  WHILE CI[9] = 0 DO WT(100);/END.'
qpl startshandler 'BEGIN/  TRAC := 2000;/  TRVL := 20;/  STARTCNCT(0);/  MLRW(A1 := 100);/END.'
# name, signal (- for the time-out), task 2's program, program, seconds to the signal or the
# time-out, exit status, the handler
trees='jogINT INT jog2 startsjog 1.5 130 -
jogTERM TERM jog2 startsjog 1.5 143 -
jogTIME - jog2 startsjog 1.5 3 -
handlerTERM TERM move2 startshandler 1.8 143 handler2'
while read -r name sig worker program seconds status handler; do
  # Task 2's program downloaded (as a handler of a run that does nothing), not started.
  expect "load$name" 0 --handler "$work/$worker.CNC" "$work/system.dat" "$work/noop.CNC" 10
  expect "before$name" 0 --open-loops "$work/system.dat" "$work/look3.CNC" 10
  from=$(cd_of "before$name" 9)
  words=(--open-loops)
  [ "$handler" != - ] && words+=(--handler "$work/$handler.CNC")
  if [ "$sig" = - ]; then
    expect "$name" "$status" "${words[@]}" "$work/system.dat" "$work/$program.CNC" "$seconds"
    says "$name" "run_task: the time-out: stopping what the run started"
  else
    set -m
    "$bin/run_task" "${words[@]}" "$work/system.dat" "$work/$program.CNC" 30 > "$work/$name.out" 2>&1 &
    pid=$!
    set +m
    started "$work/$name.out" || fail "$name: the program did not start"
    sleep "$seconds"
    kill -"$sig" "$pid"
    wait "$pid"
    rc=$?
    [ "$rc" = "$status" ] || { fail "$name: run_task ended with $rc, not $status"; cat "$work/$name.out"; }
  fi
  says "$name" "braked axis 2 (A3)"
  samples=$(sed -n 's/.*axis 2 (A3) is at rest at .* mm, \([0-9]*\) controller samples.*/\1/p' "$work/$name.out")
  [ -n "$samples" ] && [ "$samples" -le 1000 ] || fail "$name: A3 at rest after '$samples' samples, not within 1000"
  expect "after$name" 0 --open-loops "$work/system.dat" "$work/look3.CNC" 10
  sleep 1
  expect "later$name" 0 --open-loops "$work/system.dat" "$work/look3.CNC" 10
  at=$(cd_of "after$name" 9)
  [ "$at" = "$(cd_of "later$name" 9)" ] || fail "$name: A3 still moves: $at, then $(cd_of "later$name" 9)"
  awk -v a="$at" -v f="$from" 'BEGIN { d = a - f; exit !(d > 0 && d < 99) }' ||
    fail "$name: A3 moved $from -> $at, not part of the way"
  running 2 && fail "$name: task 2 still runs after run_task ended"
done <<< "$trees"
stop_board

# A part program's time-out leaves nothing moving: G95 F0.1 feeds X at a crawl, and the time-out
# brakes it (at rest within 1000 controller samples, standing when looked at twice).
start_board DIN || exit 1
cp "$root/examples/din_handler/din_handler.src" "$work/" &&
  "$bin/kvcc" --sysdat "$work/system.dat" --task 0 "$work/din_handler.src" > /dev/null || fail "kvcc handler"
printf '%%\nN1 G95 F0.1\nN2 G01 X5\nN3 M30\n%%\n' > "$work/crawl.din"
"$bin/kvcc" --sysdat "$work/system.dat" --din --task 3 "$work/crawl.din" > /dev/null || fail "kvcc crawl"
qpl lookx 'BEGIN/  CD[7] := X.dp;/END.' 1
qpl feedx 'BEGIN/  TRAC := 2000;/  TRVL := 5;/  MLRW(X := 0.001);/END.' 1
expect feedx 0 "$work/system.dat" "$work/feedx.CNC" 10
expect crawl 3 --handler "$work/din_handler.CNC" "$work/system.dat" "$work/crawl.CNC" 2
says crawl "braked axis 0 (X)"
samples=$(sed -n 's/.*axis 0 (X) is at rest at .* mm, \([0-9]*\) controller samples.*/\1/p' "$work/crawl.out")
[ -n "$samples" ] && [ "$samples" -le 1000 ] || fail "crawl: X at rest after '$samples' samples, not within 1000"
expect xafter 0 --open-loops "$work/system.dat" "$work/lookx.CNC" 10
sleep 1
expect xlater 0 --open-loops "$work/system.dat" "$work/lookx.CNC" 10
[ "$(cd_of xafter 7)" = "$(cd_of xlater 7)" ] || fail "crawl: X still moves: $(cd_of xafter 7), then $(cd_of xlater 7)"
stop_board

[ "$failed" = 0 ] && echo "all run_task interrupt checks passed"
exit $failed
