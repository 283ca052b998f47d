#!/usr/bin/env bash
# run_task on a program that moves an axis the controller does not have: the task stops with an
# error, and run_task ends with 4, naming the error, its causes and the source line.
#   tools/run_task/tests/task_error.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT

claim_card || exit 1
start_board || exit 1
printf 'BEGIN\n  CI[0] := 0;\n  JAW(A7 := 1);\n  CI[0] := 1;\nEND.\n' > "$work/badaxis.src"
"$bin/kvcc" --sysdat "$work/system.dat" --task 2 "$work/badaxis.src" || exit 1
ZMU_VCARDS=$card "$bin/run_task" "$work/system.dat" "$work/badaxis.CNC" 30
status=$?
echo "run_task exit status $status"
