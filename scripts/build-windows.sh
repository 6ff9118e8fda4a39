#!/usr/bin/env bash
# Cross-builds the Windows programs (velmora-client.exe, the console window,
# and velmora-cli.exe) and tests into build-windows/ with
# Debian's MinGW-w64 (static: they run without extra DLLs), and packs
# build-windows/velmora-windows.zip. Installs the Debian packages it needs
# when some are missing and this runs as root; scripts/test-windows.sh runs
# the result under Wine. JOBS=N caps the build's parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh \
  g++-mingw-w64-x86-64-posix \
  wine wine64 xvfb \
  googletest \
  cmake make zip unzip \
  nlohmann-json3-dev libstb-dev \
  dpkg-dev debian-archive-keyring

# libmosquitto for publish, fleet and service, from Debian's source (once).
scripts/build-mosquitto-windows.sh

cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE=Release -DVELMORA_TESTS=ON >/dev/null
cmake --build build-windows -j "${JOBS:-$(nproc)}"

# The programs with a short README, for a Windows PC.
package=build-windows/velmora-windows
rm -rf "$package" "$package.zip"
mkdir -p "$package"
cp build-windows/velmora-client.exe build-windows/velmora-cli.exe "$package/"
# Line ends as Notepad wants them.
sed 's/$/\r/' packaging/windows/README.txt >"$package/README.txt"
(cd build-windows && zip -q -r -X velmora-windows.zip velmora-windows)
echo "build-windows/velmora-windows.zip:"
unzip -l build-windows/velmora-windows.zip | sed -n '4,$p'
