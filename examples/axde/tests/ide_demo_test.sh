#!/usr/bin/env bash
# `make ide` as a test: the demo script on a card of the test card pool, AXDE in its screenshot
# mode on Qt's offscreen platform (its message boxes go to standard error, and it ends once the
# start-up's messages are out). The demo starts clean: online, and no "Configuration errors
# detected!" box; its board keeps its state in the default folder, where the tools find it.
#   examples/axde/tests/ide_demo_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/bin"
. "$here/../../../tools/testing/board.sh"
claim_card
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export XDG_STATE_HOME="$scratch/state" XDG_CONFIG_HOME="$scratch/config"
shot="$build/ide-shots/ide-demo-first-window.png"
mkdir -p "$build/ide-shots"
rm -f "$shot"
fail() { echo "ide_demo_test: $*" >&2; exit 1; }

out=$(IDE_CARD=$card QT_QPA_PLATFORM=offscreen AXDE_FIRST_FRAME="$shot" "$here/../../../scripts/ide" "$build" 2>&1) ||
  { echo "$out"; fail "the demo script failed"; }
echo "$out"
grep -q "first frame after [0-9]* ms: AXDE - demo.ini \[Online Mode\]" <<<"$out" || fail "AXDE is not online"
if grep -q "Configuration errors detected" <<<"$out"; then fail "AXDE opened on the configuration-error box"; fi
[ -s "$shot" ] || fail "no screenshot $shot"
[ -e "$XDG_STATE_HOME/zmu/card$card/flash.bin" ] || fail "the board's state is not in the default folder"
echo "the demo started clean on card $card"
