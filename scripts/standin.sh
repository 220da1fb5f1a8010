# Sourced by the scripts that run tarvex against the loopback stand-in
# (platform, npm, PyPI and GitHub roles on 127.0.0.1).
#
#   standin_start DIR ARGS...  starts build/tests/tarvex-standin with ARGS,
#                              waits for DIR/standin.env (the TARVEX_*
#                              addresses to source) and logs to DIR/standin.log
#   standin_stop               stops it; returns the stand-in's status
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
