#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs one for
# a given time.  Usage: fuzz/run.sh [seconds=600] [target=fuzz_bematech]
# The corpus grows in fuzz/corpus/<target>; crashes land in build/fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-600}
target=${2:-fuzz_bematech}
build=build/fuzz
cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" --target "$target" -j"$(nproc)"
mkdir -p "fuzz/corpus/$target" "$build/crashes"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
"$build/$target" -max_total_time="$secs" -max_len=4096 -timeout=10 \
  -artifact_prefix="$build/crashes/" -print_final_stats=1 "fuzz/corpus/$target"
