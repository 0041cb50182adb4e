#!/usr/bin/env bash
# OpenSSL and libssh2 for the Windows program's SSH mode, built static with mingw-w64 from
# Debian's own source packages (no other download), once per build tree:
#
#   bash scripts/build-ssh-windows.sh [BUILD_DIR]     (default: build-windows)
#
# leaves BUILD_DIR/ssh-deps/{include,lib} with libssh2.a and libcrypto.a; a second call finds them
# there and returns at once. The Windows build links the SSH transport only when they are present.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(realpath -m "${1:-$root/build-windows}")
deps=$build/ssh-deps
stamp=$deps/.built

[ -e "$stamp" ] && exit 0

work=$build/ssh-deps-src
rm -rf "$work" "$deps"
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/parts" "$work/src"

# A private deb-src list: the machine's apt configuration stays as it is. Not the security suite:
# its pool drops superseded versions that its index may still name.
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
cat > "$work/apt/sources.list" <<LIST
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm main
deb-src [signed-by=$keyring] http://deb.debian.org/debian bookworm-updates main
LIST
apt_opts=(-o "Dir::Etc::SourceList=$work/apt/sources.list" -o "Dir::Etc::SourceParts=$work/apt/parts"
          -o "Dir::State::Lists=$work/apt/lists" -o "Dir::Cache=$work/apt/cache"
          -o "APT::Sandbox::User=root" -qq)
apt-get "${apt_opts[@]}" update
(cd "$work/src" && apt-get "${apt_opts[@]}" source --download-only openssl libssh2)
# dpkg-source applies Debian's patches; the hashes were checked by apt against the signed index.
for dsc in "$work"/src/openssl_*.dsc "$work"/src/libssh2_*.dsc; do
  (cd "$work/src" && dpkg-source --no-check -x "$(basename "$dsc")" >/dev/null)
done
openssl_src=$(find "$work/src" -maxdepth 1 -type d -name 'openssl-*' | head -1)
libssh2_src=$(find "$work/src" -maxdepth 1 -type d -name 'libssh2-*' | head -1)
[ -n "$openssl_src" ] && [ -n "$libssh2_src" ] || { echo "build-ssh-windows: sources not unpacked" >&2; exit 1; }

triplet=x86_64-w64-mingw32
jobs=$(nproc)
# The configuration folder is a name no Windows PC has: the library would otherwise look for the
# build machine's openssl.cnf at every start of the program. Only libcrypto, which libssh2 uses,
# and without what no SSH server offers (other block ciphers and hashes, binary curves, CMS, TS,
# OCSP, SRP, the legacy provider): a third less to compile. libssh2 asks the headers for what is
# there; its CMake also wants an ssl library, which it never calls: libcrypto stands in.
(cd "$openssl_src" &&
 ./Configure mingw64 --cross-compile-prefix=$triplet- CC=gcc-posix --prefix="$deps" --libdir=lib \
             --openssldir='C:/quenbry-no-openssl-config' \
             no-shared no-tests no-module no-engine no-dso no-legacy \
             no-aria no-camellia no-seed no-idea no-rc2 no-rc5 no-md4 no-mdc2 no-whirlpool no-siphash \
             no-sm2 no-sm3 no-sm4 no-gost no-blake2 no-scrypt no-srp no-cms no-ts no-ocsp no-ct no-cmp \
             no-ec2m no-comp no-ssl-trace no-ui-console no-sctp no-srtp no-dtls no-psk no-nextprotoneg \
             no-ocb -Os >/dev/null &&
 make -j"$jobs" build_generated >/dev/null &&
 make -j"$jobs" libcrypto.a >/dev/null &&
 mkdir -p "$deps/include/openssl" "$deps/lib" &&
 cp include/openssl/*.h "$deps/include/openssl/" &&
 cp libcrypto.a "$deps/lib/")

cmake -S "$libssh2_src" -B "$work/libssh2-build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$deps" -DCMAKE_INSTALL_LIBDIR=lib \
      -DCRYPTO_BACKEND=OpenSSL -DOPENSSL_USE_STATIC_LIBS=TRUE \
      -DOPENSSL_INCLUDE_DIR="$deps/include" -DLIB_EAY="$deps/lib/libcrypto.a" \
      -DSSL_EAY="$deps/lib/libcrypto.a" \
      -DHAVE_EVP_AES_128_CTR=1 -DBUILD_SHARED_LIBS=OFF -DENABLE_ZLIB_COMPRESSION=OFF \
      -DBUILD_EXAMPLES=OFF -DBUILD_TESTING=OFF >/dev/null
cmake --build "$work/libssh2-build" -j "$jobs" >/dev/null
cmake --install "$work/libssh2-build" >/dev/null

for f in libssh2.a libcrypto.a; do
  [ -s "$deps/lib/$f" ] || { echo "build-ssh-windows: $f was not made" >&2; exit 1; }
done
rm -rf "$work"
touch "$stamp"
echo "build-ssh-windows: OpenSSL and libssh2 in ${deps#"$root"/}"
