#!/usr/bin/env bash
# Prepares the corpus, builds the benchmark program and runs it: the parse-only
# baseline against the directory analysis with its layers, on one thread and on
# every logical processor, medians of 5 runs. Arguments go to the program
# (for example --runs 3 or --threads 1,4,16). Measure on a quiet machine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
"$here/prepare-corpus.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target tarvex-bench -j "${TARVEX_JOBS:-$(nproc)}"
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
"$root/build/bench/tarvex-bench" "$@" "$here/corpus/js" "$here/corpus/py"
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
