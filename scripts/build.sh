#!/usr/bin/env bash
# Configures and builds tarvex into build/ (the binary is build/tarvex).
# TARVEX_JOBS limits the parallel jobs; TARVEX_TARGETS (blank-separated)
# builds only those targets; TARVEX_BUILD_DIR builds elsewhere. The compiler is
# chosen when a build directory is first configured, for example a clang build:
#   CC=clang-16 CXX=clang++-16 TARVEX_BUILD_DIR=build-clang ./scripts/build.sh
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
dir="${TARVEX_BUILD_DIR:-build}"
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
targets=()
for t in ${TARVEX_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$dir" -j "${TARVEX_JOBS:-$(nproc)}" "${targets[@]}"
