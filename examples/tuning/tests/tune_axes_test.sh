#!/usr/bin/env bash
# tune_axes says what it set on success (and what the first axis had), and nothing is said of a
# file it did not write.
#   examples/tuning/tests/tune_axes_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
(cd "$work" && "$bin/parmake" ZMU7100 SRV OVW > /dev/null) || fail "parmake"
out=$("$bin/tune_axes" "$work/system.dat" kfcv=16.4 kfca=0 ki=0 2>&1) || fail "tune_axes: exit $?"
want="tune_axes: $work/system.dat: kfcv=16.4 kfca=0 ki=0 on all 26 axes (axis 1 had kfcv=0.45 kfca=100 ki=250)"
[ "$out" = "$want" ] || fail "tune_axes said '$out', not '$want'"
out=$("$bin/tune_axes" "$work/system.dat" kp=5 2>&1) || fail "tune_axes again: exit $?"
[ "$out" = "tune_axes: $work/system.dat: kp=5 on all 26 axes (axis 1 had kp=8.2)" ] || fail "tune_axes said '$out'"
out=$("$bin/tune_axes" "$work/missing.dat" kp=5 2>/dev/null) && fail "a missing file was tuned"
[ -z "$out" ] || fail "a failed tune said on standard output: '$out'"
[ "$failed" = 0 ] && echo "all tune_axes checks passed"
exit $failed
