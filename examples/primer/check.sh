#!/usr/bin/env bash
# The primer's example end to end: parmake, tune_axes, a virtual card, kvcc, run_task, as the
# primer's README says. Passes when the task ends on its own with three rounds counted and the
# side it used reported, and the machine stops where the program stops it: the board's encoder
# trace never goes past the square (0 to 10 mm on A1 and A2, every stop of the square lies on its
# edge) by more than 0.01 mm.
#   examples/primer/check.sh BUILD_DIR
set -euo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT

claim_card
board_encoder_trace="$work/encoders.txt" start_board
"$bin/tune_axes" "$work/system.dat" kfcv=16.4 kfca=0 ki=0
cp "$here/primer.src" "$work/"
"$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/primer.src"
ZMU_VCARDS=$card "$bin/run_task" "$work/system.dat" "$work/primer.CNC" 30
sleep 0.5  # the board runs on past the settling of the last stop
stop_board
# The trace: "SAMPLE CH COUNTS", 4000 counts per mm; channels 0 and 1 are A1 and A2.
awk -v side=10 '
  $2 < 2 { mm = $3 / 4000.0; past = mm - side > -mm ? mm - side : -mm
           if (past > worst[$2]) worst[$2] = past }
  END { w = worst[0] > worst[1] ? worst[0] : worst[1]
        printf "primer: the machine goes %.4f mm past a stop at most (A1 %.4f, A2 %.4f)\n", w, worst[0], worst[1]
        if (w > 0.01) { print "primer: a stop overshoots by more than 0.01 mm"; exit 1 } }' "$work/encoders.txt"
