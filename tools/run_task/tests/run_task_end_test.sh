#!/usr/bin/env bash
# run_task reports "done" only for a run that ended with every axis at rest, and says what else
# happened: a path left moving at its end velocity (brought to rest by the controller, 5), an axis
# that still moves after the end (8, named with its velocity), a time-out (3, the task stopped),
# a motion program whose position loops are open (9, nothing moved), a program that stopped
# itself with moves queued (6, the task stopped, the moves given up). It records the set-point
# whatever the board's recording keys say, and prints CI and CD also with a recording.
#   tools/run_task/tests/run_task_end_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
. "$here/checks.sh"

start_board || exit 1
# The last line ends at the end velocity of 40 mm/s and the task ends at once: the controller
# brings A1 to rest along its path and says so.
qpl runaway 'BEGIN/  TRAC := 2000;/  TRVL := 100;/  TRTVL := 40;/  MLR(A1 := 10);/END.'
expect runaway 5 "$work/system.dat" "$work/runaway.CNC" 30
says runaway "ERRORREG 0x2"
says runaway "A1: task 1 no longer runs and its path left the axis moving at 40.000 units/s"
# run_task names the axis in its own words too: it moved on after the task's end.
says runaway "axis 0 (A1) moved on [0-9.]* mm (at [0-9.]* mm/s when the task's end was seen)"
# The trace of the same program: the axis came to rest 0.4 mm (40^2 / (2 * 2000)) past the line.
qpl watch 'BEGIN/  CD[7] := A1.dp;/END.' 2
expect watch1 0 --open-loops "$work/system.dat" "$work/watch.CNC" 10
sleep 2
expect watch2 0 --open-loops "$work/system.dat" "$work/watch.CNC" 10
[ "$(grep 'CD\[7\]' "$work/watch1.out")" = "$(grep 'CD\[7\]' "$work/watch2.out")" ] ||
  fail "A1 moves after the run: $(grep 'CD\[7\]' "$work/watch1.out" "$work/watch2.out")"
awk '/CD\[7\]/ { d = $NF - 10.4; exit !(d < 0.00025 && d > -0.00025) }' "$work/watch2.out" ||
  fail "A1 stands at $(grep 'CD\[7\]' "$work/watch2.out"), not 10.4 mm"

# A home search without a home switch runs on: run_task names the axis and ends with 8.
qpl search 'BEGIN/  JHL(A2);/END.'
expect search 8 --rest 1 "$work/system.dat" "$work/search.CNC" 30
says search "axis 1 (A2) moves at -"
stop_board

# A program that waits until the host stops it: the time-out stops the task and says so.
start_board || exit 1
qpl waits 'BEGIN/  WHILE CI[50] = 0 DO WT(10);/END.'
expect waits 3 "$work/system.dat" "$work/waits.CNC" 1
says waits "did not end within 1 s"
says waits "stopped task 1"
# The primer with its loops left open: nothing moves, and run_task says why instead of "done".
cp "$root/examples/primer/primer.src" "$work/"
"$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/primer.src" > /dev/null || fail "kvcc primer"
expect primer 9 --open-loops "$work/system.dat" "$work/primer.CNC" 30
says primer "the position loops of axes 0 1 are open: no axis moved"
grep -q "task 1 done" "$work/primer.out" && fail "primer with open loops: run_task says done"
# A program that queues moves and then stops itself (STOP) has not ended: no task continues it,
# so run_task stops it (6) and says so, and its queued moves die with it: a chained line of the
# next program (in another task) ends at its own end, not behind them.
qpl pauses 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  SMLR(A1 := 5, A2 := 5);/  SMLR(A1 := 4, A2 := 2);/  STOP;/  CI[3] := 1;/END.'
expect pauses 6 "$work/system.dat" "$work/pauses.CNC" 30
says pauses "task 1 stopped itself in line 6 and waits for a continue"
says pauses "stopped task 1"
qpl chained 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  SMLR(A1 := 4, A2 := 2);/  SSMSW(A1, A2);/END.' 2
expect chained 0 "$work/system.dat" "$work/chained.CNC" 30 "$work/chained"
says chained "axis 0 (A1) reached 4.0000 mm"
says chained "axis 1 (A2) reached 2.0000 mm"
stop_board

# The demo recorded on a board whose boot keys make the recording's desired side record the
# motor command words (source 2): run_task records the set-points all the same, so the path ends
# where the program ends (5, 20 and 0 mm), and CI and CD follow the recording's report.
printf 'GraphDispDesiredDefault0=2\nGraphDispDesiredDefault1=2\nGraphDispDesiredDefault2=2\n' > "$work/keys.env"
board_env="$work/keys.env" start_board || exit 1
cp "$root/examples/demo/demo.src" "$work/"
"$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/demo.src" > /dev/null || fail "kvcc demo"
expect demo 0 "$work/system.dat" "$work/demo.CNC" 30 "$work/path"
says demo "axis 1 (A2) reached 20.0000 mm = dp 80000 increments"
says demo "CI\[0\] =      1"
tail -n 1 "$work/path.csv" | grep -q ',5.000000,20.000000,0.000000$' ||
  fail "the recorded path ends at $(tail -n 1 "$work/path.csv")"
stop_board

[ "$failed" = 0 ] && echo "all run_task end checks passed"
exit $failed
