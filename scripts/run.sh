#!/usr/bin/env bash
# Installs what the program needs, builds it, starts the demo data server and the program in the
# demo's working folder, and stops the server when the program ends.
#
#   bash scripts/run.sh          the window on this machine's display
#   bash scripts/run.sh --xvfb   no display needed: a run under Xvfb that presses the button and
#                                leaves a screenshot and the CSV
#   bash scripts/run.sh --windows [--xvfb]   the same with the Windows program, quenbry-csv.exe,
#                                cross-built into build-windows and run under a private Wine
#   bash scripts/run.sh --ssh [--xvfb]   the program in SSH mode against a private sshd
#                                (demo/sshd.sh) in the working folder demo/work-ssh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

mode=window
windows=0
ssh=0
if [ "${1:-}" = --windows ]; then windows=1; shift; fi
if [ "${1:-}" = --ssh ] && [ $windows = 0 ]; then ssh=1; shift; fi
case "${1:-}" in
  "") ;;
  --xvfb) mode=xvfb ;;
  *) echo "usage: bash scripts/run.sh [--windows | --ssh] [--xvfb]" >&2; exit 2 ;;
esac

if [ "$mode" = window ] && [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run: there is no display here (DISPLAY and WAYLAND_DISPLAY are not set), so the window cannot be shown."
  echo "run: you can still see the whole chain work: a run under Xvfb, a virtual display, presses the button"
  echo "     for you and leaves a screenshot of the CSV open in Calc, and the CSV itself:"
  echo "         bash scripts/run.sh $([ $windows = 1 ] && echo '--windows ')--xvfb"
  if [ -t 0 ] && [ -t 1 ]; then
    read -r -p "run: do that now? [Y/n] " answer || answer=n
    case "$answer" in [nN]*) exit 1 ;; esac
    mode=xvfb
  else
    exit 1
  fi
fi

if [ $windows = 1 ]; then
  bash scripts/install-deps.sh run
  bash scripts/install-deps.sh windows
  build=$root/build-windows
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$build" -j "$(nproc)" --target quenbry-csv rsh winprobe
  trap 'bash "$root/demo/server.sh" stop' EXIT
  trap 'exit 130' INT TERM
  bash demo/server.sh start
  if [ "$mode" = xvfb ]; then
    bash demo/wine-demo.sh "$build" --xvfb
  else
    bash demo/wine-demo.sh "$build"
  fi
  exit 0
fi

bash scripts/install-deps.sh run
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j "$(nproc)" --target quenbry-csv
program=$root/build/src/quenbry-csv

if [ $ssh = 1 ]; then
  trap 'bash "$root/demo/sshd.sh" stop' EXIT
  trap 'exit 130' INT TERM
  bash demo/sshd.sh start
  if [ "$mode" = xvfb ]; then
    QUENBRY_DEMO_WORK=$root/demo/work-ssh bash demo/xvfb-demo.sh "$program"
  else
    echo "run: the program runs in demo/work-ssh; the CSV lands in demo/work-ssh/csv. Close the window to stop."
    (cd demo/work-ssh && "$program")
  fi
  exit 0
fi

trap 'bash "$root/demo/server.sh" stop' EXIT
trap 'exit 130' INT TERM
bash demo/server.sh start

if [ "$mode" = xvfb ]; then
  bash demo/xvfb-demo.sh "$program"
else
  mkdir -p demo/work/csv
  echo "run: the program runs in demo/work; the CSV lands in demo/work/csv. Close the window to stop."
  (cd demo/work && "$program")
fi
