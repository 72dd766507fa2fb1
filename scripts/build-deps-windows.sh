#!/usr/bin/env bash
# Builds the static MinGW libraries the Windows programs link: curl (Schannel, HTTP only),
# hidapi and GoogleTest, from Debian's own sources, into build/deps/mingw.
# Each library is rebuilt only when its install stamp is missing, when Debian serves a newer
# version of its source package (scripts/deb-source.sh records the version each was built
# from), and curl also when its build options here have changed, hidapi when the project's
# patch to its Windows backend (scripts/patches/) has: their stamps hold the SHA-256 of those.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deps=${VC_DEPS_DIR:-$here/build/deps}
prefix=$deps/mingw
src=$deps/src
tc=$here/cmake/mingw-w64-x86_64.cmake
jobs=$(nproc)
mkdir -p "$prefix" "$src"

source "$here/scripts/deb-source.sh"
# curl from Debian 13 (8.14), or with VC_CURL_SOURCE=debian12 from the machine's Debian 12.
deb_source_choose_curl
deb_source_resolve curl

# No build folder in the libraries (curl's assertions name their source files): the paths
# below $deps are written relative to it. Outside the stamps, so moving the folder does not
# rebuild; the stamps' "file-prefix-map" entry rebuilds what was built before this.
reproducible=(-DCMAKE_C_FLAGS="-ffile-prefix-map=$deps/=" -DCMAKE_CXX_FLAGS="-ffile-prefix-map=$deps/=")
common=("${reproducible[@]}" -DCMAKE_TOOLCHAIN_FILE="$tc" -DVC_DEPS_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix"
        -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -G "Unix Makefiles")

# No socket pair: curl_multi_wakeup is never called, and without a native socketpair() each
# multi handle (curl_easy_perform makes one per transfer) would open a loopback TCP connection
# for it.
curl_options=(
  -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
  -DCURL_DISABLE_LDAP=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF -DCURL_ZLIB=OFF
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF
  -DUSE_NGHTTP2=OFF -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_NTLM=ON
  -DCURL_DISABLE_PROXY=OFF -DCURL_DISABLE_SOCKETPAIR=ON
)
# What curl 8 builds unless told not to (7.88 had these off).
if dpkg --compare-versions "${deb_source_chosen[curl]}" ge 8; then
  curl_options+=(-DCURL_DISABLE_WEBSOCKETS=ON -DCURL_DISABLE_SRP=ON -DENABLE_CURL_MANUAL=OFF
                 -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DBUILD_EXAMPLES=OFF)
fi
# The stamp holds the options' SHA-256 (an older build's empty stamp differs too).
curl_stamp=$(printf '%s\n' "${curl_options[@]}" file-prefix-map | sha256sum | cut -d' ' -f1)
if [ "$(cat "$prefix/.curl-done" 2>/dev/null)" != "$curl_stamp" ] || ! deb_source_current curl "$prefix"; then
  echo "== building curl for MinGW (static, Schannel)"
  d=$(deb_source_fetch curl)
  rm -rf "$deps/b-curl" "$prefix/.curl-done"
  cmake -S "$d" -B "$deps/b-curl" "${common[@]}" "${curl_options[@]}" \
    >"$deps/curl.log" 2>&1 || { tail -n 30 "$deps/curl.log"; exit 1; }
  cmake --build "$deps/b-curl" -j"$jobs" >>"$deps/curl.log" 2>&1 || { tail -n 30 "$deps/curl.log"; exit 1; }
  cmake --install "$deps/b-curl" >>"$deps/curl.log" 2>&1
  deb_source_record curl "$d" "$prefix"
  echo "$curl_stamp" >"$prefix/.curl-done"
fi

hidapi_patch=$here/scripts/patches/hidapi-windows-hid.patch
hidapi_stamp=$( (cat "$hidapi_patch"; echo file-prefix-map) | sha256sum | cut -d' ' -f1)
if [ "$(cat "$prefix/.hidapi-done" 2>/dev/null)" != "$hidapi_stamp" ] || ! deb_source_current hidapi "$prefix"; then
  echo "== building hidapi for MinGW (static, with scripts/patches/$(basename "$hidapi_patch"))"
  d=$(deb_source_fetch hidapi)
  # The unpacked source stays as Debian ships it; the build uses a patched copy.
  rm -rf "$deps/p-hidapi" "$deps/b-hidapi" "$prefix/.hidapi-done"
  cp -a "$d" "$deps/p-hidapi"
  patch -d "$deps/p-hidapi" -p1 --batch --quiet <"$hidapi_patch" >"$deps/hidapi.log" 2>&1 || {
    cat "$deps/hidapi.log"; echo "error: $hidapi_patch does not apply to $d" >&2; exit 1; }
  cmake -S "$deps/p-hidapi" -B "$deps/b-hidapi" "${common[@]}" -DHIDAPI_BUILD_HIDTEST=OFF \
    >>"$deps/hidapi.log" 2>&1 || { tail -n 30 "$deps/hidapi.log"; exit 1; }
  cmake --build "$deps/b-hidapi" -j"$jobs" >>"$deps/hidapi.log" 2>&1 || { tail -n 30 "$deps/hidapi.log"; exit 1; }
  cmake --install "$deps/b-hidapi" >>"$deps/hidapi.log" 2>&1
  deb_source_record hidapi "$d" "$prefix"
  echo "$hidapi_stamp" >"$prefix/.hidapi-done"
fi

if [ ! -f "$prefix/.gtest-done" ]; then
  echo "== building GoogleTest for MinGW (static)"
  rm -rf "$deps/b-gtest"
  cmake -S /usr/src/googletest -B "$deps/b-gtest" "${common[@]}" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON \
    >"$deps/gtest.log" 2>&1 || { tail -n 30 "$deps/gtest.log"; exit 1; }
  cmake --build "$deps/b-gtest" -j"$jobs" >>"$deps/gtest.log" 2>&1 || { tail -n 30 "$deps/gtest.log"; exit 1; }
  cmake --install "$deps/b-gtest" >>"$deps/gtest.log" 2>&1
  touch "$prefix/.gtest-done"
fi
echo "Windows libraries ready in $prefix"
