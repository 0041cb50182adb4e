#!/usr/bin/env bash
# The Windows installer: cross-builds the programs that the Windows build installs
# (cmake/WindowsPackaging.cmake; Release, mingw-w64, with the SSH mode's libraries from
# scripts/build-ssh-windows.sh, built once per tree), takes them from its install step, and packs
# them with NSIS, together with quenbry-start.exe (what the Start menu starts: the user's own
# working folder with the commented sample settings), into dist/quenbry-csv-<version>-setup.exe.
#
#   bash scripts/build-installer.sh [BUILD_DIR]     # BUILD_DIR: the Windows build (build-windows)
#
# The version is the CMake project's. Prints the installer's path on its last line. Works in any
# tree the tests have run in: the programs come from the install step, never from a search.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-$root/build-windows}
case "$build" in /*) ;; *) build=$root/$build ;; esac

bash scripts/install-deps.sh windows
# The SSH mode's libraries first: without them the programs would be built, and packed, without it.
bash scripts/build-ssh-windows.sh "$build"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
      -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "$(nproc)" --target quenbry_windows_programs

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

# What the install step puts into the program folder, in a folder of its own each time.
stage=$build/installer/programs
rm -rf "$build/installer"
mkdir -p "$stage"
cmake --install "$build" --prefix "$stage" >/dev/null

sample=$root/packaging/windows/Quenbry.ini.sample
makensis -V2 -WX -INPUTCHARSET UTF8 -DVERSION4="$version4" -DPROGRAM=quenbry-csv.exe \
  -DSAMPLE_INI="$sample" -DICON="$root/src/app/quenbry-csv.ico" -DOUTFILE="$stage/quenbry-start.exe" "$root/packaging/windows/quenbry-start.nsi"

# The installer's list: one line per file, for installing, uninstalling and the running check.
programs=$build/installer/programs.nsh
{
  echo '; Made by scripts/build-installer.sh from the install step of the Windows build.'
  echo '!macro QUENBRY_PROGRAMS'
  count=0
  while IFS= read -r -d '' file; do
    x86_64 "$file"
    name=${file#"$stage"/}
    case "$name" in */*|*'"'*|*'$'*) echo "build-installer: unexpected file $name in $stage" >&2; exit 1 ;; esac
    printf '  !insertmacro ${QUENBRY_EACH} "%s" "%s"\n' "$name" "$file"
    count=$((count + 1))
  done < <(find "$stage" -type f -print0 | sort -z)
  echo '!macroend'
} > "$programs"
for needed in quenbry-csv.exe rsh.exe quenbry-start.exe; do
  grep -q "\"$needed\"" "$programs" || { echo "build-installer: $needed is not in $stage" >&2; exit 1; }
done

mkdir -p "$root/dist"
out=$root/dist/quenbry-csv-$version-setup.exe
rm -f "$out"
# -WX: a warning (a missing file, a misspelt define) fails the build instead of a broken setup.
makensis -V2 -WX -INPUTCHARSET UTF8 \
  -DVERSION="$version" -DVERSION4="$version4" -DPROGRAMS="$programs" \
  -DOUTFILE="$out" "$root/packaging/windows/quenbry-csv.nsi"
x86_64 "$out"
echo "$out"
