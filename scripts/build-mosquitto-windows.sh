#!/usr/bin/env bash
# Cross-builds libmosquitto for the Windows programs from Debian's own
# source package of mosquitto (bookworm's), as Debian has no MinGW build of
# it: fetched once into build-windows/mosquitto/ with apt-get source (its own
# package lists there, the system's apt configuration untouched), unpacked
# by dpkg-source -x, which checks the .dsc's checksums of the tarballs and
# applies Debian's patches, and built with the MinGW-w64 toolchain into
# build-windows/mosquitto/install/ (include/mosquitto.h,
# lib/libmosquitto_static.a). Called by scripts/build-windows.sh; does
# nothing when the library is there already.
#
# Only the client library, static: no broker, apps, clients, plugins, docs,
# cJSON, SOCKS proxies or SRV lookups. Without threading: BrokerConnection runs the library's loop on
# its own thread and never calls mosquitto_loop_start. Without TLS: Debian
# has no MinGW OpenSSL, so the Windows programs speak plain MQTT only and
# refuse mqtts:// (and --cafile) with a message that says so.
set -euo pipefail
cd "$(dirname "$0")/.."

version=2.0.11-1.2+deb12u2
cache=build-windows/mosquitto
install=$cache/install
[ -f "$install/lib/libmosquitto_static.a" ] && [ -f "$install/include/mosquitto.h" ] && exit 0

mkdir -p "$cache"
cache=$(cd "$cache" && pwd)
install=$cache/install
dsc=mosquitto_$version.dsc

if [ ! -f "$cache/$dsc" ]; then
  echo "Fetching Debian's source of mosquitto $version into $cache"
  mkdir -p "$cache/apt/lists/partial" "$cache/apt/parts"
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    >"$cache/apt/parts/src.sources"
  apt_options=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$cache/apt/parts"
    -o "Dir::State::Lists=$cache/apt/lists")
  apt-get "${apt_options[@]}" -qq update
  # The version built and tested here; once a point release of bookworm
  # replaces it, the archive serves only the newer one, which is taken
  # instead (checked the same way) rather than failing the build.
  if ! (cd "$cache" && apt-get "${apt_options[@]}" -qq source --download-only "mosquitto=$version" 2>/dev/null); then
    echo "mosquitto $version is no longer in bookworm; taking the version it has now"
    (cd "$cache" && apt-get "${apt_options[@]}" -qq source --download-only mosquitto)
    found=$(cd "$cache" && ls -t mosquitto_*.dsc | head -1)
    version=${found#mosquitto_}
    version=${version%.dsc}
    dsc=$found
  fi
fi

# dpkg-source -x refuses tarballs whose size or checksums differ from the
# .dsc's, and the .dsc's own checksum apt-get checked against the signed
# package lists (the .dsc's inline signature gpgv cannot check without the
# uploader's key: dpkg-source only warns of that, in the log).
rm -rf "$cache/source" "$cache/build"
(cd "$cache" && dpkg-source -x "$dsc" source) >"$cache/dpkg-source.log" 2>&1 ||
  { cat "$cache/dpkg-source.log"; exit 1; }

# -w: the library's own warnings are not this project's to mend.
cmake -S "$cache/source" -B "$cache/build" \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS=-w -DCMAKE_INSTALL_PREFIX="$install" \
  -DWITH_STATIC_LIBRARIES=ON -DWITH_LIB_CPP=OFF -DWITH_TLS=OFF -DWITH_THREADING=OFF \
  -DWITH_BROKER=OFF -DWITH_APPS=OFF -DWITH_CLIENTS=OFF -DWITH_PLUGINS=OFF \
  -DDOCUMENTATION=OFF -DWITH_CJSON=OFF -DWITH_SOCKS=OFF -DWITH_SRV=OFF >/dev/null
cmake --build "$cache/build" -j "${JOBS:-$(nproc)}" --target libmosquitto_static >/dev/null
mkdir -p "$install/include" "$install/lib"
cp "$cache/source/include/mosquitto.h" "$cache/source/include/mqtt_protocol.h" "$install/include/"
cp "$cache/build/lib/libmosquitto_static.a" "$install/lib/"
echo "libmosquitto $version for Windows: $install"
