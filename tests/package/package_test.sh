#!/usr/bin/env bash
# Builds the Debian package from what is built (scripts/package --no-build,
# which also runs the validators), unpacks it into a temporary root with
# dpkg-deb -x, checks where every file went, and runs the programs from there:
# the console's --help, --version and --list against the demo server, and the
# window's start-up under a private Xvfb server (its window appears with the
# title and the window class the desktop entry names).
#   package_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail

src=$1
build=$2
for tool in dpkg-deb cpack Xvfb xdotool od; do
  command -v "$tool" >/dev/null || { echo "missing $tool (scripts/deps installs it)"; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
server_pid=""
cleanup() {
  for pid in "$app_pid" "$server_pid" "$xvfb_pid"; do
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; exit 1; }

VESPAR_BUILD_DIR=$build "$src/scripts/package" --no-build "$work/out" | tee "$work/package.log"
deb=$(tail -n 1 "$work/package.log")
[ -f "$deb" ] || fail "no package"
version=$(dpkg-deb -f "$deb" Version)
depends=$(dpkg-deb -f "$deb" Depends)
for d in fonts-nanum libqt6widgets6 libcurl4; do
  [[ ", $depends," == *", $d"[\ ,]* ]] || fail "Depends lacks $d: $depends"
done

root="$work/root"
dpkg-deb -x "$deb" "$root"
id=net.vespar.Downloader
expected=(
  usr/bin/vespar-console
  usr/bin/vespar-downloader
  "usr/share/applications/$id.desktop"
  "usr/share/metainfo/$id.metainfo.xml"
  usr/share/man/man1/vespar-console.1.gz
  usr/share/man/man1/vespar-downloader.1.gz
  usr/share/doc/vespar-downloader/copyright
  usr/share/doc/vespar-downloader/changelog.Debian.gz
  usr/share/locale/ko/LC_MESSAGES/vespar-console.mo
)
for size in 16 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
got=$(cd "$root" && find . -type f | sed 's|^\./||' | sort)
want=$(printf '%s\n' "${expected[@]}" | sort)
[ "$got" = "$want" ] || fail "files in the package differ:$(diff <(echo "$want") <(echo "$got"))"

# Each icon is a PNG of its folder's size (width and height in the header).
for size in 16 24 32 48 64 128 256 512; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$id.png"
  read -r w h <<<"$(od -An -t u4 --endian=big -j 16 -N 8 "$png")"
  [ "$w x $h" = "$size x $size" ] || fail "$png is $w x $h"
done

# The entry starts the installed window and names the installed icon.
entry="$root/usr/share/applications/$id.desktop"
key() { sed -n "s/^$1=//p" "$entry"; }
[ "$(key Exec)" = vespar-downloader ] || fail "Exec=$(key Exec)"
[ "$(key Icon)" = "$id" ] || fail "Icon=$(key Icon)"
wm_class=$(key StartupWMClass)
[ -n "$wm_class" ] || fail "no StartupWMClass"

console="$root/usr/bin/vespar-console"
"$console" --help >"$work/help.txt" || fail "--help exited with $?"
grep -q -- '--config-url URL' "$work/help.txt" || fail "--help: $(cat "$work/help.txt")"
[ "$("$console" --version)" = "vespar-console ${version%-*}" ] ||
  fail "--version says '$("$console" --version)', the package is $version"

# A home of its own for each program run.
home="$work/home"
mkdir -p "$home/documents" "$home/state" "$home/config" "$home/runtime"
chmod 700 "$home/runtime"
run_env=(env -i PATH="$PATH" HOME="$home" XDG_DOCUMENTS_DIR="$home/documents"
         XDG_STATE_HOME="$home/state" XDG_CONFIG_HOME="$home/config"
         XDG_RUNTIME_DIR="$home/runtime" VESPAR_INSTANCE_DIR="$home/runtime")

mkfifo "$work/url"
"$build/bin/vespar-demo-server" --print-config-url >"$work/url" 2>"$work/server.log" &
server_pid=$!
read -r -t 30 config_url <"$work/url" || fail "the demo server did not start: $(cat "$work/server.log")"
"${run_env[@]}" "$console" --list --config-url "$config_url" >"$work/list.txt" 2>"$work/list.err" ||
  fail "--list exited with $?: $(cat "$work/list.err")"
[ -s "$work/list.txt" ] || fail "--list printed nothing"
# The installed catalogue beside the installed program: Korean under a Korean locale.
"${run_env[@]}" LANG=ko_KR.UTF-8 "$console" --list --config-url "http://127.0.0.1:1/vespar.ini" \
  >/dev/null 2>"$work/korean.err" && fail "--list against nothing succeeded"
grep -q '다운로드 목록 실패' "$work/korean.err" || fail "not in Korean: $(cat "$work/korean.err")"

mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 30 number <"$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$number"
"${run_env[@]}" DISPLAY="$DISPLAY" VESPAR_CONFIG_URL="$config_url" \
  "$root/usr/bin/vespar-downloader" >"$work/app.log" 2>&1 &
app_pid=$!
wid=$(timeout 30 xdotool search --sync --onlyvisible --name '^Vespar Downloader$' | head -n 1) ||
  fail "no window titled 'Vespar Downloader': $(cat "$work/app.log")"
xdotool search --class "^$wm_class\$" | grep -qx "$wid" ||
  fail "the window's class is not StartupWMClass=$wm_class"
kill "$app_pid"
wait "$app_pid" 2>/dev/null || true
app_pid=""
echo "package $deb ($version): files, console and window from the unpacked root pass"
