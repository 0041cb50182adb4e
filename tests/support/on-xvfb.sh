#!/usr/bin/env bash
# Runs a Qt test program on a virtual X display of its own, through the xcb platform: what the
# window really shows, its selection clipboard and its painting, instead of offscreen's stand-ins.
#
#   on-xvfb.sh <program> [arguments...]
# Xvfb picks a free display number itself (-displayfd), so parallel runs never collide. Exit
# status: the program's; 1 when Xvfb does not start.
set -euo pipefail

state=$(mktemp -d /tmp/quenbry-on-xvfb-XXXXXX)
xvfb_pid=''
cleanup() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; wait "$xvfb_pid" 2>/dev/null || true; fi
  rm -rf "$state"
}
trap cleanup EXIT

command -v Xvfb >/dev/null || { echo "on-xvfb: Xvfb is not installed (scripts/install-deps.sh test)" >&2; exit 1; }
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$state/display" 2>"$state/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$state/display" ] && break
  kill -0 "$xvfb_pid" 2>/dev/null || break
  sleep 0.1
done
display=$(tr -d '\n' <"$state/display" 2>/dev/null || true)
if [ -z "$display" ]; then
  echo "on-xvfb: Xvfb did not start" >&2
  cat "$state/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$display" QT_QPA_PLATFORM=xcb
status=0
"$@" || status=$?
exit "$status"
