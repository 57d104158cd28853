#!/usr/bin/env bash
# Installs the Debian packages quaylift needs to build, run and test.
# Usage: ./install-deps.sh [run|demo|test]   (default: test, which is a superset)
set -euo pipefail

RUN_PACKAGES=(
  build-essential cmake qt6-base-dev fonts-dejavu-core fontconfig
  libcli11-dev nlohmann-json3-dev libpng-dev liblz4-dev
)
# ./demo.sh: the stand-in console is a Python FTP server.
DEMO_PACKAGES=(
  "${RUN_PACKAGES[@]}"
  python3 python3-pyftpdlib
)
TEST_PACKAGES=(
  "${DEMO_PACKAGES[@]}"
  libgtest-dev googletest
  proftpd-core openssl
  libwrap0 libpam0g libcap2 libssl3 libsodium23 libcrypt1
  clang libclang-rt-14-dev
  xvfb xdotool xauth curl lftp desktop-file-utils imagemagick
  time iproute2 lz4
  # cpack -G DEB finds the programs to scan for libraries with file; the
  # package's test reads its manual pages and checks its metainfo.
  file man-db appstream
)

case "${1:-test}" in
  run) packages=("${RUN_PACKAGES[@]}") ;;
  demo) packages=("${DEMO_PACKAGES[@]}") ;;
  *) packages=("${TEST_PACKAGES[@]}"); WITH_SERVERS=1 ;;
esac

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
# vsftpd and pure-ftpd conflict with proftpd-core as packages: the test
# harness unpacks them into the checkout instead (their libraries are above).
fetch_servers() {
  if [ -n "${WITH_SERVERS:-}" ]; then
    "$(dirname "${BASH_SOURCE[0]}")/tests/harness/fetch-servers.sh"
  fi
}
if [ ${#missing[@]} -eq 0 ]; then
  fetch_servers
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
# Debian's FTP server packages try to start their daemon on port 21; keep
# them from doing so while they install.
if [ ! -e /usr/sbin/policy-rc.d ]; then
  printf '#!/bin/sh\nexit 101\n' | $SUDO tee /usr/sbin/policy-rc.d >/dev/null
  $SUDO chmod +x /usr/sbin/policy-rc.d
  trap '$SUDO rm -f /usr/sbin/policy-rc.d' EXIT
fi
$SUDO apt-get install -y --no-install-recommends "${missing[@]}"
fetch_servers
