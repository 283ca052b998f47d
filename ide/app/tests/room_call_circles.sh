#!/usr/bin/env bash
# Finds call circles between AXDE's frame and its rooms of windows: the objects of one room (the
# program editor's windows, the online windows) are first joined into one relocatable object, so
# that calls inside a room do not count, and every other object (the frame, the registry, the
# project and system-data windows, the dialogs) stands alone. The joined rooms and the single
# objects go to scripts/call-circles, which prints each circle and exits 1 when there is one.
#
#   room_call_circles.sh LINKER CALL_CIRCLES OBJECT...
#
# An OBJECT argument may hold several objects separated by ';' (a CMake list).
set -euo pipefail
case "${1:-}" in
  --help|-h) sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  -*) echo "$0: unknown option '$1'" >&2; exit 2 ;;
esac
if [ $# -lt 3 ]; then
  echo "usage: $0 LINKER CALL_CIRCLES OBJECT..." >&2
  exit 2
fi
linker=$1
circles=$2
shift 2

work=$(mktemp -d /tmp/zmu-roomcircles-XXXXXX)
trap 'rm -rf "$work"' EXIT

# The room of each object by its source file's name; objects of no room stand alone.
room_of() {
  case "$1" in
    editor_*|task_status_window.*|console_window.*|remote_browser.*|file_selection.*) echo editor_room ;;
    axis_child.*|online_*|motion_window.*|graph_window.*|filter_design.*|plot_charts.*) echo online_room ;;
    *) echo "" ;;
  esac
}

declare -A rooms=()
single=()
for arg in "$@"; do
  IFS=';' read -ra parts <<<"$arg"
  for o in "${parts[@]}"; do
    room=$(room_of "$(basename "$o")")
    if [ -n "$room" ]; then rooms[$room]+="$o;"; else single+=("$o"); fi
  done
done

joined=()
for room in "${!rooms[@]}"; do
  IFS=';' read -ra members <<<"${rooms[$room]}"
  "$linker" -r -o "$work/$room.o" "${members[@]}"
  joined+=("$work/$room.o")
done
status=0
"$circles" "${single[@]}" "${joined[@]}" || status=$?
exit "$status"
