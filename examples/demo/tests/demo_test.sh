#!/usr/bin/env bash
# `make demo` as a test: the demo script on a card of the test card pool, so that two checkouts
# running their tests at once, or a board program started by hand, never meet it.
#   examples/demo/tests/demo_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/bin"
. "$here/../../../tools/testing/board.sh"
claim_card
DEMO_CARD=$card "$here/../../../scripts/demo" "$build"
