#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test; then runs them
# again under ThreadSanitizer (skipped with TARVEX_TSAN=0), and, when clang is
# installed, runs each fuzz target's kept inputs and fuzzes it for
# TARVEX_FUZZ_SECONDS (default 5) seconds (skipped with TARVEX_FUZZ=0). A
# compiler warning fails each of these builds.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
./scripts/setup.sh
# A compiler warning fails each build below.
export TARVEX_WERROR=ON
./scripts/build.sh
(
  cd build
  # A default build fixes no build values; the tests run with a development
  # environment and a version of their own.
  env=test version=v0.0.0-test ctest --output-on-failure -j "$(nproc)" --timeout 600
)
if [ "${TARVEX_TSAN:-1}" != "0" ]; then
  ./scripts/tsan.sh
fi
if [ "${TARVEX_FUZZ:-1}" != "0" ] && command -v "${TARVEX_CLANG:-clang-16}" >/dev/null; then
  TARVEX_FUZZ_FRESH=1 ./scripts/fuzz.sh "${TARVEX_FUZZ_SECONDS:-5}"
fi
