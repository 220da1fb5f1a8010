#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, runs every kept input of each
# target once (its seeds and regressions), then fuzzes each target for SECONDS
# (default 60), at most TARVEX_FUZZ_PARALLEL (default 8) at a time:
#   ./scripts/fuzz.sh [SECONDS [TARGET...]]
# Inputs that reach new code are kept in build-fuzz/fuzz/corpus/<target>/ for
# the next run; with TARVEX_FUZZ_FRESH=1 a run starts from the kept inputs
# alone and keeps nothing (the test command's short run). An input that fails a target is written to
# build-fuzz/fuzz/findings/<target>/ and the script fails; once the fault is
# fixed, the input goes into fuzz/regressions/<target>/. Each target's output
# is in build-fuzz/fuzz/logs/<target>.log. TARVEX_CLANG names the C compiler
# (default clang-16), TARVEX_JOBS the build's parallel jobs.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

seconds="${1:-60}"
if [ "$#" -gt 0 ]; then shift; fi
cc="${TARVEX_CLANG:-clang-16}"
cxx="${cc/clang/clang++}"
parallel="${TARVEX_FUZZ_PARALLEL:-8}"

CC="$cc" CXX="$cxx" cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVEX_FUZZ=ON -DTARVEX_SANITIZE_ADDRESS=ON -DTARVEX_BUILD_TESTS=OFF \
  -DTARVEX_BUILD_BENCH=OFF >/dev/null
cmake --build build-fuzz -j "${TARVEX_JOBS:-$(nproc)}"

out="$here/build-fuzz/fuzz"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  for bin in "$out"/*_fuzzer; do targets+=("$(basename "$bin")"); done
fi

# Symbolized reports; a finding stops the target at once.
symbolizer="$(command -v "llvm-symbolizer-${cc#clang-}" || command -v llvm-symbolizer || true)"
if [ -n "$symbolizer" ]; then export ASAN_SYMBOLIZER_PATH="$symbolizer"; fi
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

echo "==> Kept inputs"
pattern="$(IFS='|'; echo "${targets[*]}")"
(cd build-fuzz && ctest --output-on-failure -j "$parallel" -R "^fuzz\\.($pattern)\$")

echo "==> Fuzzing ${#targets[@]} targets for ${seconds} s each, ${parallel} at a time"
corpus="$out/corpus"
if [ "${TARVEX_FUZZ_FRESH:-0}" = "1" ]; then corpus="$out/fresh-corpus"; fi
rm -rf "$out/status" "$out/fresh-corpus"
mkdir -p "$out/status" "$out/logs"
run() {
  local target="$1"
  mkdir -p "$corpus/$target" "$out/findings/$target"
  local status=0
  "$out/$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
    -print_final_stats=1 -artifact_prefix="$out/findings/$target/" \
    "$corpus/$target" "$out/inputs/$target" >"$out/logs/$target.log" 2>&1 || status=$?
  echo "$status" >"$out/status/$target"
}
running=0
for target in "${targets[@]}"; do
  run "$target" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
rm -rf "$out/fresh-corpus"

failed=0
for target in "${targets[@]}"; do
  status="$(cat "$out/status/$target")"
  runs="$(grep -o 'stat::number_of_executed_units: [0-9]*' "$out/logs/$target.log" | grep -o '[0-9]*$' || echo '?')"
  if [ "$status" = "0" ]; then
    printf '  %-28s ok, %s runs\n' "$target" "$runs"
  else
    printf '  %-28s FAILED (exit %s): see %s\n' "$target" "$status" "$out/logs/$target.log"
    ls "$out/findings/$target"
    failed=1
  fi
done
exit "$failed"
