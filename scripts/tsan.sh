#!/usr/bin/env bash
# Builds the tests with clang under ThreadSanitizer into build-tsan/ and runs
# them; a data race fails the test that meets it. The build also runs clang's
# thread-safety analysis (-Wthread-safety): a member read or written without
# the mutex its GUARDED_BY names, or a function called without the mutex its
# REQUIRES names (tools/thread_annotations.h), is a warning, and an error
# under TARVEX_WERROR as the test command sets it. TARVEX_CLANG names the C
# compiler (default clang-16), TARVEX_JOBS the build's parallel jobs.
# Arguments go to ctest, for example
#   ./scripts/tsan.sh -R 'SharedAnalysis|Analyzer'
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
cc="${TARVEX_CLANG:-clang-16}"
cxx="${cc/clang/clang++}"
# A build directory keeps the compiler it was first configured with: one made
# with another compiler is made anew.
if [ -f build-tsan/CMakeCache.txt ] &&
  ! grep -q "^CMAKE_CXX_COMPILER:[A-Z]*=\(.*/\)\?${cxx}\$" build-tsan/CMakeCache.txt; then
  rm -rf build-tsan
fi
CC="$cc" CXX="$cxx" cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVEX_SANITIZE_THREAD=ON -DTARVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan -j "${TARVEX_JOBS:-$(nproc)}"
cd build-tsan
# Reports name functions and lines: clang's runtime needs the symbolizer of
# its own version (or any other installed one).
symbolizer="$(command -v "llvm-symbolizer-${cc#clang-}" || command -v llvm-symbolizer || true)"
if [ -n "$symbolizer" ]; then
  TSAN_OPTIONS="external_symbolizer_path=$symbolizer ${TSAN_OPTIONS:-}"
fi
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
# The deep-nesting and large random-input tests check stack use and
# termination, not threads; under ThreadSanitizer they only take long.
if [ "$#" -eq 0 ]; then
  set -- -E 'Deep|ManyUnclosed|RandomTrees'
fi
env=test version=v0.0.0-test ctest --output-on-failure -j "$(nproc)" --timeout 900 "$@"
