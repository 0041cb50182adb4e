#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the normal build, then the same
# suite under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

bash scripts/install-deps.sh test

jobs=$(nproc)
build() {  # build <dir> <cmake args...>
  local dir=$1; shift
  cmake -S "$root" -B "$dir" -G Ninja "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
}

build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j 1 -LE wine)

# The Debian package: its files, its dependencies, and the installed program's first start.
bash scripts/check-deb.sh --install build

# The Windows program and its installer: cross-built, its own tests under Wine, then the Linux-side
# tests that run its programs and the installer under the same Wine against the real servers.
bash scripts/build-installer.sh
bash scripts/test-windows.sh -- ctest --test-dir build --output-on-failure -j 1 -L wine

if [ "${QUENBRY_SKIP_SANITIZERS:-0}" != 1 ]; then
  build build-asan -DCMAKE_BUILD_TYPE=Debug -DQUENBRY_SANITIZE=ON -DQUENBRY_BENCH=OFF
  (cd build-asan && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest --output-on-failure -j 1 -LE wine)
fi

# Each fuzz target for a few seconds; `bash scripts/fuzz.sh 600` is the longer run.
bash scripts/fuzz.sh "${QUENBRY_FUZZ_SECONDS:-5}"

# The benchmarks still produce every figure (a few seconds; only `bash scripts/bench.sh` judges the goals).
bash scripts/bench.sh --smoke --build-dir build
