#!/usr/bin/env bash
# run_task records a run longer than one turn of the controller's recording (1000 samples): a
# program of about 5.5 s. The CSV reaches the end of the move, its last row and the picture's
# end mark are where the axes stopped, its sample column counts every recorded sample, and the
# samples between the recording's turns are as many as run_task says it missed.
#   tools/run_task/tests/long_run_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
fail() { echo "long run: $*" >&2; exit 1; }

claim_card || exit 1
start_board || exit 1
cat > "$work/slow.src" <<'QPL'
BEGIN
  TRAC := 3000;
  TRVL := 4;
  MLAW(A1 := 20, A2 := 2);
  TRVL := 100;
  MLAW(A1 := 15, A2 := 5);
  CI[0] := 1;
END.
QPL
"$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/slow.src" > /dev/null || fail "kvcc"
ZMU_VCARDS=$card "$bin/run_task" "$work/system.dat" "$work/slow.CNC" 30 "$work/path" | tee "$work/out.txt"
[ "${PIPESTATUS[0]}" -eq 0 ] || fail "run_task failed"

grep -q "axis 0 (A1) reached 15.0000 mm = dp 60000 increments" "$work/out.txt" || fail "A1 did not reach 15 mm"
grep -q "axis 1 (A2) reached 5.0000 mm = dp 20000 increments" "$work/out.txt" || fail "A2 did not reach 5 mm"
missing=$(sed -n 's/^the recording missed \([0-9]*\) samples\{0,1\} .*/\1/p' "$work/out.txt")
missing=${missing:-0}
# sample,time,A1,A2,A3: the last row is the end, at 5 s or later, after every recorded sample.
awk -F, -v missing="$missing" '
  NR == 1 { next }
  { rows++; if (NR > 2 && $1 <= last) { print "sample column not rising at row " NR; bad = 1 } last = $1; t = $2; a1 = $3; a2 = $4 }
  END {
    if (bad) exit 1
    if (t < 5.0) { print "the CSV ends at " t " s"; exit 1 }
    if (a1 != "15.000000" || a2 != "5.000000") { print "the CSV ends at " a1 ", " a2; exit 1 }
    if (last + 1 != rows + missing) { print "samples " last + 1 " rows " rows " missed " missing; exit 1 }
    print "CSV: " rows " rows to " t " s, " missing " samples missed between turns"
  }' "$work/path.csv" || fail "CSV"
# The picture's end mark lies where its path's last point lies.
end=$(grep -o '<circle class="end" cx="[-0-9.]*" cy="[-0-9.]*"' "$work/path.svg" | sed 's/.*cx="\([^"]*\)" cy="\([^"]*\)"/\1 \2/')
last=$(grep -o '<polyline[^>]*points="[^"]*"' "$work/path.svg" | head -n 1 | sed 's/.*points="//; s/ *"$//' | tr ' ' '\n' | tail -n 1 | tr ',' ' ')
[ -n "$end" ] && [ "$end" = "$last" ] || fail "the end mark ($end) is not the path's end ($last)"
echo "long run recorded to its end"
