#!/usr/bin/env bash
# The Windows program: cross-builds it and its tests with mingw-w64 into build-windows, runs those
# tests under a private Wine (ctest starts each .exe through wine), and checks that every program
# is 64-bit and needs only DLLs that every Windows has.
#
#   bash scripts/test-windows.sh [-- COMMAND [ARGS...]]
#
# The Linux-side tests that start the .exe files under Wine (label "wine", e.g. tests/windows)
# need the build and the prefix; they find them through
#   QUENBRY_WINDOWS_BUILD_DIR  QUENBRY_WINEPREFIX  QUENBRY_WINE_LOCPATH
# which this script exports to COMMAND (run in the same Wine, beside the Windows tests), e.g.
#   bash scripts/test-windows.sh -- ctest --test-dir build -L wine --output-on-failure
# and also writes to build-windows/wine-tests.env for a later `source`. The prefix is made once per
# build tree, in build-windows/wine, and every Wine test shares it; a test that changes a prefix
# (the installer's, the window's) works in a copy of it (QUENBRY_WINE_TEMPLATE, scripts/wine-env.sh).
# `rm -rf build-windows/wine` makes the next run start from a fresh one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

command=()
if [ $# -gt 0 ]; then
  [ "$1" = -- ] || { sed -n '2,15p' "$0" | sed 's/^# \{0,1\}//' >&2; exit 2; }
  shift
  command=("$@")
fi

bash scripts/install-deps.sh windows

build=$root/build-windows
jobs=$(nproc)
# OpenSSL and libssh2 for the SSH mode: built once into this tree, at once when there.
bash scripts/build-ssh-windows.sh "$build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$jobs"

# Every program the build made, not Wine's own in a prefix (drive_c: the tests' own prefixes too),
# nor CMake's compiler probes, nor the installer's staging (NSIS programs, checked there).
# A 32-bit program silently does nothing and exits 0 under the 64-bit Wine here; a DLL that a PC
# lacks stops the program before it starts.
system_dll='^(KERNEL32|KERNELBASE|NTDLL|MSVCRT|UCRTBASE|API-MS-WIN-.*|USER32|GDI32|SHELL32|ADVAPI32|WS2_32|MSWSOCK|WININET|OLE32|OLEAUT32|COMCTL32|COMDLG32|SHLWAPI|UXTHEME|VERSION|WINMM|IMM32|CRYPT32|BCRYPT|SECUR32|RPCRT4|IPHLPAPI|USERENV|DWMAPI|SHCORE|WINSPOOL\.DRV|WTSAPI32)(\.DLL)?$'
bad=0
count=0
while IFS= read -r -d '' exe; do
  count=$((count + 1))
  if ! dump=$(x86_64-w64-mingw32-objdump -p "$exe" 2>&1); then
    echo "test-windows: cannot read ${exe#"$root"/}: $dump" >&2; bad=1; continue
  fi
  if ! grep -q 'file format pei-x86-64' <<<"$dump"; then
    echo "test-windows: ${exe#"$root"/} is not an x86-64 program" >&2; bad=1
  fi
  while IFS= read -r dll; do
    if ! grep -Eq "$system_dll" <<<"${dll^^}"; then
      echo "test-windows: ${exe#"$root"/} needs $dll, which Windows does not have" >&2; bad=1
    fi
  done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$dump")
done < <(find "$build" \( -path "$build/wine" -o -path "$build/installer" -o -name drive_c -o -name CMakeFiles \) -prune -o -iname '*.exe' -type f -print0)
[ $bad = 0 ] || exit 1
echo "test-windows: every program ($count) is x86-64 and needs only system DLLs"

# The prefix and the locale depend on nothing of the run: made once, kept.
# COMMAND runs in the caller's locale and display, not in the private Wine's.
linux_env=()
for name in LANG LC_ALL LOCPATH DISPLAY WAYLAND_DISPLAY; do
  if [ -n "${!name+set}" ]; then linux_env+=("$name=${!name}"); fi
done
source "$root/scripts/wine-env.sh"
started=${EPOCHREALTIME/[.,]/}
quenbry_wine_start "$build/wine"
took=$(( (${EPOCHREALTIME/[.,]/} - started) / 1000 ))
printf 'test-windows: Wine prefix ready in %d.%03d s\n' $((took / 1000)) $((took % 1000))

export QUENBRY_WINDOWS_BUILD_DIR="$build" QUENBRY_WINEPREFIX="$WINEPREFIX" QUENBRY_WINE_LOCPATH="$LOCPATH"
export QUENBRY_WINE_TEMPLATE="$build/wine"
printf 'export QUENBRY_WINDOWS_BUILD_DIR=%q QUENBRY_WINEPREFIX=%q QUENBRY_WINE_LOCPATH=%q QUENBRY_WINE_TEMPLATE=%q\n' \
  "$QUENBRY_WINDOWS_BUILD_DIR" "$QUENBRY_WINEPREFIX" "$QUENBRY_WINE_LOCPATH" "$QUENBRY_WINE_TEMPLATE" \
  > "$build/wine-tests.env"

# Each test takes its own ports, and every user of the shared prefix holds <prefix>.users (ctest's
# through cmake/wine-user.sh), so the last one alone ends its wineserver: the Windows tests run
# side by side, and beside COMMAND, whose tests mostly wait on the rsh service's port. Their report
# comes whole when they end.
if [ ${#command[@]} -eq 0 ]; then
  (cd "$build" && ctest --output-on-failure -j "$jobs")
  exit
fi
report=$build/windows-tests.log
(cd "$build" && ctest --output-on-failure -j "$jobs") >"$report" 2>&1 &
windows_tests=$!
status=0
env -u LANG -u LC_ALL -u LOCPATH -u DISPLAY -u WAYLAND_DISPLAY "${linux_env[@]}" "${command[@]}" || status=$?
windows_status=0
wait "$windows_tests" || windows_status=$?
echo "test-windows: the Windows tests:"
cat "$report"
if [ $windows_status != 0 ]; then
  echo "test-windows: the Windows tests failed" >&2
  exit 1
fi
exit "$status"
