#!/usr/bin/env bash
# The simulated machine follows the set-points of the demo (150 mm/s) and of the primer
# (100 mm/s) on the board program's default drives with the loop of the system data (parmake
# ZMU7100 SRV): each program runs on a fresh board that traces its encoders, run_task records
# the set-points, and the two are laid over each other.
#   - The following error: the largest distance of an axis's real position from its recorded
#     set-point while the set-points move. The real motion starts a few samples after the
#     set-point's (the output's and the measurement's sample, the feed-forward ahead of the
#     position loop, whose set-point lies 3½ samples back); the set-point is laid on the real
#     position's start and then shifted by the loop's own delay, 0 to 4 samples, the best of them
#     counting. At most 0.5 mm.
#   - 200 samples (0.2 s) after the set-points stopped, every axis is within 0.01 mm of its end.
#   examples/demo/tests/follow_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../common/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
fail() { echo "follow: $*" >&2; exit 1; }

claim_card || exit 1

# follow NAME SOURCE: runs the program on a fresh board and checks the two bounds.
follow() {
  local name=$1 src=$2
  rm -f "$work/encoders.txt"
  board_encoder_trace="$work/encoders.txt" start_board || fail "$name: the board did not start"
  cp "$src" "$work/$name.src"
  "$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/$name.src" > /dev/null || fail "$name: kvcc"
  ZMU_VCARDS=$card "$bin/run_task" "$work/system.dat" "$work/$name.CNC" 30 "$work/$name" > "$work/$name.txt" ||
    { cat "$work/$name.txt"; fail "$name: run_task failed"; }
  sleep 0.5  # the board runs on past the end of the settling time
  stop_board
  # The trace: "SAMPLE CH COUNTS", 4000 counts per mm (1 mm a revolution, 1000 slits); the
  # recording: "sample,time,A1,A2,A3" in mm, its sample column counting from its first row.
  awk -F'[ ,]' -v name="$name" '
    FNR == NR { if (NF == 3 && $2 < 3) real[$1, $2] = $3 / 4000.0; next }
    FNR == 1 { next }
    {
      s = $1; n++; rows[n] = s
      for (i = 0; i < 3; i++) set[s, i] = $(i + 3)
      moving = 0
      for (i = 0; i < 3; i++) if (set[s, i] != 0) moving = 1
      if (moving && first_set == "") first_set = s
      if (n > 1) { for (i = 0; i < 3; i++) if (set[s, i] != set[rows[n - 1], i]) end = s }
    }
    END {
      # The real motion starts at the first sample with an axis off 0.
      start = ""
      for (key in real) { split(key, k, SUBSEP); if (real[key] != 0 && (start == "" || k[1] + 0 < start)) start = k[1] + 0 }
      if (start == "" || first_set == "") { print name ": no motion"; exit 1 }
      offset = start - first_set
      best = 1e9
      for (d = 0; d <= 4; d++) {
        worst = 0
        for (r = 1; r <= n; r++) {
          s = rows[r]
          if (s < first_set || s > end || !((s + offset + d, 0) in real)) continue
          for (i = 0; i < 3; i++) { e = set[s, i] - real[s + offset + d, i]; if (e < 0) e = -e; if (e > worst) worst = e }
        }
        if (worst < best) best = worst
      }
      late = end + offset + 200
      if (!((late, 0) in real)) { print name ": the trace ends before 0.2 s after the end"; exit 1 }
      off_end = 0
      for (i = 0; i < 3; i++) { e = set[end, i] - real[late, i]; if (e < 0) e = -e; if (e > off_end) off_end = e }
      printf "%s: following error %.4f mm, 0.2 s after the end %.4f mm off the end\n", name, best, off_end
      if (best > 0.5) { print name ": the machine lags its set-points by more than 0.5 mm"; exit 1 }
      if (off_end > 0.01) { print name ": 0.2 s after the end an axis is more than 0.01 mm off its end"; exit 1 }
    }' "$work/encoders.txt" "$work/$name.csv" || fail "$name: the machine does not follow"
}

follow demo "$here/../demo.src"
follow primer "$here/../../primer/primer.src"
echo "the machine follows the demo and the primer"
