#!/usr/bin/env bash
# One run of the program without a display: a virtual X display (Xvfb), the program started in
# the demo's working folder, a span of about an hour typed in, its button pressed, the text-import
# CSV awaited in Calc's window, and a screenshot taken. The demo data server must be running
# (demo/server.sh start).
#
#   bash demo/xvfb-demo.sh <program>
# Leaves demo/work/screenshot-window.png (the window with its span, before the press) and
# demo/work/screenshot.png (the screen with the CSV open in Calc), and prints the CSV's path.
set -euo pipefail

program=$(realpath "$1")
here=$(cd "$(dirname "$0")" && pwd)
work=${QUENBRY_DEMO_WORK:-$here/work}   # demo/work-ssh for the SSH mode
csv=$work/csv/quenbry.csv           # SAVE_PATH and SAVE_FILE of demo/work/Quenbry.ini
title="毎秒データCSVファイル化機能"
state=$(mktemp -d /tmp/quenbry-xvfb-XXXXXX)

say() { printf 'xvfb demo: %s\n' "$*"; }

xvfb_pid='' program_pid='' calc_pid=''
cleanup() {
  set +e
  [ -n "$calc_pid" ] && kill "$calc_pid" 2>/dev/null
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
  rm -rf "$state"
}
trap cleanup EXIT

# await <seconds> <command...>: until the command succeeds.
await() {
  local limit=$(( $1 * 10 )); shift
  for _ in $(seq "$limit"); do "$@" >/dev/null 2>&1 && return 0; sleep 0.1; done
  return 1
}

display=''
for n in $(seq 90 130); do
  if [ ! -e "/tmp/.X11-unix/X$n" ] && [ ! -e "/tmp/.X$n-lock" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { say "no free X display number"; exit 1; }
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp >"$state/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
await 10 test -S "/tmp/.X11-unix/X${display#:}" || { say "Xvfb did not start"; exit 1; }

# A throwaway Calc profile: no tip of the day, no first-start notice, nothing left in ~/.config.
calc_version=$(dpkg-query -W -f='${Version}' libreoffice-calc 2>/dev/null | sed -E 's/^[0-9]+://; s/^([0-9]+\.[0-9]+).*/\1/')
mkdir -p "$state/config/libreoffice/4/user"
cat >"$state/config/libreoffice/4/user/registrymodifications.xcu" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="ShowTipOfTheDay" oor:op="fuse"><value>false</value></prop></item>
<item oor:path="/org.openoffice.Setup/Product"><prop oor:name="ooSetupLastVersion" oor:op="fuse"><value>${calc_version:-7.4}</value></prop></item>
</oor:items>
EOF
export XDG_CONFIG_HOME=$state/config

mkdir -p "$work/csv"
rm -f "$csv" "$work/screenshot.png" "$work/screenshot-window.png"
(cd "$work" && exec "$program") >"$state/program.log" 2>&1 &
program_pid=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$program_pid" 2>/dev/null | head -n 1) || true
[ -n "$window" ] || { say "the window did not appear"; cat "$state/program.log"; exit 1; }
sleep 1

# The rows start out equal, the moment of the start: make the span begin an hour earlier, on the
# full hour, as an operator would type it (Tab moves to the next field and selects its text).
hour=$((10#$(date +%H)))
start_hour=$(printf '%02d' $(( hour > 0 ? hour - 1 : 0 )))
xdotool windowfocus --sync "$window"
xdotool key --delay 60 Tab Tab Tab
xdotool type --delay 60 "$start_hour"
xdotool key --delay 60 Tab
xdotool type --delay 60 00
xdotool key --delay 60 Tab
xdotool type --delay 60 00
xdotool key --delay 60 Tab
sleep 0.5
import -window "$window" "$work/screenshot-window.png"

# btnExec's middle, in pixels from the window's corner.
say "pressing the button of \"$title\" for the span from $start_hour:00:00 to now"
xdotool mousemove --window "$window" 222 186 click 1

if ! await 120 test -s "$csv"; then
  import -window root "$work/screenshot.png"
  say "no CSV arrived within two minutes; see $work/screenshot.png"
  exit 1
fi
say "CSV downloaded: $csv ($(($(wc -l <"$csv") - 1)) rows)"

# Calc's window names the file once it shows it. Calc opens the CSV with the import settings the
# program passes, so no Text Import dialog is expected; one that comes anyway is accepted.
name=$(basename "$csv")
calc=''
for _ in $(seq 900); do   # 90 s: Calc's first start in a new profile is slow
  calc=$(xdotool search --onlyvisible --name "${name//./\\.}.*LibreOffice Calc" 2>/dev/null | head -n 1) || true
  [ -n "$calc" ] && break
  dialog=$(xdotool search --onlyvisible --name 'Text Import' 2>/dev/null | head -n 1) || true
  [ -n "$dialog" ] && xdotool windowfocus --sync "$dialog" key Return
  sleep 0.1
done
if [ -z "$calc" ]; then
  import -window root "$work/screenshot.png"
  say "Calc did not show $name within 90 s; see $work/screenshot.png"
  exit 1
fi
calc_pid=$(xdotool getwindowpid "$calc" 2>/dev/null || true)
sleep 3
import -window root "$work/screenshot.png"

# Calc quits by itself on Ctrl+Q (nothing was changed); the cleanup ends what is left by its id.
xdotool windowfocus --sync "$calc" key ctrl+q || true
[ -n "$calc_pid" ] && await 15 sh -c "! kill -0 $calc_pid" && calc_pid=''

say "screenshots: $work/screenshot-window.png (the window), $work/screenshot.png (the CSV in Calc)"
say "CSV: $csv"
