#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the normal build, the Debian package,
# the Windows program and its installer under Wine, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets briefly and the benchmarks' smoke run. Prints how long
# each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
# The Linux tests wait on servers, timers and child programs more than they compute (at one test a
# core they kept both cores of a 2-core machine 40 % busy): one more test than cores runs at once.
test_jobs=$((jobs + 1))
phase_started=$SECONDS
all_started=$SECONDS
phase() {  # phase <name>: the previous phase's time, then the next one's name
  local now=$SECONDS
  [ -z "${phase_name:-}" ] || printf 'test: %-28s %3d:%02d\n' "$phase_name" $(((now - phase_started) / 60)) $(((now - phase_started) % 60))
  phase_name=$1 phase_started=$now
}
build() {  # build <dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

phase "installs"
bash scripts/install-deps.sh test

# Tests that need a server take a free port of their own; those of port 514 (rsh) hold the
# resource lock "rsh" and run one at a time.
phase "linux build"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
phase "linux tests"
(cd build && ctest --output-on-failure -j "$test_jobs" -LE wine)

# The Debian package: its files, lintian, the menu entry, its AppStream data, its dependencies,
# and the installed program's first start.
phase "debian package"
bash scripts/check-deb.sh --install build

# The Windows program and its installer: cross-built, its own tests under Wine, then the Linux-side
# tests that run its programs and the installer under the same Wine against the real servers.
# The installer is made again afterwards from the whole tested tree: it must take only its own
# programs from there, however many .exe files the tests left beside them.
phase "windows installer"
bash scripts/build-installer.sh
phase "windows build and tests"
bash scripts/test-windows.sh -- ctest --test-dir build --output-on-failure -j "$jobs" -L wine
phase "windows installer again"
bash scripts/build-installer.sh

if [ "${QUENBRY_SKIP_SANITIZERS:-0}" != 1 ]; then
  phase "sanitizer build"
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DQUENBRY_SANITIZE=ON -DQUENBRY_BENCH=OFF
  phase "sanitizer tests"
  (cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j "$test_jobs" -LE wine)
fi

# Each fuzz target for a few seconds; `bash scripts/fuzz.sh 600` is the longer run.
phase "fuzz"
bash scripts/fuzz.sh "${QUENBRY_FUZZ_SECONDS:-5}"

# The benchmarks still produce every figure (a few seconds; only `bash scripts/bench.sh` judges the goals).
phase "bench smoke"
bash scripts/bench.sh --smoke --build-dir build
phase ""
printf 'test: every test passed in %d:%02d\n' $(((SECONDS - all_started) / 60)) $(((SECONDS - all_started) % 60))
