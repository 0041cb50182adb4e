#!/usr/bin/env bash
# The Windows program, quenbry-csv.exe, under Wine in the demo's working folder, against the demo
# data server (demo/server.sh start). Its prefix is private (BUILD_DIR/wine-demo), with code page
# 932 and the Japanese font replacements; rsh.exe runs from beside the program.
#
#   bash demo/wine-demo.sh BUILD_DIR            the window on this machine's display
#   bash demo/wine-demo.sh BUILD_DIR --xvfb     no display needed: Xvfb and a Wine desktop (so the
#                                               title bar shows), a span of about an hour typed in,
#                                               the button pressed; leaves demo/work/screenshot-windows.png
#                                               (the window before the press), screenshot-windows-done.png
#                                               and the CSV
set -euo pipefail
build=$(realpath "$1")
mode=${2:-window}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
work=$here/work
csv=$work/csv/quenbry.csv           # SAVE_PATH and SAVE_FILE of demo/work/Quenbry.ini
program=$build/src/quenbry-csv.exe
probe=$build/tests/windows/winprobe.exe

say() { printf 'wine demo: %s\n' "$*"; }
for f in "$program" "$build/src/rsh.exe"; do [ -f "$f" ] || { say "$f is not built"; exit 1; }; done

xvfb_pid='' program_pid=''
cleanup() {
  set +e
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  quenbry_wine_stop
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

display=${DISPLAY:-}
source "$root/scripts/wine-env.sh"
quenbry_wine_start "$build/wine-demo"
quenbry_wine_fonts
# The glyphs of the title bar's buttons.
cp -n /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
mkdir -p "$work/csv"
rm -f "$csv"

if [ "$mode" != --xvfb ]; then
  export DISPLAY=$display
  say "quenbry-csv.exe runs in demo/work; the CSV lands in demo/work/csv. Close the window to stop."
  (cd "$work" && wine "$program")
  exit 0
fi

[ -f "$probe" ] || { say "$probe is not built"; exit 1; }
# No window manager on Xvfb: a Wine desktop draws the title bars. It takes effect at the next start
# of the prefix's wineserver.
wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d 800x600 /f >/dev/null 2>&1
quenbry_wine_stop
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
Xvfb "$display" -screen 0 800x600x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done

(cd "$work" && exec wine "$program") >/dev/null 2>&1 &
program_pid=$!
state=$(wine "$probe" wait-enabled btnExec 1 60) || { say "the window did not appear"; exit 1; }
centre() { awk -F'\t' -v n="$1" '$1=="control" && $2==n {print int(($5+$7)/2), int(($6+$8)/2)}' <<<"$state"; }

# Both rows start at the moment of the start: the span begins an hour earlier on the full hour, typed
# as an operator would (a click selects the field's text, Tab moves on and selects the next).
hour=$((10#$(date +%H)))
start_hour=$(printf '%02d' $(( hour > 0 ? hour - 1 : 0 )))
xdotool mousemove $(centre lblInfomation) click 1 sleep 0.5
xdotool mousemove $(centre txtHour_0) click 1 sleep 0.3 key --delay 60 ${start_hour:0:1} ${start_hour:1:1} Tab 0 0 Tab 0 0 Tab
sleep 0.5
import -window root "$work/screenshot-windows.png"

say "pressing the button for the span from $start_hour:00:00 to now"
xdotool mousemove $(centre btnExec) click 1
for _ in $(seq 1200); do [ -s "$csv" ] && break; sleep 0.1; done
state=$(wine "$probe" wait-enabled btnExec 1 60) || true
import -window root "$work/screenshot-windows-done.png"
[ -s "$csv" ] || { say "no CSV arrived; see $work/screenshot-windows-done.png"; exit 1; }
say "CSV downloaded: $csv ($(($(wc -l <"$csv") - 1)) rows); status line: \"$(awk -F'\t' '$2=="lblMsg"{print $9}' <<<"$state")\""
say "(no Excel in Wine: the CSV is saved and not opened)"
xdotool mousemove $(centre cmdEnd) click 1
wait "$program_pid" 2>/dev/null || true
program_pid=''
say "screenshots: $work/screenshot-windows.png (the window), $work/screenshot-windows-done.png (after the run)"
