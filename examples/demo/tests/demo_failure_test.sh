#!/usr/bin/env bash
# `make demo` that fails after its board started: the script ends non-zero and keeps the board's
# log under the build folder, naming it. The compiler of the test's build folder fails; every
# other program is the real one.
#   examples/demo/tests/demo_failure_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../../tools/testing/board.sh"
claim_card
fake=$(mktemp -d)
trap 'rm -rf "$fake"' EXIT
mkdir -p "$fake/bin"
for program in "$build"/bin/*; do ln -s "$program" "$fake/bin/"; done
rm "$fake/bin/kvcc"
printf '#!/bin/sh\necho "kvcc: refused for the test" >&2\nexit 1\n' > "$fake/bin/kvcc"
chmod +x "$fake/bin/kvcc"
status=0
DEMO_CARD=$card "$here/../../../scripts/demo" "$fake" > "$fake/out.txt" 2>&1 || status=$?
cat "$fake/out.txt"
[ "$status" -ne 0 ] || { echo "FAIL: the demo ended with 0" >&2; exit 1; }
grep -qF "demo: failed (exit 1); the board's log is kept: $fake/demo/board.log" "$fake/out.txt" ||
  { echo "FAIL: the kept log is not named" >&2; exit 1; }
grep -q "card $card running" "$fake/demo/board.log" || { echo "FAIL: no board log kept" >&2; exit 1; }
echo "board log kept: $fake/demo/board.log"
