#!/usr/bin/env bash
# The external HTTP interface against nginx on loopback in the same run: GET of a 5 KB note with
# 8 keep-alive connections for 10 s (wrk), then GET /documents on the 10,000-note library against
# vorn_list_items. Builds nothing; needs the Debian packages wrk and nginx-light (or nginx).
# Usage: bench/run_http.sh [build folder, default build] [--duration=10s] [--dir=large library]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ $# -gt 0 ]] && shift
duration=10s
dir=/tmp/vorn-bench-library
for a in "$@"; do
  case "$a" in
    --duration=*) duration="${a#*=}" ;;
    --dir=*) dir="${a#*=}" ;;
    *) echo "unknown argument: $a" >&2; exit 2 ;;
  esac
done
[[ "$build" = /* ]] || build="$root/$build"
bin="$build/bin/http_bench"
if [[ ! -x "$bin" ]]; then
  echo "missing $bin: build the targets http_bench and documents_bench first" >&2
  exit 1
fi
nginx=$(command -v nginx || echo /usr/sbin/nginx)
for tool in wrk curl python3 "$nginx"; do
  command -v "$tool" > /dev/null || { echo "missing peer tool: $tool" >&2; exit 1; }
done

tmp=$(mktemp -d)
serve_pid= nginx_pid=
cleanup() {
  exec 3>&-
  if [[ -n "$nginx_pid" ]]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
  fi
  # http_bench ends at the end of its input and removes its scratch folder.
  if [[ -n "$serve_pid" ]]; then
    for _ in $(seq 50); do kill -0 "$serve_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$serve_pid" 2>/dev/null || true
    wait "$serve_pid" 2>/dev/null || true
  fi
  rm -rf "$tmp"
}
trap 'rc=$?; cleanup; exit $rc' EXIT

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# Ours: serves until the fifo's writer (fd 3) closes.
mkfifo "$tmp/in"
"$bin" serve --dir="$dir" < "$tmp/in" > "$tmp/serve.out" &
serve_pid=$!
exec 3> "$tmp/in"
for _ in $(seq 100); do
  grep -q '^port ' "$tmp/serve.out" && break
  sleep 0.1
done
port=$(sed -n 's/^port //p' "$tmp/serve.out")
[[ -n "$port" ]] || { echo "http_bench serve did not start" >&2; exit 1; }
ours_url="http://127.0.0.1:$port/libraries/note/documents/Note.md"

# nginx serves the very bytes of our reply from a file, with a private configuration.
mkdir -p "$tmp/nginx/root" "$tmp/nginx/logs"
# Started by root, nginx's workers run as nobody: they must be able to read the root.
chmod 755 "$tmp" "$tmp/nginx" "$tmp/nginx/root"
curl -sf "$ours_url" -o "$tmp/nginx/root/note.json"
nginx_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat > "$tmp/nginx/nginx.conf" <<CONF
daemon off;
worker_processes $(nproc);
pid $tmp/nginx/nginx.pid;
error_log $tmp/nginx/logs/error.log warn;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $tmp/nginx/body;
  proxy_temp_path $tmp/nginx/proxy;
  fastcgi_temp_path $tmp/nginx/fastcgi;
  uwsgi_temp_path $tmp/nginx/uwsgi;
  scgi_temp_path $tmp/nginx/scgi;
  sendfile on;
  tcp_nodelay on;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $tmp/nginx/root;
    default_type application/json;
  }
}
CONF
"$nginx" -p "$tmp/nginx" -e "$tmp/nginx/logs/error.log" -c "$tmp/nginx/nginx.conf" &
nginx_pid=$!
nginx_url="http://127.0.0.1:$nginx_port/note.json"
for _ in $(seq 100); do
  curl -sf -o /dev/null "$nginx_url" && break
  sleep 0.1
done
if ! cmp -s <(curl -sf "$ours_url") <(curl -sf "$nginx_url"); then
  echo "nginx does not serve the same bytes" >&2
  cat "$tmp/nginx/logs/error.log" >&2
  exit 1
fi
echo "reply body: $(wc -c < "$tmp/nginx/root/note.json") bytes (the note as JSON); nginx: $(nproc) workers; ours: the shared runtime"

# wrk: 4 threads, 8 connections; the figures of the last lines of --latency.
run_wrk() {
  wrk -t4 -c8 -d"$duration" --latency "$1" > "$tmp/wrk.out"
  local rps p99
  rps=$(awk '/^Requests\/sec:/ {print $2}' "$tmp/wrk.out")
  p99=$(awk '$1 == "99%" {print $2}' "$tmp/wrk.out")
  if grep -q "Non-2xx\|Socket errors" "$tmp/wrk.out"; then cat "$tmp/wrk.out" >&2; fi
  echo "$rps $p99"
}
to_ms() {  # wrk prints 812.00us, 1.23ms or 1.02s
  awk -v v="$1" 'BEGIN { n = v + 0; if (v ~ /us$/) n /= 1000; else if (v ~ /ms$/) n += 0; else if (v ~ /s$/) n *= 1000; printf "%.2f", n }'
}
read -r nginx_rps nginx_p99 < <(run_wrk "$nginx_url")
read -r ours_rps ours_p99 < <(run_wrk "$ours_url")
printf '\n%-34s %14s %12s\n' "GET of a 5 KB note, 8 connections" "requests/s" "99th pct"
printf '%-34s %14.0f %9s ms\n' "ours" "$ours_rps" "$(to_ms "$ours_p99")"
printf '%-34s %14.0f %9s ms\n' "nginx" "$nginx_rps" "$(to_ms "$nginx_p99")"
awk -v a="$ours_rps" -v b="$nginx_rps" 'BEGIN { printf "%-34s %13.2fx\n", "ratio (ours / nginx)", a / b }'
echo "goal: at least 0.50x nginx's throughput, 99th percentile under 5 ms"

# GET /documents against the listing it is built on.
echo
"$build/bin/documents_bench" --dir="$dir" --reps=3
"$bin" documents --dir="$dir"
