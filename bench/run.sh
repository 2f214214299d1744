#!/usr/bin/env bash
# Builds every benchmark and runs it, printing its figures. Optional arguments name the
# benchmarks to run (file names in build/bench/).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLORA_BUILD_BENCH=ON >/dev/null
cmake --build build --parallel "$(nproc)"
shopt -s nullglob
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for f in build/bench/*; do [ -x "$f" ] && [ -f "$f" ] && targets+=("$(basename "$f")"); done
fi
for t in "${targets[@]}"; do
    echo "== $t"
    "./build/bench/$t"
done
