#!/usr/bin/env bash
# Installs what building, running and testing need from Debian. Quick when all is there.
set -euo pipefail
what="${1:-test}"   # test | run | bench | windows | build

# What the Linux build needs; the Windows cross-build's share is windows_build below.
linux_build=(build-essential cmake ninja-build pkg-config lld
             qt6-base-dev libgl-dev libcurl4-openssl-dev libgtest-dev libbenchmark-dev libssh2-1-dev)
pkgs=("${linux_build[@]}" clang libclang-rt-dev
      fonts-noto-cjk
      python3-pyftpdlib vsftpd
      rsh-redone-server rsh-redone-client openbsd-inetd
      xvfb xauth procps util-linux iproute2 curl
      openssh-server openssh-client)
# The Debian package's checks (scripts/check-deb.sh): Debian's policy, the menu entry, AppStream.
deb_checks=(lintian desktop-file-utils appstream)
# The Windows program: cross-built with mingw-w64; SSH for it: OpenSSL and libssh2 from Debian's
# source packages (scripts/build-ssh-windows.sh).
windows_build=(mingw-w64 dpkg-dev debian-archive-keyring)
# Tested under Wine, packed by NSIS. localedef needs the locale sources from `locales` for the
# private ja_JP locale (code page 932 in Wine).
windows=("${windows_build[@]}" wine64 wine fonts-wine nsis locales xvfb xdotool)
case "$what" in
  # imagemagick: the window tests on Xvfb take pictures of the screen with its import.
  # python3-uno: the time column's seconds in Calc, set through its UNO interface.
  test)    pkgs+=("${windows[@]}" "${deb_checks[@]}" libreoffice-calc python3-uno imagemagick) ;;
  run)     pkgs+=(libreoffice-calc python3-uno xdotool imagemagick) ;;
  windows) pkgs+=("${windows[@]}") ;;
  bench) ;;   # the benchmarks time whole programs themselves; the test set has the rest
  # What both builds need (no test, no Wine): the test command installs these first and the rest
  # beside the Linux build. mingw-w64 is here although the Windows build starts later: installed
  # beside the Linux build it saved 17 s here and cost that build a minute (dpkg beside the compiler).
  build)   pkgs=("${linux_build[@]}" "${windows_build[@]}") ;;
  *) echo "install-deps: unknown set '$what' (test | run | bench | windows | build)" >&2; exit 2 ;;
esac

missing=()
for p in "${pkgs[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run as root" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
# No daemons from package scripts: the tests and the demo start their own.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
  chmod +x /usr/sbin/policy-rc.d
  trap 'rm -f /usr/sbin/policy-rc.d' EXIT
fi
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
