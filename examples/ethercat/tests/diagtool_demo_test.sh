#!/usr/bin/env bash
# `make diagtool` as a test: the demo script on a card of the test card pool, diagtool on Qt's
# offscreen platform. While it runs, zrmosctl finds the demo's board (its state is in the default
# folder) and the demo's description folder is the generated catalogue; then diagtool is ended
# and the script stops the board.
#   examples/ethercat/tests/diagtool_demo_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/bin"
. "$here/../../../tools/testing/board.sh"
claim_card
scratch=$(mktemp -d)
script_pid=""
finish() {
  if [ -n "$script_pid" ] && kill -0 "$script_pid" 2>/dev/null; then
    for pid in $(pgrep -P "$script_pid" -x diagtool || true); do kill -TERM "$pid" 2>/dev/null || true; done
    wait "$script_pid" 2>/dev/null || true
  fi
  rm -rf "$scratch"
}
trap finish EXIT
fail() { echo "diagtool_demo_test: $*" >&2; [ -f "$scratch/demo.log" ] && cat "$scratch/demo.log" >&2; exit 1; }
export XDG_STATE_HOME="$scratch/state"

DIAG_CARD=$card QT_QPA_PLATFORM=offscreen "$here/../../../scripts/diagtool" "$build" > "$scratch/demo.log" 2>&1 &
script_pid=$!
for _ in $(seq 1 600); do
  grep -q "starting diagtool" "$scratch/demo.log" && break
  kill -0 "$script_pid" 2>/dev/null || fail "the demo script ended early"
  sleep 0.1
done
grep -q "starting diagtool" "$scratch/demo.log" || fail "the demo's board did not start"

# The tools find the demo's board.
"$bin/zrmosctl" --card "$card" --proc axrt > "$scratch/axrt.txt" || fail "zrmosctl does not find card $card"
[ -s "$scratch/axrt.txt" ] || fail "zrmosctl read nothing"
# The demo's description folder holds the catalogue.
catalogue="$build/diagtool-demo/config/Veltrona/EtherCAT"
for file in Beckhoff.xml Kollmorgen.xml; do
  [ -f "$catalogue/$file" ] || fail "no $file in the demo's description folder $catalogue"
done
echo "card $card: zrmosctl reads the demo's board; its description folder is $(readlink -f "$catalogue")"
