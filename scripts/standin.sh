# Sourced by the scripts that run tarvex against the loopback stand-in
# (platform, npm, PyPI and GitHub roles on 127.0.0.1).
#
#   standin_start DIR ARGS...  starts build/tests/tarvex-standin with ARGS,
#                              waits for DIR/standin.env (the TARVEX_*
#                              addresses to source) and logs to DIR/standin.log
#   standin_stop               stops it; returns the stand-in's status
#   standin_env DIR HOME ID SECRET VERSION
#                              prepares the calling (sub)shell for a tarvex
#                              run against it: every TARVEX_* address, a
#                              development build of VERSION, HOME (made), no
#                              pull request, and client credentials ID/SECRET
#
# The caller traps EXIT to call standin_stop, so no stand-in outlives it.
standin_pid=""

standin_start() {
  local dir="$1"
  shift
  build/tests/tarvex-standin --env-file "$dir/standin.env" "$@" \
    >/dev/null 2>"$dir/standin.log" &
  standin_pid=$!
  for _ in $(seq 100); do
    [ -f "$dir/standin.env" ] && return 0
    kill -0 "$standin_pid" 2>/dev/null || { cat "$dir/standin.log" >&2; return 1; }
    sleep 0.1
  done
  echo "the stand-in did not start" >&2
  return 1
}

standin_stop() {
  local status=0
  if [ -n "$standin_pid" ] && kill -0 "$standin_pid" 2>/dev/null; then
    kill -TERM "$standin_pid" 2>/dev/null || true
    wait "$standin_pid" || status=$?
  fi
  standin_pid=""
  return "$status"
}

standin_env() {
  # shellcheck disable=SC1091
  . "$1/standin.env"
  export TARVEX_DOMAIN=quelvo.localhost
  export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost
  export env=dev version="$5" HOME="$2"
  mkdir -p "$HOME"
  unset GITHUB_TOKEN GITHUB_REPOSITORY GITHUB_REF GITHUB_RUN_ID GITHUB_HEAD_REF
  export TX_CLIENT_ID="$3" TX_CLIENT_SECRET="$4"
}
