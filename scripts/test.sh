#!/usr/bin/env bash
# Runs every test: installs what is missing and starts Firebird (3 on the host, 4 in a root of its
# own), then builds and runs the whole suite with warnings as errors, again under
# AddressSanitizer with UndefinedBehaviorSanitizer, and the concurrency tests under
# ThreadSanitizer, each fuzz target for a short while, the Debian package (built, installed,
# checked, purged), the portal's main job and its module in headless Chromium and Firefox ESR,
# and the Windows programs cross-built with their tests, a smoke run of the service, the tray
# program's UI scenario and both installers under Wine, querying the Firebird servers here through a
# Windows client library built from Debian's source (scripts/build-fbclient-dll.sh).
# Arguments choose phases (default: all seven):
#   scripts/test.sh plain asan tsan fuzz package browser windows
set -euo pipefail
phases=" ${*:-plain asan tsan fuzz package browser windows} "
cd "$(dirname "$0")/.."
scripts/setup.sh
# The second server of the database tests: Firebird 4 in a Debian 13 root, built once per machine.
scripts/firebird4.sh

export QT_QPA_PLATFORM=offscreen
export CTEST_OUTPUT_ON_FAILURE=1
# The client library keeps a few process-wide allocations until exit; they are not ours.
# GCC 12's leak checker crashes ("Tracer caught signal 11") reading a stale dynamic-TLS entry
# once a process has run many threads that used the dlopen'ed client library (the window tests),
# so thread-local storage is not scanned: that can only report more, never hide a leak, and what
# it then reports of the libraries' per-thread buffers is suppressed by name in the file.
export LSAN_OPTIONS="suppressions=$PWD/scripts/lsan.supp:print_suppressions=0:use_tls=0"
export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

configure() {  # folder, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTISO_WERROR=ON "$@" >/dev/null
}

if [[ $phases == *" plain "* ]]; then
  echo "== Build and test =="
  configure build/test
  cmake --build build/test
  (cd build/test && ctest -j2 --timeout 300)
  # What a process that may not look everywhere sees of the catalogue (as root it sees all).
  if [ "$(id -u)" -eq 0 ]; then
    (cd /tmp && runuser -u nobody -- "$OLDPWD/build/test/catalogue/catalogue_test")
  fi
  # What slow readers can make the service hold, against the bound its answer slots set: at a
  # limit the attack can reach, and at the default one. Alone, so that nothing else moves the
  # process's memory.
  echo "== Memory held for slow readers =="
  build/test/bench/vantiso-bench-memory 32
  build/test/bench/vantiso-bench-memory
  # The access layer's suites on the host's Firebird 3 are run again on Firebird 4.
  echo "== The access layer on Firebird 4 =="
  VANTISO_TEST_SERVER=4 build/test/platform/firebird/firebird_test --gtest_filter='FbServerTest*' \
    --gtest_brief=1
  # The same statements through the Firebird 3.0 client library here and the 4.0 one inside the
  # Firebird 4 root, against both servers.
  echo "== Both client libraries against both servers =="
  if [ "$(id -u)" -ne 0 ]; then SUDO=sudo; else SUDO=; fi
  $SUDO scripts/client_matrix_test.py build/test/app/vantiso-server
fi

if [[ $phases == *" asan "* ]]; then
  echo "== AddressSanitizer + UndefinedBehaviorSanitizer =="
  configure build/asan -DVANTISO_SANITIZE="address;undefined" -DVANTISO_WITH_BENCH=OFF
  cmake --build build/asan
  (cd build/asan && ctest -j2 --timeout 600)
fi

if [[ $phases == *" tsan "* ]]; then
  echo "== ThreadSanitizer (concurrency tests) =="
  configure build/tsan -DVANTISO_SANITIZE=thread -DVANTISO_WITH_BENCH=OFF
  cmake --build build/tsan --target service_test query_test resilience_test http_test \
    connection_cache_test log_feed_concurrency_test form_restart_concurrency_test
  (cd build/tsan && ctest -j2 --timeout 600 -L concurrency)
fi

if [[ $phases == *" fuzz "* ]]; then
  echo "== Fuzz targets, ${VANTISO_FUZZ_SECONDS:-20} s each =="
  scripts/fuzz.sh "${VANTISO_FUZZ_SECONDS:-20}"
fi

if [[ $phases == *" package "* ]]; then
  echo "== Debian package =="
  scripts/package.sh build/package
  deb=$(ls build/package/vantiso_*.deb)
  # Installing and purging needs root.
  if [ "$(id -u)" -ne 0 ]; then sudo scripts/check-package.sh "$deb"; else scripts/check-package.sh "$deb"; fi
fi

if [[ $phases == *" browser "* ]]; then
  echo "== The portal's pages in headless Chromium and Firefox ESR =="
  configure build/test
  cmake --build build/test --target vantiso-server
  scripts/browser_test.py build/test/app/vantiso-server
fi

if [[ $phases == *" windows "* ]]; then
  echo "== Windows: cross-built, its tests, the service, the tray program and the installers under Wine =="
  scripts/build-windows.sh build/windows
  scripts/windows-smoke.sh build/windows
  scripts/windows-ui-test.sh build/windows
  scripts/package-windows.sh build/windows
  scripts/windows-install-test.sh build/windows
fi
