#!/usr/bin/env bash
# The main job: installs what the build needs, builds tarvex and runs it end
# to end on the bundled sample project examples/shop-service, against the
# loopback stand-ins of the Quelvo platform, npm and PyPI (no request leaves
# this machine). It signs in with client credentials and runs
#   tarvex repo examples/shop-service --print-tree
# then shows what the stand-in platform received and the result file.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

./scripts/setup.sh
TARVEX_TARGETS="tarvex tarvex-standin" ./scripts/build.sh

tmp="$(mktemp -d)"
# shellcheck source=scripts/standin.sh
. scripts/standin.sh
# Stops the stand-in and removes the temporary files on every way out.
cleanup() {
  standin_stop || true
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Demonstration credentials, made afresh for this run.
client_id="shop-service-ci"
client_secret="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"
access_token="$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')"

standin_start "$tmp" --client "$client_id:$client_secret:$access_token" \
  --packages examples/registry-documents.json

(
  # Every TARVEX_* address points at the stand-in; a development build with
  # its version in a temporary home directory, no pull request around it, and
  # client credentials, as a CI job gives them.
  standin_env "$tmp" "$tmp/home" "$client_id" "$client_secret" v0.9.1-dev

  echo "==> tarvex version"
  build/tarvex version
  echo "==> tarvex repo examples/shop-service --print-tree"
  build/tarvex repo examples/shop-service --print-tree
)

# Stop the stand-in: it then lists what it served and received.
standin_status=0
standin_stop || standin_status=$?
echo "==> What the stand-in served and received"
cat "$tmp/standin.log"
if [ "$standin_status" -ne 0 ]; then
  echo "the stand-in saw requests that break the platform's protocol" >&2
  exit 1
fi

echo "==> result.json ($(wc -c <result.json) bytes, first lines)"
head -n 25 result.json
echo "..."
