#!/usr/bin/env bash
# Installs what the build needs, builds with gcc, and runs every test; then
# runs the static checks of .clang-tidy over every source of ours
# (scripts/tidy.sh, skipped with TARVEX_TIDY=0); builds the tests with clang,
# under ThreadSanitizer and with clang's thread-safety analysis, and runs them
# again (skipped with TARVEX_TSAN=0); and, when clang is installed, runs each
# fuzz target's kept inputs and fuzzes it for TARVEX_FUZZ_SECONDS (default 5)
# seconds (skipped with TARVEX_FUZZ=0). A compiler warning (an ignored error,
# a guarded member touched without its mutex) fails each of these builds, a
# finding of the checks fails the run.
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
if [ "${TARVEX_TIDY:-1}" != "0" ]; then
  ./scripts/tidy.sh
fi
if [ "${TARVEX_TSAN:-1}" != "0" ]; then
  ./scripts/tsan.sh
fi
if [ "${TARVEX_FUZZ:-1}" != "0" ] && command -v "${TARVEX_CLANG:-clang-16}" >/dev/null; then
  TARVEX_FUZZ_FRESH=1 ./scripts/fuzz.sh "${TARVEX_FUZZ_SECONDS:-5}"
fi
