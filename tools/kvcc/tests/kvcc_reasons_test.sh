#!/usr/bin/env bash
# What kvcc says when it cannot do what it was asked, and what a program may not mean: a task
# file no controller can hold is refused, a file that cannot be written is named with the
# reason, line numbers and marks stay right after a long line, a binary source is refused and
# nothing from a source drives the terminal; DIN part programs: the mark stands under an axis
# word without its value, a G02/G03 block with R and no I or J is noted, an axis the machine
# lacks is named.
#   tools/kvcc/tests/kvcc_reasons_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
(cd "$work" && "$bin/parmake" ZMU7100 SRV DIN OVW > /dev/null) || fail "parmake"

# kvcc with words $2...; exit status expected $1; its output in $work/out.
run() {
  local want=$1 rc
  shift
  (cd "$work" && timeout 120 "$bin/kvcc" "$@") > "$work/out" 2>&1
  rc=$?
  [ "$rc" = "$want" ] || { fail "kvcc $*: exit $rc, not $want"; head -c 2000 "$work/out"; }
}
says() { grep -q -- "$1" "$work/out" || { fail "kvcc does not say '$1'"; head -c 2000 "$work/out"; }; }
lacks() { grep -q -- "$1" "$work/out" && { fail "kvcc says '$1'"; head -c 2000 "$work/out"; }; }
# The mark under the source line stands under the first place of $1 in that line.
marks() {
  local at mark
  at=$(awk -v w="$1" 'prev == 0 && /^  / && index($0, w) { print index($0, w); prev = 1; next }
                      prev == 1 { print index($0, "^"); exit }' "$work/out" | paste -sd' ')
  local word=$1
  set -- $at
  [ "$#" = 2 ] && [ "$1" = "$2" ] || { fail "the mark is not under '$word' ($at)"; head -c 2000 "$work/out"; }
}
# A program of $2 statements in $1.
program() { { echo BEGIN; for ((i = 0; i < $2; ++i)); do echo "  CI[0] := $i;"; done; echo END.; } > "$work/$1"; }

# Lines longer than a read of the scanner: the numbers after them and the marks stay right.
{ printf '{%*s}\nBEGIN\n  nosuch := 1;\nEND.\n' 700 ''; } > "$work/long1.src"
run 1 --sysdat system.dat long1.src
says "long1.src, line 3: Unknown identifier!"
marks nosuch
{ printf 'BEGIN\n%*s nosuch := 1;\nEND.\n' 1200 ''; } > "$work/long2.src"
run 1 --sysdat system.dat long2.src
says "long2.src, line 2: Unknown identifier!"
marks nosuch

# A binary source is refused, its bytes never printed; the bytes of a source line are escaped.
printf 'BEGIN\n\000\033[2J\033]0;owned\007\nEND.\n' > "$work/bin.src"
run 1 --sysdat system.dat bin.src
says "bin.src is no program source: it holds a NUL byte (at byte 6)"
[ -e "$work/bin.CNC" ] && fail "a binary source was compiled"
printf 'BEGIN\n  \033[2J\302\233m\303\244 := 1;\nEND.\n' > "$work/esc.src"
run 1 --sysdat system.dat esc.src
grep -q $'\033' "$work/out" && fail "an escape character of the source reached the terminal"
grep -q $'\302\233' "$work/out" && fail "a C1 control character of the source reached the terminal"
says '\\x1B\[2J\\xC2\\x9Bm'

# The output cannot be created or written: the reason follows the message.
program fold.src 3
mkdir "$work/fold.CNC"
run 1 --sysdat system.dat fold.src
says "Open File(3): fold.CNC"
says "note: fold.CNC is a folder, not a regular file, and is left as it is: nothing written"
program big.src 400
(cd "$work" && trap '' XFSZ && ulimit -f 4 && "$bin/kvcc" --sysdat system.dat big.src) > "$work/out" 2>&1
[ $? = 1 ] || fail "a write past the file-size limit did not fail"
says "Disk write error!"
says "note: big.CNC cannot be written: File too large: nothing written"
[ -e "$work/big.CNC" ] && fail "a file that could not be written whole was left"

# A task file larger than any controller's task code memory: refused once its code passes the
# bound, nothing written. Includes fan the program out: 4 x 100 x 100 x 100 statements.
program l0.inc 100
sed -i '1d;$d' "$work/l0.inc"
for k in 1 2; do
  for ((i = 0; i < 100; ++i)); do echo "{\$I l$((k - 1)).inc}"; done > "$work/l$k.inc"
done
printf 'BEGIN\n{$I l2.inc}\n{$I l2.inc}\n{$I l2.inc}\n{$I l2.inc}\nEND.\n' > "$work/huge.src"
run 1 --sysdat system.dat huge.src
says "Disk write error!"
says "note: huge.CNC would have more than 16777216 bytes, more than a controller's task code memory can hold: nothing written"
[ -e "$work/huge.CNC" ] && fail "a task file larger than a controller's memory was written"
# Larger than a task's code memory by default: written, with the boot key that makes room.
program large.src 9000
run 0 --sysdat system.dat large.src
says "large.CNC written"
says "a controller takes it only when the code memory of task 0 holds them (boot key SZTSK0, default 100000 bytes)"
program small.src 10
run 0 --sysdat system.dat small.src
lacks "SZTSK"

# DIN: an axis word without its value is marked, not the word after it.
printf '%%\nN1 G01 X10 Y F100\nN2 M30\n%%\n' > "$work/novalue.din"
run 1 --sysdat system.dat --din novalue.din
says "line 2: Unsupplied address letter!"
marks "Y F"
# A circle block with R and no centre: noted, compiled all the same; with I and J, not noted.
printf '%%\nN1 G02 X10 Y0 R5 F100\nN2 G02 X0 Y0 R5\nN3 M30\n%%\n' > "$work/radius.din"
run 0 --sysdat system.dat --din radius.din
says "note: radius.din, line 2: G02 block writes R and no I or J: R is a plain variable here"
says "note: radius.din, line 3: G02 block writes R and no I or J"
printf '%%\nN1 G03 X10 Y0 I5 J0 R5 F100\nN2 G01 X0 R5\nN3 M30\n%%\n' > "$work/centre.din"
run 0 --sysdat system.dat --din centre.din
lacks "writes R and no I or J"
# An axis of the system data beyond the machine's axes.
printf '%%\nN1 G01 A10 F100\nN2 M30\n%%\n' > "$work/axis.din"
run 1 --sysdat system.dat --din --axes 3 axis.din
says "note: A is axis 4 of the system data, and the program is compiled for 3 axes (--axes 3): the machine has no such axis"

[ "$failed" = 0 ] && echo "all kvcc reason checks passed"
exit $failed
