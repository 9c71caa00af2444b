#!/usr/bin/env bash
# Runs the database concurrency tests (the resilience and connection cache suites) many times under
# ThreadSanitizer, two at a time beside a build that keeps both cores busy, and counts the runs
# that failed: a flake that fails one run in ten shows here, not in one green run. Not part of
# every test run (it takes a while); run it after touching connects, stops or the pool.
#   scripts/repeat-tests.sh [RUNS]   (default 30 runs of each suite)
# Logs of failed runs are kept in build/repeat/.
set -euo pipefail
runs=${1:-30}
cd "$(dirname "$0")/.."
scripts/setup.sh >/dev/null

export TSAN_OPTIONS="suppressions=$PWD/scripts/tsan.supp:halt_on_error=1"
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTISO_WERROR=ON \
  -DVANTISO_SANITIZE=thread -DVANTISO_WITH_BENCH=OFF >/dev/null
cmake --build build/tsan --target resilience_test connection_cache_test

out=build/repeat
rm -rf "$out"
mkdir -p "$out"

# The build beside the tests: the service's libraries compiled again and again, one job at a time.
cmake -S . -B "$out/load" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF \
  -DVANTISO_WITH_BENCH=OFF -DVANTISO_WITH_SHELL=OFF >/dev/null
(while :; do
  cmake --build "$out/load" --target clean >/dev/null 2>&1
  cmake --build "$out/load" -j1 --target vantiso_service >/dev/null 2>&1 || true
done) &
load=$!
trap 'kill $load 2>/dev/null; pkill -P $load 2>/dev/null || true' EXIT

run_one() {  # suite, run number
  local log="$out/$1.$2.log"
  if "build/tsan/$3/$1" >"$log" 2>&1; then
    rm -f "$log"
    echo "pass $1 $2"
  else
    echo "FAIL $1 $2 ($log)"
  fi
}
export -f run_one
export out
started=$(date +%s)
for i in $(seq 1 "$runs"); do
  echo "resilience_test $i service"
  echo "connection_cache_test $i pool"
done | xargs -P 2 -L 1 bash -c 'run_one "$0" "$1" "$2"' | tee "$out/summary.txt"
failed=$(grep -c '^FAIL' "$out/summary.txt" || true)
echo "$((runs * 2)) runs in $(( $(date +%s) - started )) s, $failed failed"
[ "$failed" -eq 0 ]
