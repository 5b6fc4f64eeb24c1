#!/usr/bin/env bash
# Runs the demo under Xvfb, clicks "Run the Server", and takes screenshots of
# the main window with the simulated players, of the same two minutes later
# with the game log read, beside the web view of the same program in a
# desktop browser (and the web view at a phone's width), and of the settings
# window; then of the statistics, foreign players and admins' notes windows.
#   scripts/screenshot.sh [output folder]   (default build/screenshots)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/build/screenshots}
bash "$top/scripts/setup.sh" build demo screenshot
cmake -S "$top" -B "$top/build" >/dev/null
cmake --build "$top/build" -j "$(nproc)" --target vardomir igi2sim vardomir-demo-setup >/dev/null
mkdir -p "$out"

work=$(mktemp -d)
folder="$work/PC"
"$top/build/sim/vardomir-demo-setup" "$folder" >/dev/null
# The web view on a free port, whatever else listens on this host.
printf 'WebListen=127.0.0.1:0\n' >>"$folder/vardomir.conf"

exec 3<> <(:)
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
read -r -t 10 display <&3 || { echo "Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$display"

cleanup() {
  [ -n "${tool:-}" ] && kill "$tool" 2>/dev/null || true
  if [ -f "$folder/igi2sim.run" ]; then
    pid=$(sed -n 's/.*"pid": *\([0-9]*\).*/\1/p' "$folder/igi2sim.run")
    [ -n "$pid" ] && kill "$pid" 2>/dev/null || true
  fi
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

(cd "$folder" && exec "$top/build/views/vardomir") >"$work/vardomir.log" 2>&1 &
tool=$!
xdotool search --sync --name "Vardomir By Ostrelk" >/dev/null
sleep 1
# "Run the Server" (top left of the main window, which sits at 0,0).
xdotool mousemove 88 26 click 1
# Ten seconds of launch, then a few polls of the demo server. With no window
# manager under Xvfb the tool's minimise has no effect, so the simulated
# server's window is taken off the screen here instead.
sleep 19
xdotool search --name "IGI2 - Covert Strike" windowunmap 2>/dev/null || true
sleep 1
import -window root -crop 879x781+0+0 "$out/main-demo.png"
# Two minutes on, the game log has filled the records pane and the event log
# with the demo players' chat, arrivals, departures and warnings.
# The web view of the same program in headless chromium, at a desktop
# browser's width, taken at the same moment as the main window, and the two
# side by side; then the page at a phone's width.
sleep 100
url=$(sed -n 's/^Web view: //p' "$work/vardomir.log" | head -n 1)
[ -n "$url" ] || { echo "the program printed no web view address" >&2; exit 1; }
python3=/usr/bin/python3
"$python3" "$top/scripts/page_shot.py" "$url" "$work/page.png" -- \
  import -window root -crop 879x781+0+0 "$out/main-gamelog.png"
convert -background '#f0f0f0' "$out/main-gamelog.png" -size 24x1 xc:'#f0f0f0' "$work/page.png" \
  +repage -gravity north +append "$out/main-and-web-view.png"
"$python3" "$top/scripts/page_shot.py" "$url" "$out/web-view-phone.png" 420 857
# "Settings  ".
xdotool mousemove 88 90 click 1
sleep 1
import -window root "$out/settings-demo.png"

# The statistics window after six hours of player-count history, the foreign
# players window and the admins' notes, grabbed from the program's own
# windows on Qt's offscreen platform in a demo folder of their own.
cmake --build "$top/build" -j "$(nproc)" --target stats_window_shots >/dev/null
"$top/build/sim/vardomir-demo-setup" "$work/shots/PC" >/dev/null
# The demo above holds the admin-panel port: this one takes a free port.
printf 'PanelPort=0\n' >"$work/shots/PC/vardomir.conf"
QT_QPA_PLATFORM=offscreen "$top/build/tests/stats/stats_window_shots" "$work/shots/PC" "$out" 2>/dev/null
echo "screenshots in $out"
