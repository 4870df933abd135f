#!/usr/bin/env bash
# Starts `vorn-invoke --http` on a free loopback port with a throw-away home, validates the
# served /openapi.yaml, and stops the program. Exits 77 (skipped) when the validator's packages
# are not installed.
# Usage: check_served_openapi.sh VORN_INVOKE
set -euo pipefail
invoke=$1
here=$(cd "$(dirname "$0")" && pwd)
if [ ! -d "$here/node_modules/@apidevtools/swagger-parser" ] || [ ! -d "$here/node_modules/yaml" ]; then
  echo "skipped: run npm ci --prefix $here first"
  exit 77
fi

tmp=$(mktemp -d)
pid=
cleanup() {
  exec 3>&-
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
mkdir -p "$tmp/home" "$tmp/config" "$tmp/data" "$tmp/cache" "$tmp/state" "$tmp/runtime"
chmod 700 "$tmp/runtime"
export HOME="$tmp/home" XDG_CONFIG_HOME="$tmp/config" XDG_DATA_HOME="$tmp/data" \
  XDG_CACHE_HOME="$tmp/cache" XDG_STATE_HOME="$tmp/state" XDG_RUNTIME_DIR="$tmp/runtime"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# The program serves until its standard input ends; the fifo's writer (fd 3) holds it open.
# A port taken between the look-up and the bind is retried with another.
for attempt in 1 2 3; do
  port=$(free_port)
  rm -f "$tmp/in" && mkfifo "$tmp/in"
  "$invoke" --http "$port" <"$tmp/in" >"$tmp/out" 2>"$tmp/err" &
  pid=$!
  exec 3>"$tmp/in"
  url="http://127.0.0.1:$port/openapi.yaml"
  for _ in $(seq 100); do
    if curl -sf -o /dev/null "$url"; then break 2; fi
    if ! kill -0 "$pid" 2>/dev/null || grep -q "failed to bind" "$tmp/err"; then break; fi
    sleep 0.1
  done
  exec 3>&-
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=
  echo "attempt $attempt: no answer on port $port" >&2
  cat "$tmp/err" >&2
done
if [ -z "$pid" ]; then
  echo "vorn-invoke --http did not answer" >&2
  exit 1
fi

node "$here/validate_openapi.mjs" "$url"
