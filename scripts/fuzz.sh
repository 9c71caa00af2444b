#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and runs
# each for the given number of seconds (default 60) on a copy of its seed corpus in fuzz/corpus/,
# so that the repository's seeds stay as they are. A crash stops the script with the fuzzer's
# report and the input that caused it (under build/fuzz/crashes/).
#   scripts/fuzz.sh [seconds] [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
if ! command -v clang++-14 >/dev/null || ! dpkg-query -W -f='${Status}' libclang-rt-14-dev 2>/dev/null | grep -q "install ok installed"; then
  $SUDO apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q clang-14 libclang-rt-14-dev
fi

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVANTISO_FUZZ=ON -DBUILD_TESTING=OFF -DVANTISO_WITH_SHELL=OFF -DVANTISO_WITH_BENCH=OFF \
  -DVANTISO_WERROR=ON >/dev/null
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  mapfile -t targets < <(cd fuzz && ls ./*_fuzz.cpp | sed 's|^\./||; s|\.cpp$||')
fi
cmake --build build/fuzz --target "${targets[@]}"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
mkdir -p build/fuzz/crashes
for target in "${targets[@]}"; do
  name=${target%_fuzz}
  work="build/fuzz/corpus/$name"
  mkdir -p "$work"
  if [ -d "fuzz/corpus/$name" ]; then cp -n fuzz/corpus/"$name"/* "$work"/ 2>/dev/null || true; fi
  echo "== $target: $seconds s =="
  exe=$(find build/fuzz -type f -name "$target" -perm -u+x | head -n 1)
  "$exe" -max_total_time="$seconds" -max_len=65536 -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="build/fuzz/crashes/$target-" -print_final_stats=1 "$work" 2>&1 |
    grep -E "^#[0-9]+.*DONE|stat::number_of_executed_units|cov:|ERROR|SUMMARY|Test unit written" |
    tail -n 4
  test "${PIPESTATUS[0]}" -eq 0
done
