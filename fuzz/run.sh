#!/usr/bin/env bash
# Builds the fuzz targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer and runs
# one of them: ./fuzz/run.sh <target> [seconds]. Findings land in fuzz-out/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?usage: fuzz/run.sh <target> [seconds]}
seconds=${2:-300}
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DQUILLORA_BUILD_FUZZ=ON -DQUILLORA_BUILD_TESTS=OFF -DQUILLORA_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz --parallel "$(nproc)" --target "$target"
mkdir -p "fuzz-out/$target/corpus"
seeds="fuzz/$target/seeds"
[ -d "$seeds" ] || seeds=
exec "./build-fuzz/fuzz/$target" -max_total_time="$seconds" -artifact_prefix="fuzz-out/$target/" \
    "fuzz-out/$target/corpus" $seeds
