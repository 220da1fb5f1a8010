#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer into build-tsan/ and runs them; a data
# race fails the test that meets it. Arguments go to ctest, for example
#   ./scripts/tsan.sh -R 'SharedAnalysis|Analyzer'
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVEX_SANITIZE_THREAD=ON -DTARVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "${TARVEX_JOBS:-$(nproc)}"
cd build-tsan
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# The deep-nesting and large random-input tests check stack use and
# termination, not threads; under ThreadSanitizer they only take long.
if [ "$#" -eq 0 ]; then
  set -- -E 'Deep|ManyUnclosed|RandomTrees'
fi
env=test version=v0.0.0-test ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@"
