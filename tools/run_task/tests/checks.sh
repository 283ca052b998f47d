# Shared steps of run_task's shell tests: a temporary folder (removed at the end with the board
# program), a claimed card of the test pool, fail() and the checks of what run_task says.
#   . "$here/checks.sh"   (with $bin and $here set by the test)
root=$(cd "$here/../../.." && pwd)
work=$(mktemp -d)
. "$root/tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
failed=0
fail() { echo "FAILED: $*"; failed=1; }
claim_card || exit 1
export ZMU_VCARDS=$card

# Program $1 with the text $2 ('/' for a line end) for task ${3:-1}.
qpl() {
  printf '%s\n' "$2" | tr '/' '\n' > "$work/$1.src"
  "$bin/kvcc" --sysdat "$work/system.dat" --task "${3:-1}" "$work/$1.src" > /dev/null || fail "kvcc $1"
}
# run_task on program $1 with further words; its output in $work/$1.out, its exit status checked.
expect() {
  local name=$1 want=$2 rc
  shift 2
  "$bin/run_task" "$@" > "$work/$name.out" 2>&1
  rc=$?
  [ "$rc" = "$want" ] || { fail "$name: run_task ended with $rc, not $want"; cat "$work/$name.out"; }
}
# run_task's output for program $1 holds $2, or never holds it.
says() { grep -q -- "$2" "$work/$1.out" || { fail "$1: run_task does not say '$2'"; cat "$work/$1.out"; }; }
never() { grep -q -- "$2" "$work/$1.out" && { fail "$1: run_task says '$2'"; cat "$work/$1.out"; }; }
