#!/usr/bin/env bash
# One controller, many programs: a program behaves after other programs as on a fresh card.
#
# For every program A of the set below, a fresh card runs A and then every program of the set
# in a fixed order (a chain). Each program's recorded path in the chain must equal its path on a
# fresh card (its own chain's first run) within one increment, unless a program before it in the
# chain changed a controller setting that the program reads without setting it itself (the
# settings compiler/README.md lists as left behind). After the first run of each chain (the program on a
# fresh card), no axis's desired position changes during 2 s. Before each program of a chain a jog
# brings the axes back to 0, where a fresh card's axes stand.
#   examples/demo/tests/sequence_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
. "$root/examples/common/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
claim_card || exit 1
export ZMU_VCARDS=$card

# The programs: name, kind (qpl task 1, din task 3), source, the path settings it sets, and the
# exit status run_task gives it. Every path program reads TRAC TRVL TRTVL TU PU.
(cd "$work" && mkdir -p qpl din && (cd qpl && "$bin/parmake" ZMU7100 SRV > /dev/null) &&
  (cd din && "$bin/parmake" ZMU7100 SRV DIN > /dev/null))
names=(demo primer g00 g01 g02 g94 g70 jog refused)
declare -A kind sets reads status
for n in "${names[@]}"; do kind[$n]=din; sets[$n]="TRAC TRVL TRTVL"; reads[$n]="TRAC TRVL TRTVL TU PU"; status[$n]=0; done
kind[demo]=qpl; sets[demo]="TRAC TRVL"; cp "$root/examples/demo/demo.src" "$work/qpl/demo.src"
kind[primer]=qpl; sets[primer]="TRAC TRVL"; cp "$root/examples/primer/primer.src" "$work/qpl/primer.src"
kind[jog]=qpl; sets[jog]=""; reads[jog]=""
kind[refused]=qpl; sets[refused]="TRAC TRVL"; status[refused]=5
sets[g94]="TRAC TRVL TRTVL TU"; sets[g70]="TRAC TRVL TRTVL PU"
din() { printf '%%\n%s\n%%\n' "$2" | tr '/' '\n' > "$work/din/$1.din"; }
din g00 'N1 TRAC 2000/N2 F50/N3 G00 X3 Y2/N4 M30'
din g01 'N1 TRAC 2000/N2 F50/N3 G01 X5 Y5/N4 M30'
din g02 'N1 TRAC 2000/N2 F40/N3 G01 X10 Y0/N4 G02 X20 Y0 I15 J0/N5 G03 X10 Y0 I15 J0/N6 M30'
din g94 'N1 G94/N2 TRAC 7200000/N3 F3000/N4 G01 X4 Y2/N5 M30'
din g70 'N1 G70/N2 TRAC 80/N3 F2/N4 G01 X0.2 Y0.1/N5 M30'
printf 'BEGIN\n  JAW(A1 := 3, A2 := -2);\n  JRW(A1 := -1);\nEND.\n' > "$work/qpl/jog.src"
printf 'BEGIN\n  TRAC := 0;\n  TRVL := 10;\n  MLAW(A1 := 1, A2 := 1);\nEND.\n' > "$work/qpl/refused.src"
printf 'BEGIN\n  JAW(A1 := 0, A2 := 0, A3 := 0);\nEND.\n' > "$work/qpl/home.src"
printf 'BEGIN\n  CD[7] := A1.dp;\n  CD[8] := A2.dp;\n  CD[9] := A3.dp;\nEND.\n' > "$work/qpl/watch.src"
cp "$root/examples/din_handler/din_handler.src" "$work/din/"
"$bin/kvcc" --sysdat "$work/din/system.dat" --task 0 "$work/din/din_handler.src" > /dev/null || fail "kvcc handler"
"$bin/kvcc" --sysdat "$work/qpl/system.dat" --task 2 "$work/qpl/watch.src" > /dev/null || fail "kvcc watch"
"$bin/kvcc" --sysdat "$work/qpl/system.dat" --task 2 "$work/qpl/home.src" > /dev/null || fail "kvcc home"
for n in "${names[@]}"; do
  if [ "${kind[$n]}" = qpl ]; then "$bin/kvcc" --sysdat "$work/qpl/system.dat" --task 1 "$work/qpl/$n.src" > /dev/null
  else "$bin/kvcc" --sysdat "$work/din/system.dat" --din --task 3 "$work/din/$n.din" > /dev/null; fi || fail "kvcc $n"
done

# Runs program $1 with its trace into $2.csv; checks run_task's exit status.
run() {
  local n=$1 extra=()
  [ "${kind[$n]}" = din ] && extra=(--handler "$work/din/din_handler.CNC")
  "$bin/run_task" "${extra[@]}" "$work/din/system.dat" "$work/${kind[$n]}/$n.CNC" 30 "$2" > "$work/out" 2>&1
  local rc=$?
  [ "$rc" = "${status[$n]}" ] || { fail "$n in chain $chain: exit $rc"; cat "$work/out"; }
}
# The desired positions now and 2 s later must be the same.
still() {
  "$bin/run_task" --open-loops "$work/din/system.dat" "$work/qpl/watch.CNC" 10 > "$work/w1" 2>&1
  sleep 2
  "$bin/run_task" --open-loops "$work/din/system.dat" "$work/qpl/watch.CNC" 10 > "$work/w2" 2>&1
  [ "$(grep 'CD\[[789]\]' "$work/w1" | sed 's/.*CD/CD/')" = "$(grep 'CD\[[789]\]' "$work/w2" | sed 's/.*CD/CD/')" ] ||
    { fail "an axis moves after $1 ended (chain $chain)"; paste "$work/w1" "$work/w2" | grep CD; }
}
# Paths equal within one increment (1/4000 mm) over the rows both recordings hold. A program's
# moves may start a sample earlier or later than on the fresh card (the task timer's phase
# against the sample is not the same, and the difference adds up over the waits of a program's
# moves), and where a move ends or blends into the next depends on when the next one was spooled,
# so a point is taken as on the fresh path when it lies, within one increment on every axis,
# between two consecutive fresh samples up to ten samples away.
same_path() {
  awk -F, 'function between(r, i,   p, q, k, lo, hi) { if (r < 2 || !(r in a)) return 0
             split(a[r], p, ","); split(a[(r + 1) in a ? r + 1 : r], q, ",")
             for (k = 3; k <= 5; ++k) {
               lo = p[k] < q[k] ? p[k] : q[k]; hi = p[k] < q[k] ? q[k] : p[k]
               if ($k < lo - 0.00025 || $k > hi + 0.00025) return 0
             }
             return 1 }
           NR == FNR { a[FNR] = $0; n = FNR; next }
           FNR == 1 { next }
           { if (FNR > n - 10) exit; ok = 0
             for (d = -10; d <= 10 && !ok; ++d) ok = between(FNR + d)
             if (!ok) { print "row " FNR ": " a[FNR] " / " $0; bad = 1; exit } }
           END { exit bad }' "$1" "$2"
}
# 1 when a program run before in the chain changed a setting that $1 reads without setting.
excused() {
  local s
  for s in $changed; do
    [[ " ${reads[$1]} " == *" $s "* && " ${sets[$1]} " != *" $s "* ]] && return 0
  done
  return 1
}

order=(jog refused demo primer g00 g01 g02 g70 g94)
: > "$work/pairs"
for a in "${names[@]}"; do
  chain=$a
  start_board DIN || exit 1
  run "$a" "$work/fresh-$a"
  still "$a"
  changed="${sets[$a]}"
  for b in "${order[@]}"; do
    # An excused program is not run: its path depends on what was left behind.
    if excused "$b"; then echo "$a $b excused" >> "$work/pairs"; continue; fi
    # Every program starts where a fresh card's axes are (a jog, which changes no setting).
    "$bin/run_task" "$work/din/system.dat" "$work/qpl/home.CNC" 30 > "$work/home" 2>&1 ||
      { fail "home before $b in chain $a"; cat "$work/home" "$work/board.log"; }
    run "$b" "$work/after-$a-$b"
    [ "$b" != refused ] && echo "$a $b" >> "$work/pairs"
    changed="$changed ${sets[$b]}"
  done
  stop_board
done
compared=0 excuses=0
while read -r a b excuse; do
  if [ -n "$excuse" ]; then excuses=$((excuses + 1)); continue; fi
  if same_path "$work/fresh-$b.csv" "$work/after-$a-$b.csv" > "$work/diff"; then
    compared=$((compared + 1))
  else
    fail "$b after $a differs from $b on a fresh card: $(cat "$work/diff")"
  fi
done < "$work/pairs"
echo "$compared paths after other programs equal their fresh paths; $excuses excused by a setting left behind"
[ "$failed" = 0 ] && echo "all sequence checks passed"
exit $failed
