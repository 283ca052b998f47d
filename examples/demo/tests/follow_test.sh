#!/usr/bin/env bash
# The simulated machine follows the set-points of the demo (150 mm/s) and of the primer
# (100 mm/s) on the board program's default drives, with the system data of parmake ZMU7100 SRV
# tuned as the demo tunes them (tune_axes: the velocity feed-forward matched to the drive, no
# acceleration feed-forward, no integral): each program runs on a fresh board that traces its
# encoders, run_task records the set-points, and the two are laid over each other on the
# controller's sample count (the CSV's header names its first row's controller sample).
#   - The following error as the position loop computes it: in controller sample s, the mean of
#     the CSV's rows s and s + 1 (row s holds the loop's set-point of the sample before) minus
#     the encoder's count of sample s. At most 0.05 mm while the set-points move (laid one
#     sample off, it is a sample's travel more: 0.1 mm and more at these feeds).
#   - No velocity (encoder counts from one sample to the next) above the program's feed by more
#     than 1 %, and no axis past the end of the program's last move by more than 0.01 mm.
#   - 200 samples (0.2 s) after the set-points stopped, every axis is within 0.01 mm of its end.
#   examples/demo/tests/follow_test.sh BUILD_DIR
set -uo pipefail
bin=$(cd "${1:-build}" && pwd)/bin
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
. "$here/../../../tools/testing/board.sh"
trap 'stop_board; rm -rf "$work"' EXIT
fail() { echo "follow: $*" >&2; exit 1; }

claim_card || exit 1

# follow NAME SOURCE FEED: runs the program on a fresh board and checks the bounds.
follow() {
  local name=$1 src=$2 feed=$3
  rm -f "$work/encoders.txt"
  board_encoder_trace="$work/encoders.txt" start_board || fail "$name: the board did not start"
  "$bin/tune_axes" "$work/system.dat" kfcv=16.4 kfca=0 ki=0 || fail "$name: tune_axes"
  cp "$src" "$work/$name.src"
  "$bin/kvcc" --sysdat "$work/system.dat" --task 1 "$work/$name.src" > /dev/null || fail "$name: kvcc"
  ZMU_VCARDS=$card "$bin/run_task" "$work/system.dat" "$work/$name.CNC" 30 "$work/$name" > "$work/$name.txt" ||
    { cat "$work/$name.txt"; fail "$name: run_task failed"; }
  sleep 0.5  # the board runs on past the end of the settling time
  stop_board
  # The trace: "SAMPLE CH COUNTS", 4000 counts per mm (1 mm a revolution, 1000 slits); the
  # recording: "sample (0 = controller sample N),time,A1,A2,A3" in mm.
  awk -F'[ ,]' -v name="$name" -v feed="$feed" '
    function abs(x) { return x < 0 ? -x : x }
    FNR == NR { if (NF == 3 && $2 < 3) real[$1, $2] = $3 / 4000.0; next }
    FNR == 1 {
      if (!match($0, /controller sample [0-9]+/)) { print name ": the CSV header names no controller sample"; exit 1 }
      base = substr($0, RSTART + 18, RLENGTH - 18) + 0; next
    }
    {
      s = $1 + base; n++; rows[n] = s
      for (i = 0; i < 3; i++) set[s, i] = $(i + 3)
      if (n > 1) { for (i = 0; i < 3; i++) if (set[s, i] != set[rows[n - 1], i]) { end = s; if (first == "") first = rows[n - 1] } }
    }
    END {
      if (first == "") { print name ": no motion"; exit 1 }
      for (i = 0; i < 3; i++) dir[i] = 0
      err = 0
      for (r = 1; r < n; r++) {
        s = rows[r]
        # (a sample the recording missed between two of its turns has no row)
        if (s < first || s > end || !((s, 0) in real) || !((s + 1, 0) in set)) continue
        for (i = 0; i < 3; i++) {
          e = abs((set[s, i] + set[s + 1, i]) / 2 - real[s, i]); if (e > err) err = e
          if (set[s + 1, i] != set[s, i]) dir[i] = set[s + 1, i] > set[s, i] ? 1 : -1
        }
      }
      peak = 0; past = 0
      for (key in real) {
        split(key, k, SUBSEP); s = k[1] + 0
        if (k[2] == 0 && ((s - 1, 0) in real)) {
          v = 0
          for (i = 0; i < 3; i++) v += (real[s, i] - real[s - 1, i]) ^ 2
          v = sqrt(v) * 1000; if (v > peak) peak = v
        }
        if (s >= end) { i = k[2] + 0; p = dir[i] * (real[key] - set[end, i]); if (p > past) past = p }
      }
      late = end + 200
      if (!((late, 0) in real)) { print name ": the trace ends before 0.2 s after the end"; exit 1 }
      off_end = 0
      for (i = 0; i < 3; i++) { e = abs(set[end, i] - real[late, i]); if (e > off_end) off_end = e }
      printf "%s: following error %.4f mm, velocity peak %.2f mm/s, past the end %.4f mm, 0.2 s after the end %.4f mm off the end\n", name, err, peak, past, off_end
      if (err > 0.05) { print name ": the machine lags its set-points by more than 0.05 mm"; exit 1 }
      if (peak > feed * 1.01) { print name ": the velocity exceeds the feed by more than 1 %"; exit 1 }
      if (past > 0.01) { print name ": an axis overshoots the end by more than 0.01 mm"; exit 1 }
      if (off_end > 0.01) { print name ": 0.2 s after the end an axis is more than 0.01 mm off its end"; exit 1 }
    }' "$work/encoders.txt" "$work/$name.csv" || fail "$name: the machine does not follow"
}

follow demo "$here/../demo.src" 150
follow primer "$here/../../primer/primer.src" 100
echo "the machine follows the demo and the primer"
