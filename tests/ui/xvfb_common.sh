# Helpers of the window tests under a private Xvfb server; sourced, not run.
# The sourcing script sets `work` (a temporary folder it removes) and `table`
# (the layout table) first.

fail() { echo "FAIL: $*"; exit 1; }

# Numbers of a layout record: flag, then four signed 16-bit little-endian
# values; prints the four values.
record() {
  od -An -t d2 --endian=little -j $((32 + $1 * 16 + 1)) -N 8 "$table" | xargs
}

# Waits until "$@" prints $want, at most $wait_seconds (default 20) s.
wait_for() {
  local want=$1; shift
  local got=""
  local tries=$(( ${wait_seconds:-20} * 10 ))
  for _ in $(seq 1 "$tries"); do
    got=$("$@" 2>/dev/null || true)
    [ "$got" = "$want" ] && return 0
    sleep 0.1
  done
  fail "waited for '$want' from '$*', last saw '$got'"
}

# Starts a private X server without a window manager; sets DISPLAY and
# xvfb_pid. The server names its display on the pipe once it accepts clients.
start_xvfb() {
  mkfifo "$work/display"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local number
  read -r -t 30 number <"$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$number"
}

# A home of its own below $1 with the XDG folders inside it; prints nothing.
make_home() {
  mkdir -p "$1/documents" "$1/state" "$1/config" "$1/runtime" "$1/downloads"
  chmod 700 "$1/runtime"
}

# Runs "$@" with only the home $1's environment (and DISPLAY, PATH) in place
# of the shell that calls it: call it in the background (its pid is $!) or
# in a subshell.
run_in_home() {
  local home=$1; shift
  exec env -i PATH="$PATH" DISPLAY="$DISPLAY" HOME="$home" XDG_DOCUMENTS_DIR="$home/documents" \
    XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" \
    VESPAR_INSTANCE_DIR="$home/runtime" XDG_DOWNLOAD_DIR="$home/downloads" "$@"
}

# "X Y WIDTH HEIGHT" of window $1.
geometry() {
  local WIDTH HEIGHT X Y WINDOW SCREEN
  eval "$(xdotool getwindowgeometry --shell "$1")"
  echo "$X $Y $WIDTH $HEIGHT"
}

# Confirms the program's question with Enter: the question is a second
# visible window of process $app_pid beside its main window $wid. With a
# second argument, the screen is saved there first.
confirm_question() {
  local box=""
  for _ in $(seq 1 200); do
    box=$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | grep -vx "$wid" | head -n 1 || true)
    [ -n "$box" ] && break
    sleep 0.1
  done
  [ -n "$box" ] || fail "no question after $1"
  if [ -n "${2:-}" ]; then
    # The box paints its buttons once it is mapped; wait until its picture settles.
    local last="" now=""
    for _ in $(seq 1 50); do
      now=$(import -window "$box" png:- 2>/dev/null | md5sum)
      [ -n "$last" ] && [ "$now" = "$last" ] && break
      last=$now
      sleep 0.1
    done
    import -window root "$2"
  fi
  xdotool windowfocus --sync "$box" key Return
}
