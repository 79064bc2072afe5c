#!/usr/bin/env bash
# Runs the real vespar-downloader on a private Xvfb server without a window
# manager: finds the window by its title, checks its size and place, opens
# the details by clicking the button where the layout table puts it, drags the
# window by its top rows, closes it with its close button (confirming the
# question with Enter), and saves
# screenshots in the given folder.
#   window_xvfb_test.sh BINARY LAYOUT_TABLE SCREENSHOT_FOLDER
set -euo pipefail

binary=$1
table=$2
shots=$3
for tool in Xvfb xdotool import od; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps installs it)"; exit 1; }
done
mkdir -p "$shots"

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb
home="$work/home"
make_home "$home"
# A Korean desktop: Qt's own texts (the boxes' buttons) come in Korean too.
run_in_home "$home" LANG=ko_KR.UTF-8 VESPAR_UI_PREVIEW=1 "$binary" >"$work/app.log" 2>&1 &
app_pid=$!

wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vespar Downloader$' | head -n 1) ||
  fail "no window titled 'Vespar Downloader': $(cat "$work/app.log")"


read -r _ _ W H <<<"$(record 0)"
[ "$W x $H" = "640 x 390" ] || fail "record 0 gives $W x $H"
# Centred on the 1024 x 768 screen, halves truncated.
wait_for "$((512 - W / 2)) $((384 - H / 2)) $W $H" geometry "$wid"
read -r x y _ _ <<<"$(geometry "$wid")"
import -window root -crop "${W}x${H}+${x}+${y}" "$shots/vespar-downloader.png"

# The details button's record: click its middle.
read -r bx by bw bh <<<"$(record 14)"
read -r _ _ _ list_h <<<"$(record 16)"
xdotool mousemove --window "$wid" $((bx + bw / 2)) $((by + bh / 2)) click 1
wait_for "$x $y $W $((H + list_h + 10))" geometry "$wid"
import -window root -crop "${W}x$((H + list_h + 10))+${x}+${y}" "$shots/vespar-downloader-details.png"

xdotool mousemove --window "$wid" $((bx + bw / 2)) $((by + bh / 2)) click 1
wait_for "$x $y $W $H" geometry "$wid"

# A press below the top 50 rows moves nothing; dragged by the title strip the
# window follows the mouse (no window manager here: the window moves itself).
# The events are handled in order, so once the second drag shows, the first
# would have shown too.
xdotool mousemove --window "$wid" 300 120 mousedown 1
xdotool mousemove_relative --sync 40 30
xdotool mouseup 1
xdotool mousemove --window "$wid" 300 20 mousedown 1
xdotool mousemove_relative --sync 40 30
xdotool mouseup 1
wait_for "$((x + 40)) $((y + 30)) $W $H" geometry "$wid"

# The close button asks first; Enter confirms, the window closes and the
# program ends.
read -r cx cy cw ch <<<"$(record 17)"
xdotool mousemove --window "$wid" $((cx + cw / 2)) $((cy + ch / 2)) click 1
confirm_question "the close button" "$shots/vespar-downloader-exit-question.png"
timeout 20 tail --pid="$app_pid" -f /dev/null || fail "the program did not end after close"
wait "$app_pid" || fail "the program exited with $?"
app_pid=""
echo "screenshots: $shots/vespar-downloader.png $shots/vespar-downloader-details.png" \
  "$shots/vespar-downloader-exit-question.png"
