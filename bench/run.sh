#!/usr/bin/env bash
# Prepares the corpora, builds the tool and the benchmark programs, and runs
# the benchmark on bench/corpus/js, bench/corpus/py and bench/corpus/jstree
# (webpack's own tree with its tests) and its six copies bench/corpus/jstree6:
# `tarvex repo -s` as a whole process against tarvex-parse-only reading and
# parsing the same files, on one thread and on every logical processor,
# medians of 3 runs; then one generated file of a 4 MiB array literal against
# four, one file of chained calls and one of nested brackets at two sizes, and
# the targets met or missed. Arguments go to the program (for example
# --runs 5, --threads 1,4,16, --no-generated or --no-scaling).
# It takes about five minutes; measure on a quiet machine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
"$here/prepare-corpus.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target tarvex tarvex-bench tarvex-parse-only tarvex-run-timed \
  -j "${TARVEX_JOBS:-$(nproc)}"
echo
"$root/build/bench/tarvex-bench" --tarvex "$root/build/tarvex" "$@" \
  --six-copies "$here/corpus/jstree" "$here/corpus/jstree6" \
  "$here/corpus/js" "$here/corpus/py"
