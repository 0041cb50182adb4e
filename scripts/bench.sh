#!/usr/bin/env bash
# Builds the benchmarks in Release and prints one table: each performance figure beside its
# reference measured in the same run, their ratio, the goal and whether it was met. Starts what it
# needs (vsftpd, the rsh service on port 514, a private sshd, Xvfb) and stops it again; needs root.
#
#   bash scripts/bench.sh               the full run, a few minutes
#   bash scripts/bench.sh --smoke       a few seconds: every figure is still produced (goals not judged)
#   bash scripts/bench.sh --record      the full run, its table kept in bench/RESULTS.md
#   more: --only 1,5 (some figures), --build-dir DIR (an existing build instead of build-bench),
#         --windows-build-dir DIR (an existing Windows tree, with its Wine in DIR/wine, instead of
#         build-bench-windows; the test command passes the one it has just tested)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

usage() { echo "usage: bash scripts/bench.sh [--smoke | --record] [--only N,N] [--build-dir DIR] [--windows-build-dir DIR]" >&2; exit 2; }

build=$root/build-bench
own_build=1
windows_build=$root/build-bench-windows
smoke=0
record=0
driver_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --smoke) smoke=1; driver_args+=(--smoke) ;;
    --record) record=1 ;;
    --only) [ $# -ge 2 ] || usage; driver_args+=(--only "$2"); shift ;;
    --build-dir) [ $# -ge 2 ] || usage; build=$(realpath "$2"); own_build=0; shift ;;
    --windows-build-dir) [ $# -ge 2 ] || usage; windows_build=$(realpath "$2"); shift ;;
    *) usage ;;
  esac
  shift
done
[ "$smoke" = 1 ] && [ "$record" = 1 ] && usage

bash scripts/install-deps.sh bench
if [ "$own_build" = 1 ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
targets=(bench_wait bench_ftp_download bench_request_file bench_settings
         bench_program bench_bare_window bench_soffice_standin bench_services bench_sftp_download)
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

# The Windows rows, under Wine: the wait's benchmark and rsh.exe (figure 1), the program and a bare
# window (figure 5) and the SFTP download (figure 7), cross-built into a tree of their own with a
# private prefix beside it. Without mingw-w64 or Wine the rows are skipped and the table says why;
# without the SSH libraries (their build, once per tree, fetches Debian's sources) the SFTP row alone.
if command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 && command -v wine >/dev/null 2>&1; then
  windows_targets=(bench_windows_wait rsh bench_program_win bench_bare_window_win)
  # The SSH libraries depend only on build-ssh-windows.sh and Debian's sources, not on the tree:
  # where the tests' Windows tree has them, they serve here too (their build takes minutes).
  if [ ! -e "$windows_build/ssh-deps/.built" ] && [ -e "$root/build-windows/ssh-deps/.built" ]; then
    mkdir -p "$windows_build"
    rm -rf "$windows_build/ssh-deps"
    cp -a "$root/build-windows/ssh-deps" "$windows_build/ssh-deps"
  fi
  if bash scripts/build-ssh-windows.sh "$windows_build"; then
    windows_targets+=(bench_windows_sftp)
  else
    echo "bench: OpenSSL and libssh2 for Windows could not be built: the Windows SFTP row is skipped" >&2
  fi
  # A new tree has no tests; an existing one (the tests' own) keeps its settings.
  new_tree=()
  [ -e "$windows_build/CMakeCache.txt" ] || new_tree=(-DQUENBRY_TESTS=OFF)
  cmake -S "$root" -B "$windows_build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
        -DCMAKE_BUILD_TYPE=Release "${new_tree[@]}" >/dev/null
  cmake --build "$windows_build" -j "$(nproc)" --target "${windows_targets[@]}"
  bash scripts/wine-env.sh run "$windows_build/wine" -- true
  driver_args+=(--windows-build-dir "$windows_build" --wine-dir "$windows_build/wine")
else
  echo "bench: no mingw-w64 or Wine here (bash scripts/install-deps.sh windows): the Windows rows are skipped" >&2
fi

markdown=$build/bench-results.md
[ "$record" = 1 ] && markdown=$root/bench/RESULTS.md

# The driver ends what it started when it gets SIGTERM; a background job ignores the terminal's
# SIGINT, so Ctrl+C reaches it only through this trap.
/usr/bin/python3 bench/run.py --build-dir "$build" --markdown "$markdown" "${driver_args[@]}" &
driver=$!
trap 'kill -TERM "$driver" 2>/dev/null || true; wait "$driver" || true; exit 130' INT TERM HUP
status=0
wait "$driver" || status=$?
exit "$status"
