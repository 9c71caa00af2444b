#!/usr/bin/env bash
# Builds the Debian package (Release, with Debian's hardening flags) and checks it with lintian;
# prints the package's path on its last line. Arguments: the build folder (default
# build/package). Needs what scripts/setup.sh installs.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build/package}

# Debian's build flags (fortify, stack protector, relro, bindnow), as a distribution build uses.
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DBUILD_TESTING=OFF -DVANTISO_WITH_BENCH=OFF -DVANTISO_WERROR=ON >/dev/null
cmake --build "$dir"
rm -f "$dir"/vantiso_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
deb=$(ls "$dir"/vantiso_*.deb)

# Errors fail the build; warnings are shown.
echo "== lintian $deb =="
lintian --fail-on error "$deb"
echo "$deb"
