#!/usr/bin/env bash
# The primer's DIN 66025 part program end to end: parmake with DIN axis names, a virtual card,
# the handler in task 0 and the part program in task 3 compiled with kvcc, run_task --handler.
# Passes when the README's listing is part.din, the part program ends at its own end at the
# origin, its path passes the arcs' end points, and its M26 203 has switched on output 3 of axis 2
# (Y.digo reads 4).
#   examples/primer/check_din.sh BUILD_DIR
set -euo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
fail() { echo "check_din: $*" >&2; exit 1; }

# The README's listing is part.din as it stands, so that it compiles as printed.
awk '/^## A DIN 66025 part program/ { section = 1 }
     section && /^```/ { if (inside) exit; inside = 1; next }
     inside' "$here/README.md" | diff - "$here/part.din" >&2 ||
  fail "the README's DIN listing differs from part.din"

claim_card
start_board DIN
cp "$here/part.din" "$here/../din_handler/din_handler.src" "$work/"
"$bin/kvcc" --sysdat "$work/system.dat" --task 0 "$work/din_handler.src"
"$bin/kvcc" --sysdat "$work/system.dat" --din --task 3 "$work/part.din"
out=$(ZMU_VCARDS=$card "$bin/run_task" --handler "$work/din_handler.CNC" "$work/system.dat" \
      "$work/part.CNC" 60 "$work/path")
echo "$out"
grep -q "task 3 done" <<<"$out" || fail "the part program did not end"
grep -q "axis 0 (X) reached 0.0000 mm" <<<"$out" || fail "X is not back at 0"
grep -q "axis 1 (Y) reached 0.0000 mm" <<<"$out" || fail "Y is not back at 0"
# The path passes (30, 10) and (20, 20), the ends of the two G03 arcs, and (0, 20), the end of
# the G02 half circle: a recorded sample within 0.1 mm, the way the path goes in one sample at F100.
for point in "30 10" "20 20" "0 20"; do
  awk -F, -v px="${point% *}" -v py="${point#* }" '
    NR > 1 { d = ($3 - px) ^ 2 + ($4 - py) ^ 2; if (best == "" || d < best) best = d }
    END { exit !(best < 0.01) }' "$work/path.csv" || fail "the path misses ($point)"
done
digo=$("$bin/mxiclient" --card "$card" --replies i 21 i:1 | sed -n 2p)
[ "$digo" = 4 ] || fail "Y.digo reads '$digo', not 4 (output 3)"
echo "the DIN part program ran to its end; Y.digo = $digo"
