#!/usr/bin/env bash
# The real vespar-downloader against the real demo server on a private Xvfb
# server (no window manager), driven the way a player drives it:
#   0. Without a configuration server, one "DownList Failed" box, no lock, and
#      status 1 once it is answered.
#   1. Start is pressed where the layout table puts it once its pixels show it
#      enabled; a screenshot is taken during the download, which is then
#      paused; a second start meanwhile ends with status 0 and brings the
#      first window back to the front; resumed, the download ends by itself
#      with status 0, every file identical to the server's, and the launch
#      script ran.
#   2. In a new home, the download is stopped half way with the close button
#      and the question confirmed with Enter (status 0); the next run
#      continues from the resume file and is stopped by SIGTERM (status 143);
#      the last run completes. Each continuing run never asks the server
#      again for the bytes already on disk, and the files end up identical.
#   3. SIGTERM while the engine's question about an existing file is open
#      answers it No and ends the window (status 143), the file kept.
#   window_demo_xvfb_test.sh BINARY DEMO_SERVER LAYOUT_TABLE SKIN_FOLDER SCREENSHOT_FOLDER
set -euo pipefail

binary=$1
server=$2
table=$3
skin=$4
shots=$5
for tool in Xvfb xdotool import convert composite compare display od sha256sum; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps installs it)"; exit 1; }
done
mkdir -p "$shots"

work=$(mktemp -d)
xvfb_pid=""
server_pid=""
app_pid=""
other_pid=""
cleanup() {
  for pid in "$app_pid" "$other_pid" "$server_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
. "$(dirname "$0")/xvfb_common.sh"

start_xvfb

# A limited rate per connection, so that a download lasts long enough to be
# watched, stopped and resumed: the large file (20 MiB) takes about 7 s.
"$server" --print-config-url --dump "$work/source" --verbose --rate 3000000 \
  >"$work/server.out" 2>"$work/server.log" &
server_pid=$!
wait_for yes bash -c "[ -s '$work/server.out' ] && echo yes"
config_url=$(head -n 1 "$work/server.out")
large_size=$(stat -c %s "$work/source/client/large.bin")

# Where the buttons are: the layout table's records (client coordinates).
read -r start_x start_y start_w start_h <<<"$(record 13)"
read -r close_x close_y close_w close_h <<<"$(record 17)"
read -r _ _ W H <<<"$(record 0)"

# The faces the start and pause place can show: the start strip's frame 0
# (disabled) and 1 (enabled), the pause strip's frame 1; RGB(255, 0, 255) is
# transparent.
faces=(disabled start pause)
convert "$skin/15104.png" -crop "${start_w}x${start_h}+0+0" +repage -transparent '#FF00FF' \
  "$work/face-disabled.png"
convert "$skin/15104.png" -crop "${start_w}x${start_h}+${start_w}+0" +repage \
  -transparent '#FF00FF' "$work/face-start.png"
convert "$skin/15107.png" -crop "${start_w}x${start_h}+${start_w}+0" +repage \
  -transparent '#FF00FF' "$work/face-pause.png"

# The face the start place shows ("disabled", "start" or "pause"), with the
# window's top-left corner at $1 $2: each face is laid over the button's
# pixels, and the one that changes the fewest of them is the face shown
# (the caption drawn on top changes a few either way).
start_face() {
  import -window root -crop "${start_w}x${start_h}+$(($1 + start_x))+$(($2 + start_y))" +repage \
    "$work/place.png"
  local face best="" best_ae="" ae
  for face in "${faces[@]}"; do
    composite "$work/face-$face.png" "$work/place.png" "$work/over.png"
    ae=$(compare -metric AE -fuzz 8% "$work/over.png" "$work/place.png" null: 2>&1 || true)
    if [ -z "$best_ae" ] || [ "$ae" -lt "$best_ae" ]; then
      best=$face
      best_ae=$ae
    fi
  done
  echo "$best"
}

# Starts the window in home $1; sets app_pid, wid and the window's place x y.
start_window() {
  run_in_home "$1" VESPAR_CONFIG_URL="$config_url" "$binary" >>"$work/app.log" 2>&1 &
  app_pid=$!
  wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vespar Downloader$' | head -n 1) ||
    fail "no window titled 'Vespar Downloader': $(cat "$work/app.log")"
  wait_for "$((512 - W / 2)) $((384 - H / 2)) $W $H" geometry "$wid"
  read -r x y _ _ <<<"$(geometry "$wid")"
}

click() {
  xdotool mousemove --window "$wid" $(($1 + $3 / 2)) $(($2 + $4 / 2)) click 1
}

# Waits for the window's program to end; fails unless its status is 0.
wait_end() {
  local status=0
  timeout 60 tail --pid="$app_pid" -f /dev/null || fail "the program did not end: $(cat "$work/app.log")"
  wait "$app_pid" || status=$?
  app_pid=""
  [ "$status" -eq 0 ] || fail "the program ended with status $status: $(cat "$work/app.log")"
}

# Size of the large file's part file in home $1 (0 while there is none).
part_size() {
  stat -c %s "$1/downloads/client/large.bin.tmp" 2>/dev/null || echo 0
}

# Every file below the download folder of home $1 equals the server's, and
# the launch script left its mark.
check_download() {
  local download=$1/downloads checked=0 name
  wait_seconds=30 wait_for yes bash -c "[ -e '$download/launched.txt' ] && echo yes"
  while IFS= read -r -d '' file; do
    name=${file#"$download"/}
    [ "$name" = launched.txt ] && continue
    [ -e "$work/source/$name" ] || fail "$name is not among the server's files"
    [ "$(sha256sum <"$file")" = "$(sha256sum <"$work/source/$name")" ] ||
      fail "$name differs from the server's file"
    checked=$((checked + 1))
  done < <(find "$download" -type f -print0)
  [ "$checked" -eq 7 ] || fail "$checked files downloaded, not 7"
  [ -z "$(find "$download" -name '*.tmp')" ] || fail "part files left: $(find "$download" -name '*.tmp')"
}

# --- 0. No configuration: one box without an owner, nothing else ---------
home0=$work/home0
make_home "$home0"
run_in_home "$home0" VESPAR_CONFIG_URL=http://127.0.0.1:1/vespar.ini "$binary" >>"$work/app.log" 2>&1 &
app_pid=$!
box=$(timeout 30 xdotool search --sync --onlyvisible --name '^DownList Failed$' | head -n 1) ||
  fail "no 'DownList Failed' box: $(cat "$work/app.log")"
[ "$(xdotool search --onlyvisible --pid "$app_pid" | wc -l)" -eq 1 ] || fail "more than the one box"
[ -z "$(ls -A "$home0/runtime")" ] || fail "a failed start left $(ls -A "$home0/runtime")"
xdotool windowfocus --sync "$box" key Return
status=0
timeout 30 tail --pid="$app_pid" -f /dev/null || fail "the program did not end after the box"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq 1 ] || fail "a failed start ended with $status"

# --- 1. A whole download, a second start meanwhile -------------------------
home1=$work/home1
make_home "$home1"
start_window "$home1"
wait_seconds=60 wait_for start start_face "$x" "$y"
click "$start_x" "$start_y" "$start_w" "$start_h"
wait_for pause start_face "$x" "$y"
# Past a third of the large file, the once-a-second display has moved.
wait_for yes bash -c "[ \$(stat -c %s '$home1/downloads/client/large.bin.tmp' 2>/dev/null || echo 0) -ge $((large_size / 3)) ] && echo yes"
import -window root -crop "${W}x${H}+${x}+${y}" +repage "$shots/vespar-downloader-downloading.png"
# Paused (the pause button takes Start's place), so that the first instance
# is still at work whenever the second start comes, however slow the machine.
click "$start_x" "$start_y" "$start_w" "$start_h"
wait_for start start_face "$x" "$y"

# Another window takes the focus and covers the top of ours; the second start
# brings ours back on top. (Without a window manager X refuses the focus to
# a request older than the other window's; the window then asks for
# attention, which only a window manager shows.)
convert "$shots/vespar-downloader-downloading.png" -crop 200x30+0+0 +repage "$work/title.png"
# Pixels differing between the screen at our window's title and the title.
title_differs() {
  import -window root -crop "200x30+$x+$y" +repage "$work/title-now.png"
  compare -metric AE -fuzz 2% "$work/title-now.png" "$work/title.png" null: 2>&1 || true
}
display -geometry +0+0 -title other-window "$shots/vespar-downloader-downloading.png" &
other_pid=$!
other=$(timeout 30 xdotool search --sync --onlyvisible --name '^other-window$' | head -n 1) ||
  fail "the other window did not show"
xdotool windowraise "$other" windowfocus --sync "$other"
[ "$(title_differs)" -gt 1000 ] || fail "the other window does not cover ours"
second_status=0
(run_in_home "$home1" VESPAR_CONFIG_URL="$config_url" timeout 60 "$binary") >"$work/second.log" 2>&1 ||
  second_status=$?
[ "$second_status" -eq 0 ] || fail "the second start ended with $second_status: $(cat "$work/second.log")"
[ ! -s "$work/second.log" ] || fail "the second start said something: $(cat "$work/second.log")"
[ "$(xdotool search --onlyvisible --name '^Vespar Downloader$' | wc -l)" -eq 1 ] ||
  fail "the second start left a window"
wait_for 0 title_differs
kill "$other_pid" 2>/dev/null || true
wait "$other_pid" 2>/dev/null || true
other_pid=""
# Resumed with Start.
click "$start_x" "$start_y" "$start_w" "$start_h"
wait_for pause start_face "$x" "$y"

wait_end
check_download "$home1"

# --- 2. Close half way, then continue from the resume file ----------------
home2=$work/home2
make_home "$home2"
start_window "$home2"
wait_seconds=60 wait_for start start_face "$x" "$y"
click "$start_x" "$start_y" "$start_w" "$start_h"
wait_for yes bash -c "[ \$(stat -c %s '$home2/downloads/client/large.bin.tmp' 2>/dev/null || echo 0) -ge $((large_size / 4)) ] && echo yes"
click "$close_x" "$close_y" "$close_w" "$close_h"
# The question is a second window of the program; Enter confirms it.
confirm_question "the close button"
wait_end
kept=$(part_size "$home2")
[ "$kept" -gt 0 ] && [ "$kept" -lt "$large_size" ] || fail "the part file holds $kept bytes"
[ -e "$home2/documents/Vespar Downloader/Vespar Downloader.qzx" ] || fail "no resume file"

# Asks the server's log, from line $1 on, whether the large file was asked
# for only from past the first $2 bytes.
check_ranges_from() {
  tail -n +"$1" "$work/server.log" | grep ' GET .*/client/large\.bin Range: ' \
    >"$work/large.gets" || fail "the run never asked for the large file"
  local first range
  while read -r _ _ _ _ range; do
    first=${range#bytes=}
    first=${first%%-*}
    [ "$first" -gt 0 ] && [ "$first" -le "$2" ] ||
      fail "a run asked for $range with $2 bytes on disk"
  done <"$work/large.gets"
}

# A stop signal (a logout, a kill) ends the window the same way, without the
# question.
log_mark=$(($(wc -l <"$work/server.log") + 1))
start_window "$home2"
wait_seconds=60 wait_for start start_face "$x" "$y"
click "$start_x" "$start_y" "$start_w" "$start_h"
wait_for yes bash -c "[ \$(stat -c %s '$home2/downloads/client/large.bin.tmp' 2>/dev/null || echo 0) -ge $((kept + large_size / 8)) ] && echo yes"
kill -TERM "$app_pid"
status=0
timeout 60 tail --pid="$app_pid" -f /dev/null || fail "the program did not end on SIGTERM"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq $((128 + 15)) ] || fail "SIGTERM ended the program with $status: $(cat "$work/app.log")"
check_ranges_from "$log_mark" "$kept"
kept=$(part_size "$home2")
[ "$kept" -lt "$large_size" ] || fail "the part file holds $kept bytes"

log_mark=$(($(wc -l <"$work/server.log") + 1))
start_window "$home2"
wait_seconds=60 wait_for start start_face "$x" "$y"
click "$start_x" "$start_y" "$start_w" "$start_h"
wait_end
check_download "$home2"
check_ranges_from "$log_mark" "$kept"

# --- 3. A stop signal while the engine's question is open ----------------
# A file of the same name is already there: at the end the engine asks
# whether to overwrite it. SIGTERM then answers the question No (the file is
# kept) and the window ends without waiting for the player.
home3=$work/home3
make_home "$home3"
mkdir -p "$home3/downloads/client"
echo "the player's own file" >"$home3/downloads/client/small.dat"
start_window "$home3"
wait_seconds=60 wait_for start start_face "$x" "$y"
click "$start_x" "$start_y" "$start_w" "$start_h"
# The question's box, by its caption (a window of the program besides ours).
question_shown() {
  local w
  for w in $(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null); do
    [ "$w" != "$wid" ] && [ "$(xdotool getwindowname "$w")" = "알림" ] && echo yes && return
  done
  echo no
}
wait_seconds=60 wait_for yes question_shown
kill -TERM "$app_pid"
status=0
timeout 30 tail --pid="$app_pid" -f /dev/null || fail "the program did not end with its question open"
wait "$app_pid" || status=$?
app_pid=""
[ "$status" -eq $((128 + 15)) ] || fail "SIGTERM during the question ended the program with $status"
[ "$(cat "$home3/downloads/client/small.dat")" = "the player's own file" ] ||
  fail "the existing file was overwritten"
echo "screenshot: $shots/vespar-downloader-downloading.png"
