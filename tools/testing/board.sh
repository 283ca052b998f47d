# Shell helpers for the example tests: a virtual card number that no other test uses meanwhile
# (and that no live board program owns),
# and a board program on it. Source it, then call claim_card and start_board.
#   bin=BUILD/bin; work=a folder of the test's own

board_pid=""
card=""

# The test card pool's lock files (/tmp/zmu-test-card<N>.lock, 20 to 249), the same ones the
# C++ tests claim their cards with; the lock is held until the shell ends. A card whose owner
# object a live board program holds locked is skipped.
claim_card() {
  local n fd owner
  for n in $(seq $((20 + $$ % 230)) 249) $(seq 20 249); do
    exec {fd}>"/tmp/zmu-test-card$n.lock"
    owner="/dev/shm/zmu-$(id -u)-card$n-owner"
    if flock -n "$fd" && { [ ! -e "$owner" ] || flock -n "$owner" true; }; then
      card=$n
      return 0
    fi
    exec {fd}>&-
  done
  echo "no free card number for the test" >&2
  return 1
}

# zmuboard on $card in paced time with a fresh SYSTEM.DAT of a ZMU-7100 in $work (parmake's
# further words, such as DIN, as arguments; the file of an earlier start is overwritten); waits
# until the controller runs. With $board_env set, the board program boots with the keys of that
# file (--env); with $board_encoder_trace set, it writes its encoder trace there
# (--encoder-trace).
start_board() {
  local env=()
  [ -n "${board_env:-}" ] && env=(--env "$board_env")
  [ -n "${board_encoder_trace:-}" ] && env+=(--encoder-trace "$board_encoder_trace")
  (cd "$work" && "$bin/parmake" ZMU7100 SRV "$@" OVW > /dev/null)
  "$bin/zmuboard" --card "$card" --time paced "${env[@]}" > "$work/board.log" 2>&1 &
  board_pid=$!
  for _ in $(seq 1 100); do
    grep -q "running$" "$work/board.log" 2>/dev/null && return 0
    kill -0 "$board_pid" 2>/dev/null || { cat "$work/board.log"; return 1; }
    sleep 0.1
  done
  echo "the board program did not start" >&2
  return 1
}

stop_board() {
  if [ -n "$board_pid" ] && kill -0 "$board_pid" 2>/dev/null; then
    kill -TERM "$board_pid" 2>/dev/null || true
    wait "$board_pid" 2>/dev/null || true
  fi
  board_pid=""
}
