#!/usr/bin/env bash
# Builds the Debian package in a build folder and checks it without installing it on this machine:
# its files, its control fields, Debian's policy (lintian), the menu entry (desktop-file-validate),
# its AppStream data (appstreamcli), that every package it depends on or recommends exists in the
# configured Debian archive, and that the program, unpacked into a throwaway root, starts from its
# menu entry's command (offscreen) and keeps running.
#
#   bash scripts/check-deb.sh [--install] [build-dir]      (default: build; configured and built already)
#
# --install (root only; the test command passes it): also installs the package for real with apt,
# starts the installed program from its menu command, and purges the package again.
set -euo pipefail
cd "$(dirname "$0")/.."
install=0
if [ "${1:-}" = --install ]; then install=1; shift; fi
build=$(readlink -f "${1:-build}")

failures=0
fail() { echo "check-deb: FAIL: $*" >&2; failures=$((failures + 1)); }
ok() { echo "check-deb: ok: $*"; }

[ -f "$build/CPackConfig.cmake" ] || { echo "check-deb: $build is not a configured build folder with packaging" >&2; exit 2; }
cmake --build "$build" --target quenbry-csv quenbry-export quenbry_packaging_files >/dev/null

work=$(mktemp -d /tmp/quenbry-check-deb.XXXXXX)
trap 'rm -rf "$work"' EXIT

started=$(date +%s.%N)
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log" >&2; exit 1; }
ended=$(date +%s.%N)
debs=("$work"/out/quenbry-csv_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "check-deb: cpack made no single quenbry-csv_*.deb" >&2; ls -l "$work/out" >&2; exit 1; }
deb=${debs[0]}
echo "check-deb: $(basename "$deb"), $(stat -c %s "$deb") bytes, built in $(printf '%.1f' "$(echo "$ended - $started" | bc)") s"

# ---- Contents: exactly these files, with these modes ----
expected_files="./usr/bin/quenbry-csv 755
./usr/bin/quenbry-csv-desktop 755
./usr/bin/quenbry-export 755
./usr/lib/quenbry-csv/quenbry-calc-seconds 755
./usr/share/applications/quenbry-csv.desktop 644
./usr/share/doc/quenbry-csv/changelog.gz 644
./usr/share/doc/quenbry-csv/copyright 644
./usr/share/icons/hicolor/256x256/apps/quenbry-csv.png 644
./usr/share/icons/hicolor/48x48/apps/quenbry-csv.png 644
./usr/share/icons/hicolor/scalable/apps/quenbry-csv.svg 644
./usr/share/man/man1/quenbry-csv-desktop.1.gz 644
./usr/share/man/man1/quenbry-csv.1.gz 644
./usr/share/man/man1/quenbry-export.1.gz 644
./usr/share/metainfo/invalid.quenbry.quenbry_csv.metainfo.xml 644
./usr/share/quenbry-csv/Quenbry.ini.sample 644"
actual_files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { mode = 0; for (i = 2; i <= 10; i++) { mode = mode * 2 + (substr($1, i, 1) != "-") } printf "%s %o\n", $6, mode }' | sort)
if [ "$actual_files" = "$(sort <<<"$expected_files")" ]; then
  ok "files and modes: $(wc -l <<<"$actual_files") files"
else
  fail "the package holds other files than expected:"
  diff <(sort <<<"$expected_files") <(echo "$actual_files") >&2 || true
fi
owners=$(dpkg-deb -c "$deb" | awk '{print $2}' | sort -u)
[ "$owners" = "root/root" ] && ok "every entry owned by root/root" || fail "owners: $owners"

# ---- Control fields ----
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = quenbry-csv ] && ok "Package: quenbry-csv" || fail "Package: $(field Package)"
version=$(sed -n 's/^project([^)]*VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt | head -1)
[ "$(field Version)" = "$version" ] && ok "Version: $version, the project's" || fail "Version: $(field Version), the project has $version"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] && ok "Architecture: $(field Architecture)" || fail "Architecture: $(field Architecture)"
[ -n "$(field Maintainer)" ] && ok "Maintainer: $(field Maintainer)" || fail "no Maintainer"
[ "$(field Section)" = utils ] && ok "Section: utils" || fail "Section: $(field Section)"
[ -n "$(field Installed-Size)" ] && ok "Installed-Size: $(field Installed-Size) KiB" || fail "no Installed-Size"
description=$(field Description)   # whole: a reader that stops early would end dpkg-deb by SIGPIPE
synopsis=${description%%$'\n'*}
[ -n "$synopsis" ] && ok "Description: $synopsis" || fail "no Description"

# ---- Debian's policy: no error; each warning kept is named here with its reason ----
#   (none kept)
if lintian --tag-display-limit 0 --display-info "$deb" >"$work/lintian.log" 2>&1; then :; fi
sed 's/^/check-deb: lintian: /' "$work/lintian.log"
if grep -q '^E: ' "$work/lintian.log"; then
  fail "lintian reports errors"
elif grep -q '^W: ' "$work/lintian.log"; then
  fail "lintian reports warnings"
else
  ok "lintian: no errors, no warnings"
fi

depends=$(field Depends)
recommends=$(field Recommends)
echo "check-deb: Depends: $depends"
echo "check-deb: Recommends: $recommends"
# Each entry of a comma-separated relation field, alternatives kept together, versions dropped.
entries() { tr ',' '\n' <<<"$1" | sed 's/([^)]*)//g; s/[[:space:]]\+/ /g; s/^ //; s/ $//' | grep -v '^$'; }
has_entry() {  # has_entry <field text> <entry, alternatives as "a | b">
  entries "$1" | grep -qxF "$2"
}
for want in libqt6core6 libqt6gui6 libqt6widgets6 qt6-qpa-plugins libcurl4 libc6 libstdc++6 "rsh-redone-client | rsh-client"; do
  has_entry "$depends" "$want" && ok "depends on $want" || fail "Depends lacks $want"
done
has_entry "$recommends" libreoffice-calc && ok "recommends libreoffice-calc" || fail "Recommends lacks libreoffice-calc"
if entries "$depends" | grep -q 'libreoffice'; then fail "LibreOffice is a Recommends, not a Depends"; fi

# Every package named, each alternative: known to apt in this machine's Debian archive.
for name in $( (entries "$depends"; entries "$recommends") | tr '|' '\n' | sed 's/ //g' | sort -u); do
  candidate=$(apt-cache policy "$name" 2>/dev/null | sed -n 's/^ *Candidate: //p')
  if [ -n "$candidate" ] && [ "$candidate" != "(none)" ]; then
    ok "$name exists in the archive ($candidate)"
  else
    fail "$name is not in this machine's package lists (apt-get update?)"
  fi
done

# apt's own judgement of the dependencies, simulated: nothing on this machine changes.
if apt-get install -s -qq --no-install-recommends "$deb" >"$work/apt.log" 2>&1; then
  ok "apt-get can install it here (simulated)"
else
  fail "apt-get cannot install it: $(cat "$work/apt.log")"
fi

# ---- Unpacked into a throwaway root ----
root="$work/root"
dpkg-deb -x "$deb" "$root"
desktop="$root/usr/share/applications/quenbry-csv.desktop"
# Clean means no output at all: hints count too.
if said=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$said" ]; then
  ok "desktop-file-validate: clean"
else
  fail "desktop-file-validate: $said"
fi
# AppStream: valid without the network (the screenshot's address is not fetched), its launchable the
# menu entry, the Japanese name and a screenshot there.
metainfo=("$root"/usr/share/metainfo/*.metainfo.xml)
if said=$(appstreamcli validate --no-net --explain "${metainfo[0]}" 2>&1); then
  ok "appstreamcli validate: $(tail -n 1 <<<"$said")"
  grep -E '^[EW]:' <<<"$said" && fail "appstreamcli reports warnings"
else
  fail "appstreamcli validate: $said"
fi
grep -q '<launchable type="desktop-id">quenbry-csv.desktop</launchable>' "${metainfo[0]}" \
  && grep -q '<name xml:lang="ja">毎秒データCSVファイル化機能</name>' "${metainfo[0]}" \
  && grep -q '<screenshot type="default">' "${metainfo[0]}" \
  && ok "AppStream: the menu entry, the Japanese name, a screenshot" || fail "AppStream: launchable, name or screenshot missing"
grep -qxF 'Name=毎秒データCSVファイル化機能' "$desktop" && ok "Name is the window's title" || fail "desktop entry Name"
for key in Type=Application Exec=quenbry-csv-desktop Icon=quenbry-csv Terminal=false Categories=Office\;; do
  grep -qxF "$key" "$desktop" && ok "$key" || fail "desktop entry lacks $key"
done
grep -q '^GenericName=.' "$desktop" && grep -q '^Comment=.' "$desktop" && ok "GenericName and Comment" || fail "GenericName or Comment missing"

runpath=$(readelf -d "$root/usr/bin/quenbry-csv" | grep -E 'RPATH|RUNPATH' || true)
[ -z "$runpath" ] && ok "no run path in the program" || fail "run path: $runpath"
missing=$(ldd "$root/usr/bin/quenbry-csv" | grep 'not found' || true)
[ -z "$missing" ] && ok "every shared library of the program resolves" || fail "libraries not found: $missing"
runpath=$(readelf -d "$root/usr/bin/quenbry-export" | grep -E 'RPATH|RUNPATH' || true)
[ -z "$runpath" ] && ok "no run path in quenbry-export" || fail "quenbry-export's run path: $runpath"
# Read whole before it is searched: grep -q stops at the first line, and under pipefail the
# program's SIGPIPE on the rest of its text would count as a failure.
help=$("$root/usr/bin/quenbry-export" --help 2>&1 || true)
if grep -q '^Usage: quenbry-export' <<<"$help"; then
  ok "quenbry-export --help answers"
else
  fail "quenbry-export --help: $(head -3 <<<"$help")"
fi

# The menu entry's command, as a desktop runs it: a home without ~/Quenbry, offscreen, for 3 s.
home="$work/home"
mkdir -p "$home"
set +e
HOME="$home" QT_QPA_PLATFORM=offscreen PATH="$root/usr/bin:$PATH" \
  timeout 3 quenbry-csv-desktop >"$work/run.log" 2>&1
status=$?
set -e
if [ $status -eq 124 ]; then
  ok "the unpacked program started from the menu's command and was still running after 3 s"
  [ -s "$work/run.log" ] && sed 's/^/check-deb: the program said: /' "$work/run.log"
else
  fail "the unpacked program ended with status $status: $(cat "$work/run.log")"
fi
[ -d "$home/Quenbry/csv" ] && [ -d "$home/Quenbry/log" ] && ok "~/Quenbry with csv and log made on the first start" || fail "~/Quenbry folders"
cmp -s "$home/Quenbry/Quenbry.ini" "$root/usr/share/quenbry-csv/Quenbry.ini.sample" \
  && ok "~/Quenbry/Quenbry.ini is the sample" || fail "~/Quenbry/Quenbry.ini is not the sample"

# A settings file of the operator's own is never replaced.
printf '; mine\r\n' > "$home/Quenbry/Quenbry.ini"
set +e
HOME="$home" QT_QPA_PLATFORM=offscreen timeout 3 "$root/usr/bin/quenbry-csv-desktop" >/dev/null 2>&1
set -e
[ "$(cat "$home/Quenbry/Quenbry.ini")" = $'; mine\r' ] && ok "an existing Quenbry.ini is kept" || fail "an existing Quenbry.ini was replaced"

# ---- Installed for real: apt puts it in place, the menu's command starts it, purge removes it ----
if [ $install = 1 ]; then
  was_installed=$(dpkg-query -W -f='${Status}' quenbry-csv 2>/dev/null || true)
  if DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >"$work/install.log" 2>&1; then
    ok "apt-get installed it"
    home2="$work/home-installed"
    mkdir -p "$home2"
    set +e
    HOME="$home2" QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/quenbry-csv-desktop >"$work/run2.log" 2>&1
    status=$?
    set -e
    [ $status -eq 124 ] && ok "the installed program started from /usr/bin/quenbry-csv-desktop and kept running"       || fail "the installed program ended with status $status: $(cat "$work/run2.log")"
    [ -f "$home2/Quenbry/Quenbry.ini" ] && ok "the installed program made ~/Quenbry/Quenbry.ini" || fail "no ~/Quenbry/Quenbry.ini"
    if [ "$was_installed" != "install ok installed" ]; then
      DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quenbry-csv >"$work/purge.log" 2>&1 \
        && [ ! -e /usr/bin/quenbry-csv ] && ok "purged: nothing of it left in /usr/bin" || fail "purge: $(cat "$work/purge.log")"
    fi
  else
    fail "apt-get install: $(cat "$work/install.log")"
  fi
fi

if [ $failures -ne 0 ]; then
  echo "check-deb: $failures check(s) failed" >&2
  exit 1
fi
echo "check-deb: all checks passed"
