#!/usr/bin/env bash
# Installs what the build needs, builds, and runs tarvex on the bundled sample.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
./scripts/setup.sh
./scripts/build.sh
env=dev version=v0.9.1-dev ./build/tarvex version
