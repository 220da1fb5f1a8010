#!/usr/bin/env bash
# Configures and builds tarvex into build/ (the binary is build/tarvex).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build build -j "${TARVEX_JOBS:-$(nproc)}"
