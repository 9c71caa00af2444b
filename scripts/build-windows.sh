#!/usr/bin/env bash
# Cross-builds the programs (vantiso.exe, vantiso-server.exe, vantiso-senha.exe) for 64-bit Windows
# with their tests, and runs the tests under Wine: those that reach a database do so through a
# Windows Firebird client library built here from Debian's source (scripts/build-fbclient-dll.sh),
# put beside the test programs, against this machine's Firebird servers. Installs the cross tools
# and Wine from Debian's packages when missing.
#   scripts/build-windows.sh [build folder]        (default build/windows)
# Set VANTISO_WINDOWS_TESTS=0 to build without running the tests.
source "$(dirname "$0")/windows-common.sh"
build=${1:-build/windows}
mkdir -p "$build"
build=$(cd "$build" && pwd)
deps=$build/deps

packages=(g++-mingw-w64-x86-64-posix wine64 googletest libboost-dev firebird-dev cmake ninja-build)
install_missing "${packages[@]}"

# What the target needs besides the cross tools' own headers: Boost's and Firebird's headers
# (header-only use; the client library is loaded at run time) and GoogleTest, built for the
# target from Debian's sources.
mkdir -p "$deps/include"
ln -sfn /usr/include/boost "$deps/include/boost"
for h in firebird ibase.h iberror.h ib_util.h; do ln -sfn "/usr/include/$h" "$deps/include/$h"; done
if [ ! -e "$deps/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== GoogleTest for Windows =="
  cmake -S /usr/src/googletest -B "$build/googletest" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DVANTISO_WINDOWS_DEPS="$deps" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -DBUILD_GMOCK=ON >/dev/null
  cmake --build "$build/googletest" --target install >/dev/null
fi

echo "== The Windows programs and their tests =="
# Wine keeps its own settings folder beside the build, so the build never touches the user's.
export WINEPREFIX=$build/wine
export WINEDEBUG=-all
# Creating the prefix takes a while the first time, and its set-up goes on in the background
# after wineboot returns; the build lists each test program's tests by running it under Wine,
# which must answer within seconds. So the set-up is waited for (until its Wine server ends),
# and then one Wine server stays up for the build and the tests (starting it fails when one
# already serves this prefix, which is as good).
wineboot --init >/dev/null 2>&1
wineserver --wait
wineserver --persistent=120 || true
# The first program on a fresh server also starts Wine's own services; let that happen now.
wine cmd /c exit >/dev/null 2>&1 || true
cmake -S . -B "$build/vantiso" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DVANTISO_WINDOWS_DEPS="$deps" -DCMAKE_BUILD_TYPE=Release -DVANTISO_WERROR=ON \
  -DVANTISO_WITH_SHELL=ON -DVANTISO_WITH_BENCH=OFF >/dev/null
cmake --build "$build/vantiso"
ls -l "$build/vantiso/app/vantiso-server.exe"

if [ "${VANTISO_WINDOWS_TESTS:-1}" != 0 ]; then
  echo "== The Firebird client library for Windows =="
  dll=$(scripts/build-fbclient-dll.sh | tail -1)
  find "$build/vantiso" -name '*_test.exe' -printf '%h\n' | sort -u |
    while read -r folder; do cp "$dll" "$folder/fbclient.dll"; done
  echo "== The tests under Wine, against this machine's Firebird servers =="
  # A failed test runs once more: Wine's own server now and then drops a client under load ("wine
  # client error: recvmsg"), which says nothing about the program. Twice is a failure.
  (cd "$build/vantiso" && ctest -j2 --timeout 300 --output-on-failure --repeat until-pass:2)
fi
