#!/usr/bin/env bash
# The primer's example end to end: parmake, a virtual card, kvcc, run_task. Passes when the task
# ends on its own with three rounds counted and the side it used reported.
#   examples/primer/check.sh BUILD_DIR
set -euo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT

claim_card
start_board
cp "$here/primer.src" "$work/"
"$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/primer.src"
ZMU_VCARDS=$card "$bin/run_task" "$work/system.dat" "$work/primer.CNC" 30
