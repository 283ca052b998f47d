#!/usr/bin/env bash
# Two axes of a virtual card on simulated EtherCAT servo drives, moved through libzmut5.so.
#   examples/ethercat/run.sh [BUILD_DIR]     (from the project root, after the build)
#
# Takes the bus drives.ecbus (a coupler, an input and an output terminal, two drives that run
# cyclic synchronous position), writes a ZMU-7100 SYSTEM.DAT and boot keys that make axes 0 and 1 cyclic
# synchronous position axes (MT0=100, MT1=100: the controller binds each to the next drive on
# the ring that takes that motor type when its EtherCAT master starts). It starts virtual card
# ETHERCAT_CARD (default 252, a number outside the test pool) with that bus, closes both loops,
# moves both axes and prints one line per axis, "axis N target T mm rp R mm" (the axes' unit from the system data), then stops
# the card.
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/bin"
for program in zmuboard parmake ethercat_drives; do
  [ -x "$bin/$program" ] || { echo "run.sh: $bin/$program is missing; build first" >&2; exit 2; }
done

work=$(mktemp -d)
. "$here/../../tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
card=${ETHERCAT_CARD:-252}

printf 'MT0=100\nMT1=100\n' > "$work/boot.env"
(cd "$work" && "$bin/parmake" ZMU7100 SRV > /dev/null)

"$bin/zmuboard" --card "$card" --time paced \
  --env "$work/boot.env" --ecbus "$here/drives.ecbus" > "$work/board.log" 2>&1 &
board_pid=$!
for _ in $(seq 1 100); do
  grep -q "running$" "$work/board.log" 2>/dev/null && break
  kill -0 "$board_pid" 2>/dev/null || { cat "$work/board.log" >&2; echo "run.sh: card $card did not start (ETHERCAT_CARD=N picks another)" >&2; exit 1; }
  sleep 0.1
done
grep -q "running$" "$work/board.log" || { echo "run.sh: the card did not start" >&2; exit 1; }

status=0
ZMU_VCARDS=$card "$bin/ethercat_drives" "$work/system.dat" || status=$?
if [ "$status" -ne 0 ]; then
  grep -i "ethercat\|ec_\|drive" "$work/board.log" | tail -20 >&2 || true
fi
exit "$status"
