#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when some are
# missing and this runs as root. Otherwise it only says what is missing.
#   scripts/install-deps.sh           the packages of the Linux build and tests
#   scripts/install-deps.sh PKG...    these packages instead (other builds)
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libbenchmark-dev
  qt6-base-dev
  # The sanitizer builds and the fuzz targets: clang, its sanitizer
  # runtimes, and llvm-symbolizer, which clang's runtimes run to put function
  # names and lines in their reports (gcc's have a symbolizer built in).
  clang libclang-rt-14-dev llvm
  dpkg-dev file desktop-file-utils
  # mosquitto-clients: the soak's subscriber (scripts/soak.sh)
  mosquitto libmosquitto-dev mosquitto-clients
  nlohmann-json3-dev
  # The Python module and its tests, for Debian's python3.
  pybind11-dev python3-dev python3-numpy python3-pytest python3-pandas python3-pymeasure
)
[ $# -gt 0 ] && packages=("$@")

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Run as root, or: sudo apt-get install ${missing[*]}" >&2
  exit 1
fi
