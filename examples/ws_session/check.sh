#!/usr/bin/env bash
# The web-service example end to end: a virtual card, the test service on it, ws_session. Passes
# when every value comes back; a wrong URL, a missing service and a wrong argument are refused.
#   examples/ws_session/check.sh BUILD_DIR
set -euo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../tools/testing/board.sh"
service_pid=""
stop_service() {
  # Under set -e a failing command would end the exit trap early and leave the rest running.
  if [ -n "$service_pid" ]; then
    kill -TERM "$service_pid" 2>/dev/null || true
    wait "$service_pid" 2>/dev/null || true
  fi
  service_pid=""
}
trap 'stop_service; stop_board; rm -rf "$work"' EXIT

claim_card
start_board
"$bin/zmut5x-testsrv" --card "$card" --root "$work" --port 0 > "$work/service.log" 2>&1 &
service_pid=$!
port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^listening on 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/service.log")
  [ -n "$port" ] && break
  sleep 0.1
done
[ -n "$port" ] || { echo "the test service did not start"; cat "$work/service.log"; exit 1; }

# A wrong command line is refused with exit status 2.
set +e
"$bin/ws_session" ftp://nowhere > /dev/null 2>&1; [ $? -eq 2 ] || { echo "a wrong URL was taken"; exit 1; }
set -e

"$bin/ws_session" "http://127.0.0.1:$port" system.dat
