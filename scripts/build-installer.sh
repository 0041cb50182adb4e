#!/usr/bin/env bash
# The Windows installer: cross-builds quenbry-csv.exe, quenbry-export.exe and rsh.exe (Release, mingw-w64) and packs
# them with NSIS, with the commented sample settings, into dist/quenbry-csv-<version>-setup.exe.
#
#   bash scripts/build-installer.sh [BUILD_DIR]     # BUILD_DIR: the Windows build (build-windows)
#
# The version is the CMake project's. Prints the installer's path on its last line.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-$root/build-windows}
case "$build" in /*) ;; *) build=$root/$build ;; esac

bash scripts/install-deps.sh windows

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quenbry-csv quenbry-export rsh

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
if ! [[ $version =~ ^[0-9]+(\.[0-9]+){0,3}$ ]]; then
  echo "build-installer: no usable project version in $build/CMakeCache.txt ('$version')" >&2; exit 1
fi
# The setup's file properties want four numbers.
IFS=. read -r -a parts <<<"$version"
while [ ${#parts[@]} -lt 4 ]; do parts+=(0); done
version4=$(IFS=.; echo "${parts[*]}")

# A 32-bit program silently does nothing under the 64-bit Wine here, and the installer puts the
# programs into the 64-bit Program Files: every file must be x86-64.
x86_64() {
  local dump
  dump=$(x86_64-w64-mingw32-objdump -f "$1" 2>&1) && grep -q 'file format pei-x86-64' <<<"$dump" || {
    echo "build-installer: $1 is not an x86-64 program: $dump" >&2; return 1; }
}
# The one program of that name the build made (not Wine's prefix, not CMake's probes).
built() {
  local found
  mapfile -t found < <(find "$build" \( -path "$build/wine" -o -name CMakeFiles \) -prune -o -name "$1" -type f -print)
  if [ ${#found[@]} -ne 1 ]; then
    echo "build-installer: expected one $1 in $build, found ${#found[@]}: ${found[*]}" >&2; return 1
  fi
  x86_64 "${found[0]}" && echo "${found[0]}"
}
program=$(built quenbry-csv.exe)
rsh=$(built rsh.exe)
export_exe=$(built quenbry-export.exe)

mkdir -p "$root/dist"
out=$root/dist/quenbry-csv-$version-setup.exe
rm -f "$out"
# -WX: a warning (a missing file, a misspelt define) fails the build instead of a broken setup.
makensis -V2 -WX -INPUTCHARSET UTF8 \
  -DVERSION="$version" -DVERSION4="$version4" \
  -DPROGRAM_EXE="$program" -DRSH_EXE="$rsh" -DEXPORT_EXE="$export_exe" \
  -DSAMPLE_INI="$root/packaging/windows/Quenbry.ini.sample" \
  -DOUTFILE="$out" "$root/packaging/windows/quenbry-csv.nsi"
x86_64 "$out"
echo "$out"
