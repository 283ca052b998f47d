#!/usr/bin/env bash
# The EtherCAT example as a test: both drive axes reach their targets and the lines name them.
#   examples/ethercat/tests/run_test.sh BUILD_DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# A card of the test card pool, so that two checkouts testing at once never meet.
. "$here/../../../tools/testing/board.sh"
claim_card
out=$(ETHERCAT_CARD=$card "$here/../run.sh" "$1")
echo "$out"
grep -qx "axis 0 target 12000 mm rp 12000 mm" <<< "$out"
grep -qx "axis 1 target -7000 mm rp -7000 mm" <<< "$out"
