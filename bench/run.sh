#!/usr/bin/env bash
# Prepares the corpus, builds the benchmark program and runs it: the parse-only
# baseline against the directory analysis with its layers, on one thread and on
# every logical processor, medians of 5 runs; then the whole tool, a silent
# `tarvex repo -s` run of each corpus against the loopback stand-in. Arguments
# go to the program (for example --runs 3 or --threads 1,4,16). Measure on a
# quiet machine.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
"$here/prepare-corpus.sh"
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$root/build" --target tarvex-bench tarvex tarvex-standin \
  -j "${TARVEX_JOBS:-$(nproc)}"
echo "load average before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
"$root/build/bench/tarvex-bench" "$@" "$here/corpus/js" "$here/corpus/py"

# The whole tool: sign-in, directory analysis, layers, short names and the
# upload, against the stand-in (package look-ups are answered "not found").
cd "$root"
# shellcheck source=scripts/standin.sh
. scripts/standin.sh
tmp="$(mktemp -d)"
trap 'standin_stop || true; rm -rf "$tmp"' EXIT
secret="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
standin_start "$tmp" --client "bench:$secret:$secret-token"
echo
echo "== tarvex repo -s, medians of 5 runs"
printf '%-28s %9s %9s\n' corpus seconds peakRSS
for corpus in js py; do
  runs=()
  for _ in 1 2 3 4 5; do
    (
      standin_env "$tmp" "$tmp/home" bench "$secret" v0.0.0-bench
      cd "$tmp"
      /usr/bin/time -f '%e %M' -o "$tmp/time" "$root/build/tarvex" repo -s "$here/corpus/$corpus" \
        >/dev/null 2>"$tmp/run.log" || { tail -n 20 "$tmp/run.log" >&2; exit 1; }
    )
    runs+=("$(cat "$tmp/time")")
  done
  median="$(printf '%s\n' "${runs[@]}" | sort -n | sed -n 3p)"
  printf '%-28s %9s %8sM\n' "bench/corpus/$corpus" "${median% *}" "$(( ${median#* } / 1024 ))"
done
echo "load average after the run: $(cut -d' ' -f1-3 /proc/loadavg)"
