#!/usr/bin/env bash
# Runs clang-tidy with the checks of .clang-tidy over every translation unit of
# ours (the program, the tests, the benchmarks and the fuzz targets) as the
# clang build compiles them, and fails on any finding:
#   ./scripts/tidy.sh [PATTERN...]
# Each PATTERN (a regular expression) narrows the run to the units whose path
# matches it, e.g. ./scripts/tidy.sh presenter/. The compile commands come
# from build-tidy/, a clang build that is configured here and never built.
# A unit whose compiler-preprocessed text (comments kept), compile command and
# checks are those of an earlier clean run is not checked again
# (build-tidy/clean/ remembers them). TARVEX_CLANG names the C compiler
# (default clang-16; its clang-tidy of the same version checks), TARVEX_JOBS
# the parallel checks (default: one per logical processor).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

cc="${TARVEX_CLANG:-clang-16}"
cxx="${cc/clang/clang++}"
tidy="${cc/clang/clang-tidy}"
CC="$cc" CXX="$cxx" cmake -S . -B build-tidy -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTARVEX_FUZZ=ON >/dev/null

exec python3 - "$tidy" "${TARVEX_JOBS:-$(nproc)}" "$@" <<'EOF'
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import subprocess
import sys
import time

tidy, jobs, patterns = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
root = os.getcwd()
clean_dir = os.path.join(root, "build-tidy", "clean")
os.makedirs(clean_dir, exist_ok=True)
start = time.monotonic()

# Our units: the generated sources and the third-party ones are left out.
ours = re.compile(re.escape(root) + r"/(cmd|internal|tools|rules|tests|bench|fuzz)/")
with open("build-tidy/compile_commands.json") as f:
    units = [u for u in json.load(f) if ours.match(u["file"])]
units = [u for u in units if not patterns or any(re.search(p, u["file"]) for p in patterns)]
if not units:
    sys.exit("tidy: no translation unit matches " + " ".join(patterns))

# What a clean result depends on besides the unit: the checker and the checks.
version = subprocess.run([tidy, "--version"], capture_output=True, text=True, check=True).stdout
listed = subprocess.run(["git", "ls-files", "-co", "--exclude-standard", "*.clang-tidy"],
                        capture_output=True, text=True, check=False)
configs = listed.stdout.split() if listed.returncode == 0 else [".clang-tidy"]
common = hashlib.sha256(version.encode())
for name in sorted(configs):
    with open(name, "rb") as f:
        common.update(name.encode() + b"\0" + f.read())


def arguments(unit):
    return unit["arguments"] if "arguments" in unit else shlex.split(unit["command"])


def key(unit):
    """The unit's fingerprint and the size of its preprocessed text."""
    args, out = [], iter(arguments(unit))
    for a in out:
        if a == "-o":
            next(out, None)
        elif a != "-c":
            args.append(a)
    text = subprocess.run(args + ["-E", "-CC", "-o", "-"], cwd=unit["directory"],
                          capture_output=True, check=False).stdout
    digest = common.copy()
    digest.update("\0".join(arguments(unit)).encode() + b"\0" + text)
    return digest.hexdigest(), len(text)


def check(unit):
    run = subprocess.run([tidy, "-p", "build-tidy", "--quiet", unit["file"]],
                         capture_output=True, text=True, check=False)
    noise = re.compile(r"^(\d+ warnings? (and \d+ errors? )?generated\.|Suppressed \d+ warnings.*"
                       r"|Use -header-filter=.*)$")
    err = "\n".join(l for l in run.stderr.splitlines() if l and not noise.match(l))
    return run.returncode, (run.stdout + ("\n" + err if err else "")).strip()


with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    keys = list(pool.map(key, units))
    todo = [(u, k) for u, (k, _) in zip(units, keys)
            if not os.path.exists(os.path.join(clean_dir, k))]
    # The largest units first, so that no long one starts last.
    sizes = {u["file"]: size for u, (_, size) in zip(units, keys)}
    todo.sort(key=lambda t: -sizes[t[0]["file"]])
    failed = 0
    for (unit, k), (code, output) in zip(todo, pool.map(lambda t: check(t[0]), todo)):
        if code == 0:
            open(os.path.join(clean_dir, k), "w").close()
        else:
            failed += 1
            print(output or os.path.relpath(unit["file"], root) + ": clang-tidy failed",
                  flush=True)

# A whole run forgets the clean results that no unit has any more.
if not patterns:
    kept = {k for k, _ in keys}
    for name in os.listdir(clean_dir):
        if name not in kept:
            os.remove(os.path.join(clean_dir, name))

print(f"tidy: {len(units)} translation units, {len(todo)} checked "
      f"({len(units) - len(todo)} unchanged since a clean run), {failed} with findings, "
      f"{time.monotonic() - start:.0f} s")
sys.exit(1 if failed else 0)
EOF
