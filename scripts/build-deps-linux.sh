#!/usr/bin/env bash
# Builds the static libcurl the Linux programs link, from Debian's own curl source, into
# build/deps/linux: HTTP and HTTPS only (OpenSSL from Debian, linked by the program), no other
# protocol, no proxy, IDN, cookies, alt-svc, HSTS, DoH, MIME, netrc, compression or HTTP/2;
# the threaded resolver for host names (a numeric address is never handed to it).
# The source is Debian 13's curl package (8.14) with its security updates, or with
# VC_CURL_SOURCE=debian12 the machine's own Debian 12 one (7.88); scripts/deb-source.sh.
# Rebuilt only when its install stamp is missing, its options changed or Debian serves a newer
# version of the curl source package (scripts/deb-source.sh records the version built from).
# Needs the deb-src entry scripts/setup.sh adds.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
deps=${VC_DEPS_DIR:-$here/build/deps}
prefix=$deps/linux
src=$deps/src
jobs=$(nproc)
mkdir -p "$prefix" "$src"
source "$here/scripts/deb-source.sh"
deb_source_choose_curl
deb_source_resolve curl

# The CA paths are Debian's (ca-certificates), named rather than detected: the build machine
# need not have them installed. No socket pair: curl_multi_wakeup is never called, and each
# multi handle (curl_easy_perform makes one per transfer) would open one for it.
curl_options=(
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_POSITION_INDEPENDENT_CODE=ON
  -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DHTTP_ONLY=ON
  -DCURL_USE_OPENSSL=ON -DCURL_CA_BUNDLE=/etc/ssl/certs/ca-certificates.crt
  -DCURL_CA_PATH=/etc/ssl/certs -DCURL_CA_FALLBACK=OFF
  -DENABLE_THREADED_RESOLVER=ON -DENABLE_ARES=OFF
  -DCURL_DISABLE_PROXY=ON -DCURL_DISABLE_SOCKETPAIR=ON
  -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF
  -DCURL_USE_GSSAPI=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_LIBIDN2=OFF
  -DCURL_USE_LIBPSL=OFF -DUSE_NGHTTP2=OFF -DENABLE_UNIX_SOCKETS=OFF
  -DCURL_DISABLE_COOKIES=ON -DCURL_DISABLE_NTLM=ON -DCURL_DISABLE_ALTSVC=ON -DCURL_DISABLE_HSTS=ON
  -DCURL_DISABLE_DOH=ON -DCURL_DISABLE_MIME=ON -DCURL_DISABLE_NETRC=ON
  -DCURL_DISABLE_PROGRESS_METER=ON
)
# What curl 8 builds unless told not to (7.88 had no such options, or had these off). Without
# getsockname() curl 8 does not look up the connection's local address and port, three times
# per connection; nothing here reads them (CURLINFO_LOCAL_IP and _PORT stay empty).
if dpkg --compare-versions "${deb_source_chosen[curl]}" ge 8; then
  curl_options+=(-DCURL_DISABLE_WEBSOCKETS=ON -DCURL_DISABLE_SRP=ON -DENABLE_CURL_MANUAL=OFF
                 -DBUILD_LIBCURL_DOCS=OFF -DBUILD_MISC_DOCS=OFF -DBUILD_EXAMPLES=OFF
                 -DHAVE_GETSOCKNAME=OFF)
else
  curl_options+=(-DENABLE_WEBSOCKETS=OFF -DENABLE_MANUAL=OFF)
fi
# The stamp holds the options' SHA-256: changed options build again. No build folder in the
# library (curl's assertions name their source files): paths below $deps are written relative
# to it, an option outside the stamp so that moving the folder does not rebuild.
curl_stamp=$(printf '%s\n' "${curl_options[@]}" file-prefix-map | sha256sum | cut -d' ' -f1)
reproducible=(-DCMAKE_C_FLAGS="-ffile-prefix-map=$deps/=")
if [ "$(cat "$prefix/.curl-done" 2>/dev/null)" = "$curl_stamp" ] && deb_source_current curl "$prefix"; then
  echo "Linux libraries ready in $prefix"
  exit 0
fi

dir=$(deb_source_fetch curl)

echo "== building curl for Linux (static, HTTP and HTTPS only, OpenSSL)"
log=$deps/curl-linux.log
rm -rf "$deps/b-curl-linux" "$prefix/.curl-done"
cmake -S "$dir" -B "$deps/b-curl-linux" -G "Unix Makefiles" -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${reproducible[@]}" "${curl_options[@]}" >"$log" 2>&1 || { tail -n 30 "$log"; exit 1; }
cmake --build "$deps/b-curl-linux" -j"$jobs" >>"$log" 2>&1 || { tail -n 30 "$log"; exit 1; }
cmake --install "$deps/b-curl-linux" >>"$log" 2>&1
deb_source_record curl "$dir" "$prefix"
echo "$curl_stamp" >"$prefix/.curl-done"
echo "Linux libraries ready in $prefix"
