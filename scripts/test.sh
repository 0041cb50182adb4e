#!/usr/bin/env bash
# Installs what the tests need, builds, and runs every test: the normal build, the Debian package,
# the Windows program and its installer under Wine, then the same suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzz targets briefly and the benchmarks' smoke run. Prints how long
# each phase took.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=$(nproc)
export root jobs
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
windows_build() {  # the Windows tree, with OpenSSL and libssh2 for its SSH mode (once per tree)
  bash scripts/build-ssh-windows.sh build-windows
  build build-windows -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release
}

# Builds that no test is waiting for yet run beside the phases that mostly wait (the tests, the
# package's checks), at the lowest priority: they take only the time the tests leave idle. Each
# runs in a process group of its own, ended with the script.
logs=$(mktemp -d /tmp/quenbry-test-XXXXXX)
declare -A beside_pid beside_started
end_beside() {
  local pid
  for pid in "${beside_pid[@]}"; do kill -- -"$pid" 2>/dev/null || true; done
  rm -rf "$logs"
}
trap end_beside EXIT
beside() {  # beside <name> <command...>: started now, its output kept for a failure
            # (beside_nice=0 beside ...: at the normal priority); build() and windows_build() too
  local name=$1; shift
  setsid nice -n "${beside_nice:-19}" bash -c "set -euo pipefail; $(declare -f build windows_build)
    \"\$@\"; date +%s >\"$logs/$name.end\"" "$name" "$@" >"$logs/$name.log" 2>&1 </dev/null &
  beside_pid[$name]=$!
  beside_started[$name]=$(date +%s)
}
await() {  # await <name>: its end; its output and the script's end when it failed
  local name=$1 status=0
  wait "${beside_pid[$name]}" || status=$?
  unset "beside_pid[$name]"
  if [ $status != 0 ]; then
    cat "$logs/$name.log"
    echo "test: $name failed ($status)" >&2
    exit 1
  fi
  local took=$(($(cat "$logs/$name.end") - beside_started[$name]))
  printf 'test: (beside) %-19s %3d:%02d\n' "$name" $((took / 60)) $((took % 60))
}

phase "installs"
# What the builds need now; the servers, Wine, Calc and the package's checks beside the Linux build.
bash scripts/install-deps.sh build
beside_nice=0 beside "installs" bash scripts/install-deps.sh test

# Tests that need a server take a free port of their own; those of port 514 (rsh) hold the
# resource lock "rsh" and run one at a time.
phase "linux build"
build build -DCMAKE_BUILD_TYPE=RelWithDebInfo
phase "installs (rest)"
await "installs"
# The Windows tree while the Linux tests and the package's checks run.
beside "windows build" windows_build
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
phase "windows build"
await "windows build"
phase "windows installer"
bash scripts/build-installer.sh
sanitizers=1
[ "${QUENBRY_SKIP_SANITIZERS:-0}" != 1 ] || sanitizers=0
if [ $sanitizers = 1 ]; then
  # The sanitizer build beside the Wine tests, which keep the cores less than half busy. Not the
  # Wine tests' Linux side: those run only in the normal build, beside the Windows tree. Built by
  # clang, as the fuzz targets are: its instrumentation at -O0 compiles in two thirds of the CPU time
  # GCC's takes, and the code gets a second compiler's warnings.
  beside "sanitizer build" build build-asan -DCMAKE_BUILD_TYPE=Debug -DQUENBRY_SANITIZE=ON \
    -DQUENBRY_BENCH=OFF -DQUENBRY_WINE_TESTS=OFF -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
fi
phase "windows tests"
bash scripts/test-windows.sh -- ctest --test-dir build --output-on-failure -j "$jobs" -L wine
phase "windows installer again"
bash scripts/build-installer.sh

if [ $sanitizers = 1 ]; then
  phase "sanitizer build"
  await "sanitizer build"
  beside "fuzz build" bash scripts/fuzz.sh --build
  phase "sanitizer tests"
  # Leaks count: tests/lsan.supp names the one block of another library's that does not.
  (cd build-asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
     LSAN_OPTIONS="suppressions=$root/tests/lsan.supp" ctest --output-on-failure -j "$test_jobs" -LE wine)
else
  beside "fuzz build" bash scripts/fuzz.sh --build
fi

# Each fuzz target for a few seconds; `bash scripts/fuzz.sh 600` is the longer run.
phase "fuzz"
await "fuzz build"
bash scripts/fuzz.sh "${QUENBRY_FUZZ_SECONDS:-5}"

# The benchmarks still produce every figure (a few seconds; only `bash scripts/bench.sh` judges the goals).
phase "bench smoke"
bash scripts/bench.sh --smoke --build-dir build --windows-build-dir build-windows
phase ""
printf 'test: every test passed in %d:%02d\n' $(((SECONDS - all_started) / 60)) $(((SECONDS - all_started) % 60))
