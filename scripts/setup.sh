#!/usr/bin/env bash
# Installs everything the build and the tests need on a fresh Debian machine.
# Run as root. Safe to run again.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libyaml-cpp-dev libre2-dev
  libgit2-dev libcurl4-openssl-dev libcli11-dev libfmt-dev libssl-dev
  uuid-dev libcpp-httplib-dev libjemalloc-dev clang-format time
  # The clang builds (ThreadSanitizer with the thread-safety analysis, and
  # the fuzz targets: libFuzzer and the sanitizers' runtimes, and the
  # symbolizer of their reports). Clang 16: clang 14 cannot compile
  # std::source_location with Debian's libstdc++ 12.
  clang-16 libclang-rt-16-dev llvm-16
  # The static checks the test command runs (scripts/tidy.sh).
  clang-tidy-16
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# The machine image ships Node.js with npm; Debian's npm conflicts with it.
if ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ "${#missing[@]}" -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The tree-sitter runtime and grammars: pinned by the lock file, installed
# without running any package scripts; CMake compiles their C sources.
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here/third_party/grammars"
if [ ! -f node_modules/.package-lock.json ] || ! cmp -s package-lock.json node_modules/.lock-copy 2>/dev/null; then
  npm ci --ignore-scripts --no-audit --no-fund
  cp package-lock.json node_modules/.lock-copy
fi
