#!/usr/bin/env bash
# Configures and builds tarvex into build/ (the binary is build/tarvex).
# TARVEX_JOBS limits the parallel jobs; TARVEX_TARGETS (blank-separated)
# builds only those targets.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${TARVEX_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build build -j "${TARVEX_JOBS:-$(nproc)}" "${targets[@]}"
