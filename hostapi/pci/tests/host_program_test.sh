#!/usr/bin/env bash
# The README's host program of one's own, built with exactly the README's command and run on a
# virtual card: the program and the command are taken from the README's text, so a recipe that
# no longer builds or runs fails here.
#   hostapi/pci/tests/host_program_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
bin=$build/bin
here=$(cd "$(dirname "$0")" && pwd)
readme="$here/../README.md"
work=$(mktemp -d)
. "$here/../../../tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT

# The lines of the fenced block between the README's markers "<!-- NAME begins/ends -->".
block() {
  awk -v name="$1" '
    $0 == "<!-- " name " begins -->" { inside = 1; next }
    $0 == "<!-- " name " ends -->" { inside = 0 }
    inside && !/^```/ { print }' "$readme"
}
block hello.c > "$work/hello.c"
command=$(block "build command")
[ "$(wc -l < "$work/hello.c")" -ge 10 ] || { echo "no program in the README" >&2; exit 1; }
[ -n "$command" ] || { echo "no build command in the README" >&2; exit 1; }
# A library built with the sanitizers needs their run-time first in the program: in such a build
# the program is linked with the same sanitizers, as its own user would have to.
sanitize=$(sed -n 's/^ZMU_SANITIZE:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -z "$sanitize" ] || command="$command -fsanitize=$sanitize"

# The README's checkout is $ZMU with the build in $ZMU/build: a folder of that shape made of
# links to this checkout's sources and this build.
mkdir "$work/zmu"
ln -s "$here/../../../hostapi" "$work/zmu/hostapi"
ln -s "$build" "$work/zmu/build"
(cd "$work" && ZMU="$work/zmu" bash -euc "$command" 2> "$work/build.err")
if [ -s "$work/build.err" ]; then echo "the build warns:"; cat "$work/build.err"; exit 1; fi

claim_card
start_board
# Run from another folder with no library path set: the run path finds the library.
cd /
said=$(env -u LD_LIBRARY_PATH ZMU_VCARDS=$card "$work/hello" "$work/system.dat")
echo "$said"
grep -Eq '^OS ZMU-7100 V2\.60, [0-9]+ axes, model 32$' <<< "$said"
