#!/usr/bin/env bash
# kvcc never writes a task file that no controller takes without saying so: a --sysdat that
# cannot be read (missing, junk, a FIFO) is refused and nothing is written; without system data
# the written line says that the file names no controller model; a DIN part program with --task
# of another task than 3 is refused (its source's $TASK line names the task).
#   tools/kvcc/tests/kvcc_refusals_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
printf 'BEGIN\n  CI[0] := 1;\nEND.\n' > "$work/prog.src"
printf '%%\nN1 G01 X1 F100\nN2 M30\n' > "$work/part.din"
printf 'this is no system data\n' > "$work/junk.dat"
mkfifo "$work/fifo.dat"
(cd "$work" && "$bin/parmake" ZMU7100 SRV DIN OVW > /dev/null) || fail "parmake"

# kvcc with words $2...; exit status expected $1; its output in $work/out.
run() {
  local want=$1 rc
  shift
  (cd "$work" && timeout 20 "$bin/kvcc" "$@") > "$work/out" 2>&1
  rc=$?
  [ "$rc" = "$want" ] || { fail "kvcc $*: exit $rc, not $want"; cat "$work/out"; }
}
says() { grep -q -- "$1" "$work/out" || { fail "kvcc does not say '$1'"; cat "$work/out"; }; }

# A named system-data file that cannot be read: refused, nothing written.
for bad in junk.dat fifo.dat missing.dat; do
  rm -f "$work/prog.CNC"
  run 2 --sysdat "$bad" --task 1 prog.src
  says "the system data $bad cannot be read"
  [ -e "$work/prog.CNC" ] && fail "--sysdat $bad: a task file was written"
done
# Without system data the file is written, and the line says a download refuses it.
mkdir "$work/bare" && cp "$work/prog.src" "$work/bare/"
(cd "$work/bare" && "$bin/kvcc" --task 1 prog.src) > "$work/out" 2>&1 || fail "kvcc without system data"
says "prog.CNC names no controller model (no system data was read): a download refuses it"
# With system data: no such line.
run 0 --sysdat system.dat --task 1 prog.src
grep -q "names no controller model" "$work/out" && fail "with system data kvcc says the file names no model"
# A part program: --task 3 is its task; another task is refused before anything is written.
run 0 --sysdat system.dat --din --task 3 part.din
says "task 3"
rm -f "$work/part.CNC"
run 2 --sysdat system.dat --din --task 2 part.din
says '\$TASK 2'
[ -e "$work/part.CNC" ] && fail "--din --task 2: a task file was written"

[ "$failed" = 0 ] && echo "all kvcc refusal checks passed"
exit $failed
