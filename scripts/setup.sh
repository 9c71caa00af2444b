#!/usr/bin/env bash
# Installs what the build, the tests and the demo need (Debian 12), and starts the Firebird server.
# Safe to run again: installed packages are kept, a running server is left alone.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  libboost-dev libgtest-dev googletest libbenchmark-dev libcurl4-openssl-dev libssl-dev
  firebird-dev libfbclient2 firebird3.0-server firebird3.0-utils
  qt6-base-dev libgl-dev xvfb xauth x11-utils
  nginx-light curl procps
  # the package (scripts/package.sh) and its checks
  dpkg-dev lintian systemd
  # the browser test: Debian's Chromium driven over its DevTools pipe, Debian's Firefox ESR over
  # Marionette
  chromium firefox-esr python3 openssl
  # the Firebird 4 test server's root (scripts/firebird4.sh, run by scripts/test.sh)
  debootstrap
  # the Windows tests' private networks, which still reach the Firebird server
  # (scripts/private-network.sh)
  socat
)

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update -q
  # The Firebird package asks for a SYSDBA password; without a terminal it generates one and keeps
  # it in /etc/firebird/3.0/SYSDBA.password.
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "${missing[@]}"
fi

"$(dirname "$0")/start-firebird.sh"
