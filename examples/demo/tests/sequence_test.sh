#!/usr/bin/env bash
# One controller, many programs: every program behaves after every other program as on a fresh
# card, through run_task in paced time.
#
# The programs below run on one card in one sequence in which every ordered pair (A, B) of them
# follows each other exactly once, A after A included (a de Bruijn sequence of the pairs: n*n + 1
# runs). Each program's recorded path (run_task's CSV) must equal its path on a fresh card over
# the whole length of both, within one increment: every point of either lies on the other path,
# found in the same order, and both end at the same point; a program that moves nothing must
# leave every axis where it was. After every program no axis's desired position may change
# during 2 s, and run_task must end with the program's own status. Before a program the host
# jogs back to 0 the axes the program before left elsewhere (only those: a jog gives up what an
# axis's spooler holds, which must not hide moves a stopped program left queued).
#
# None of these programs leaves a setting that another of them reads without setting it itself
# (the settings of compiler/README.md that stay), so no pair may differ; the differences that
# settings left behind on purpose make (G70's inch) are asserted by the test program_pairs
# (zrmos/linux/standard/runtime/tests/program_pairs_test.cpp), which runs every pair of a larger
# set in simulated time.
#   examples/demo/tests/sequence_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
. "$root/tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
claim_card || exit 1
export ZMU_VCARDS=$card

(cd "$work" && mkdir -p qpl din && (cd qpl && "$bin/parmake" ZMU7100 SRV > /dev/null) &&
  (cd din && "$bin/parmake" ZMU7100 SRV DIN > /dev/null))

# The programs: kind (qpl task 1, din task 3), run_task's exit status, whether it moves, and the
# seconds run_task gives it (the host stops a program that waits for it after its time-out).
names=(primer demo g01 lookahead square queued)
declare -A kind status moves limit
for n in "${names[@]}"; do kind[$n]=qpl; status[$n]=0; moves[$n]=1; limit[$n]=30; done
cp "$root/examples/primer/primer.src" "$work/qpl/primer.src"
cp "$root/examples/demo/demo.src" "$work/qpl/demo.src"
din() { kind[$1]=din; printf '%%\n%s\n%%\n' "$2" | tr '/' '\n' > "$work/din/$1.din"; }
qpl() { printf '%s\n' "$2" | tr '/' '\n' > "$work/qpl/$1.src"; }
# A part program with a feed: F also sets the path end velocity.
din g01 'N1 TRAC 2000/N2 F50/N3 G01 X5 Y5/N4 M30'
# Look-ahead on with a path end velocity: a chained square, started and waited for.
qpl lookahead 'BEGIN/  MODEREG := 1;/  TRAC := 2000;/  TRVL := 100;/  TRTVL := 40;/  SMLR(A1 := 5);/  SMLR(A2 := 5);/  SMLR(A1 := -5);/  SMLR(A2 := -5);/  SSMSW(A1, A2);/END.'
# Look-ahead off, started lines, no end velocity of its own.
qpl square 'BEGIN/  MODEREG := 0;/  TRAC := 2000;/  TRVL := 100;/  MLRW(A1 := 10);/  MLRW(A2 := 10);/  MLRW(A1 := -10);/  MLRW(A2 := -10);/END.'
# Moves queued and never started; the program waits until run_task's time-out stops it.
qpl queued 'BEGIN/  TRAC := 2000;/  TRVL := 50;/  SMLR(A1 := 5, A2 := 5);/  SMLR(A1 := 4, A2 := 2);/  WHILE CI[50] = 0 DO WT(10);/END.'
status[queued]=3; moves[queued]=0; limit[queued]=1
qpl watch 'BEGIN/  CD[7] := A1.dp;/  CD[8] := A2.dp;/  CD[9] := A3.dp;/END.'
cp "$root/examples/din_handler/din_handler.src" "$work/din/"
"$bin/kvcc" --sysdat "$work/din/system.dat" --task 0 "$work/din/din_handler.src" > /dev/null || fail "kvcc handler"
"$bin/kvcc" --sysdat "$work/qpl/system.dat" --task 2 "$work/qpl/watch.src" > /dev/null || fail "kvcc watch"
# The home jogs, one program for every set of the three axes (bit 0 A1, bit 1 A2, bit 2 A3).
for m in 1 2 3 4 5 6 7; do
  list=""
  for a in 1 2 3; do (( m & (1 << (a - 1)) )) && list="$list${list:+, }A$a := 0"; done
  qpl "home$m" "BEGIN/  JAW($list);/END."
  "$bin/kvcc" --sysdat "$work/qpl/system.dat" --task 2 "$work/qpl/home$m.src" > /dev/null || fail "kvcc home$m"
done
for n in "${names[@]}"; do
  if [ "${kind[$n]}" = qpl ]; then "$bin/kvcc" --sysdat "$work/qpl/system.dat" --task 1 "$work/qpl/$n.src" > /dev/null
  else "$bin/kvcc" --sysdat "$work/din/system.dat" --din --task 3 "$work/din/$n.din" > /dev/null; fi || fail "kvcc $n"
done

# The desired positions of the three axes in mm ("x y z").
positions() {
  "$bin/run_task" --open-loops "$work/din/system.dat" "$work/qpl/watch.CNC" 10 > "$work/w" 2>&1 ||
    { fail "watch: $(cat "$work/w")"; return; }
  awk '/CD\[[789]\]/ { printf "%s ", $NF }' "$work/w"
}
# The axes away from 0 (positions in $1) jogged back to it.
home() {
  local m=0 a=1 p
  for p in $(cat "$1"); do
    awk -v p="$p" 'BEGIN { exit !(p != 0) }' && m=$((m | (1 << (a - 1))))
    a=$((a + 1))
  done
  [ "$m" = 0 ] && return
  "$bin/run_task" "$work/din/system.dat" "$work/qpl/home$m.CNC" 30 > "$work/home" 2>&1 ||
    { fail "home before $2: $(cat "$work/home")"; cat "$work/board.log"; }
}
# Runs program $1 with its trace into $2.csv and checks run_task's exit status; then no axis's
# desired position may change during 2 s: the positions then are left in $2.after.
run() {
  local n=$1 extra=() rc after
  [ "${kind[$n]}" = din ] && extra=(--handler "$work/din/din_handler.CNC")
  "$bin/run_task" "${extra[@]}" "$work/din/system.dat" "$work/${kind[$n]}/$n.CNC" "${limit[$n]}" "$2" > "$2.out" 2>&1
  rc=$?
  [ "$rc" = "${status[$n]}" ] || { fail "$n ($3): run_task ended with $rc, not ${status[$n]}"; cat "$2.out"; }
  after=$(positions)
  sleep 2
  positions > "$2.after"
  [ "$after" = "$(cat "$2.after")" ] || fail "an axis moves after $n ($3): ($after) then ($(cat "$2.after"))"
}
# Paths equal within one increment (1/4000 mm) over their whole length, in both directions: each
# point of the first lies on the polyline of the second, looked for from where the point before
# was found on (a path that passes a place twice must pass it twice), and both end at one point.
# Where the recording of the second missed samples between two of its turns (its sample column
# jumps), the step across the gap cuts what the axes drew meanwhile (a corner): there a point may
# lie up to half that step farther off.
covered() {
  awk -F, 'function seg(p, j,   k, a, b, t, ab, d) {
             t = 0; ab = 0
             for (k = 1; k <= 3; ++k) { a[k] = x[j, k]; b[k] = x[(j + 1 <= m ? j + 1 : j), k]
                                        ab += (b[k] - a[k]) ^ 2; t += (p[k] - a[k]) * (b[k] - a[k]) }
             t = ab > 0 ? t / ab : 0; t = t < 0 ? 0 : t > 1 ? 1 : t
             d = 0
             for (k = 1; k <= 3; ++k) d += (a[k] + t * (b[k] - a[k]) - p[k]) ^ 2
             return sqrt(d) }
           function tolerance(j,   k, ab) {
             if (j >= m || first[j + 1] - final[j] <= 1) return 0.00025
             ab = 0
             for (k = 1; k <= 3; ++k) ab += (x[j + 1, k] - x[j, k]) ^ 2
             return 0.00025 + sqrt(ab) / 2 }
           FNR == 1 { next }
           NR == FNR { if (m > 0 && $3 == x[m, 1] && $4 == x[m, 2] && $5 == x[m, 3]) { final[m] = $1; next }
                       ++m; x[m, 1] = $3; x[m, 2] = $4; x[m, 3] = $5; first[m] = final[m] = $1; next }
           { p[1] = $3; p[2] = $4; p[3] = $5; found = 0
             for (j = at > 0 ? at : 1; j <= m && !found; ++j)
               if (seg(p, j) <= tolerance(j)) { at = j; found = 1 }
             if (!found) { print "row " FNR " (" $3 ", " $4 ", " $5 ") lies off the path"; bad = 1; exit 1 }
             last = $3 " " $4 " " $5 }
           END { if (bad || m == 0) exit bad
                 split(last, q, " ")
                 if ((q[1] - x[m, 1]) ^ 2 + (q[2] - x[m, 2]) ^ 2 + (q[3] - x[m, 3]) ^ 2 > 0.00025 ^ 2) {
                   print "ends at (" last ") instead of (" x[m, 1] " " x[m, 2] " " x[m, 3] ")"; exit 1 } }' "$1" "$2"
}
same_path() {
  covered "$1" "$2" > "$work/diff" && covered "$2" "$1" > "$work/diff.back" ||
    { cat "$work/diff" "$work/diff.back"; return 1; }
}

# The comparison itself, at a corner: a recording that missed the corner's sample (its sample
# column jumps) draws the same path; a path that leaves the corner meanwhile does not.
corner() {
  printf 'sample,time [s],X [mm],Y [mm],Z [mm]\n'
  printf '%s\n' "$@" | tr ' ' '\n'
}
corner 0,0,9.996,0,0 1,0,9.999,0,0 2,0,10,0,0 3,0,10,0.001,0 4,0,10,0.004,0 > "$work/corner.csv"
corner 0,0,9.996,0,0 1,0,9.999,0,0 3,0,10,0.001,0 4,0,10,0.004,0 > "$work/missed.csv"
corner 0,0,9.996,0,0 1,0,9.999,0,0 2,0,10.5,0,0 3,0,10,0.001,0 4,0,10,0.004,0 > "$work/overshoot.csv"
same_path "$work/corner.csv" "$work/missed.csv" > /dev/null ||
  fail "a recording that missed the corner's sample is taken for another path"
same_path "$work/missed.csv" "$work/overshoot.csv" > /dev/null &&
  fail "a path that overshoots the corner during a recording's gap is taken for the same path"

# Every ordered pair once: the prefer-largest de Bruijn sequence of order 2 over the programs.
n=${#names[@]}
order=(0)
declare -A used
while :; do
  last=${order[-1]} next=-1
  for ((s = n - 1; s >= 0; --s)); do [ -z "${used[$last,$s]:-}" ] && { next=$s; break; }; done
  [ "$next" -lt 0 ] && break
  used[$last,$next]=1
  order+=("$next")
done
[ "${#order[@]}" = $((n * n + 1)) ] || fail "the sequence holds ${#order[@]} runs, not $((n * n + 1))"

# Each program on a fresh card.
for p in "${names[@]}"; do
  start_board DIN || exit 1
  run "$p" "$work/fresh-$p" "on a fresh card"
  stop_board
done
# The sequence on one card.
start_board DIN || exit 1
positions > "$work/seq0.after"
compared=0
prev=""
for i in "${order[@]}"; do
  b=${names[$i]}
  home "$work/seq$compared.after" "$b"
  before=$(positions)
  k=$((compared + 1))
  run "$b" "$work/seq$k" "after ${prev:-nothing}"
  if [ "${moves[$b]}" = 1 ]; then
    same_path "$work/fresh-$b.csv" "$work/seq$k.csv" ||
      fail "$b after ${prev:-nothing} differs from $b on a fresh card"
  else
    [ "$before" = "$(cat "$work/seq$k.after")" ] ||
      fail "$b after ${prev:-nothing} moved: ($before) to ($(cat "$work/seq$k.after"))"
  fi
  compared=$k
  prev=$b
done
stop_board
echo "$compared runs in one sequence ($((n * n)) ordered pairs of $n programs) compared with fresh cards"
[ "$failed" = 0 ] && echo "all sequence checks passed"
exit $failed
