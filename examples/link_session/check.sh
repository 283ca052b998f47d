#!/usr/bin/env bash
# The older-link example end to end: the simulated older controller t4board on an adapter base
# no other test uses meanwhile, system data for it from parmake, link_session. Passes when every
# value comes back; a wrong base is refused.
#   examples/link_session/check.sh BUILD_DIR
set -euo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
work=$(mktemp -d)
board_pid=""
stop_board() {
  # Under set -e a failing command would end the exit trap early and leave the rest running.
  if [ -n "$board_pid" ]; then
    kill -TERM "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  board_pid=""
}
trap 'stop_board; rm -rf "$work"' EXIT

# An adapter base that no other test holds: the test pool's lock files (/tmp/zmu-test-t4base<BASE>.lock),
# held until the shell ends. 300, the libraries' default, is left to the tests of the default.
base=""
for _ in $(seq 1 600); do
  for b in 200 220 240 260 280 2A0 2C0 2E0 320 340 360 380 3A0 3C0 3E0; do
    exec {fd}>"/tmp/zmu-test-t4base$b.lock"
    if flock -n "$fd"; then base=$b; break 2; fi
    exec {fd}>&-
  done
  sleep 0.5
done
[ -n "$base" ] || { echo "no free adapter base for the test"; exit 1; }

(cd "$work" && "$bin/parmake" ZMU7T > /dev/null)
"$bin/t4board" --base "$base" --model ZMU-7T --log "$work/t4board.log" > "$work/t4board.out" 2>&1 &
board_pid=$!
for _ in $(seq 1 100); do
  grep -q "^running $base$" "$work/t4board.out" 2>/dev/null && break
  kill -0 "$board_pid" 2>/dev/null || { cat "$work/t4board.out"; exit 1; }
  sleep 0.1
done

set +e
"$bin/link_session" 301 > /dev/null 2>&1; [ $? -eq 2 ] || { echo "a wrong base was taken"; exit 1; }
set -e
cd "$work"
"$bin/link_session" "$base" system.dat
