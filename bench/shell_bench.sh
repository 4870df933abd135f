#!/bin/bash
# Start-up and page round trips of the desktop shell in a real window under Xvfb.
#   bench/shell_bench.sh BUILD_DIR [--starts=N] [--page=bench|ui]
# --page=bench (default): BUILD_DIR/bin/vorn_shell_bench, the shipped shell around
#   bench/shell_page (start-up marks, then 2 x 1,000 round trips of vorn_has_storage_permission).
# --page=ui: BUILD_DIR/bin/vorn_shell_bench_ui, the shipped shell around the shipped page
#   (ui/dist) with bench/shell_page_ui/bench_ui.js loaded before its bundle (start-up marks).
# Each start runs in one Xvfb and D-Bus session with a temporary HOME; the first start is the
# cold one (new settings and web view folders), the others reuse them as a user's later starts
# do. The page logs its marks through the diagnostics log and closes the window; this script
# takes the time of each start just before launching the program (bash $EPOCHREALTIME) and
# prints every mark in ms after it.
set -u
build=$(readlink -f "${1:?usage: shell_bench.sh BUILD_DIR [--starts=N] [--page=bench|ui]}")
starts=10 page=bench
for arg in "${@:2}"; do
  case $arg in
    --starts=*) starts=${arg#--starts=} ;;
    --page=bench | --page=ui) page=${arg#--page=} ;;
    *) echo "unknown option $arg" >&2; exit 2 ;;
  esac
done
if [ "$page" = ui ]; then
  prog=$build/bin/vorn_shell_bench_ui
  marks_list="origin script bundle first load raf raf2 rendered rendered_frame fcp"
else
  prog=$build/bin/vorn_shell_bench
  marks_list="origin script first load raf raf2 fcp"
fi
[ -x "$prog" ] || { echo "build the target $(basename "$prog") first: $prog" >&2; exit 2; }

if [ "${VORN_BENCH_INNER:-}" != 1 ]; then
  command -v xvfb-run >/dev/null || { echo "no xvfb-run" >&2; exit 2; }
  command -v dbus-run-session >/dev/null || { echo "no dbus-run-session" >&2; exit 2; }
  work=$(mktemp -d /tmp/vorn-shell-bench.XXXXXX)
  export VORN_BENCH_INNER=1 VORN_BENCH_WORK=$work
  xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- "$0" "$@"
  rc=$?
  if [ $rc -eq 0 ]; then rm -rf "$work"; else echo "kept $work"; fi
  exit $rc
fi

work=$VORN_BENCH_WORK
export HOME=$work/home XDG_DATA_HOME=$work/data XDG_CONFIG_HOME=$work/config \
  XDG_CACHE_HOME=$work/cache XDG_RUNTIME_DIR=$work/run NO_AT_BRIDGE=1
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
log=$XDG_DATA_HOME/Vorn/logs/vorn-diag.log
fail() { echo "FAIL: $*"; [ -f "$log" ] && grep -v _raw "$log" | tail -n 20; exit 1; }

# Field $2 of a "key=value ..." line $1.
field() { echo "$1" | tr ' ' '\n' | sed -n "s/^$2=//p"; }
# Wall time of a diagnostics log line (its leading timestamp), in ms since the epoch.
line_ms() {
  local ts
  ts=$(echo "$1" | grep -oE '[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]+Z' | head -n 1)
  echo $(($(date -u -d "$ts" +%s%N) / 1000000))
}
ms() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", a - b }'; }
# Median and 99th percentile (nearest rank) of the numbers on stdin.
stats() {
  sort -g | awk '{ v[NR] = $1 }
    END { m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
          r = int(0.99 * NR); if (r < 0.99 * NR) r++
          printf "median %8.3f  p99 %8.3f  min %8.3f  max %8.3f  (n=%d)\n", m, v[r], v[1], v[NR], NR }'
}
count() {
  local n
  n=$(grep -c -- "$1" "$log" 2>/dev/null)
  echo "${n:-0}"
}

cols="app.start $marks_list"
[ "$page" = bench ] && cols="$cols rtt_med rtt_p99 rtt_mean below1ms fine_med fine_p99"
fmt="%-6s$(for _ in $cols; do printf ' %%9s'; done)\n"
# shellcheck disable=SC2059,SC2086
printf "$fmt" start $cols
rows=$work/rows.txt raw=$work/raw.txt fineraw=$work/fine.txt
: >"$rows"; : >"$raw"; : >"$fineraw"
for i in $(seq 1 "$starts"); do
  t0=$EPOCHREALTIME
  "$prog" >"$work/out.txt" 2>&1 &
  pid=$!
  for _ in $(seq 1 600); do
    [ "$(count 'ui.bench.done')" -ge "$i" ] && break
    [ "$(count 'ui.bench.error')" -gt 0 ] && { kill "$pid"; fail "the page failed"; }
    # The program closes itself once done: its exit may come between the two checks.
    if ! kill -0 "$pid" 2>/dev/null; then
      [ "$(count 'ui.bench.done')" -ge "$i" ] && break
      fail "the program ended early: $(cat "$work/out.txt")"
    fi
    sleep 0.1
  done
  [ "$(count 'ui.bench.done')" -ge "$i" ] || { kill "$pid"; fail "no figures from start $i"; }
  wait "$pid" || fail "start $i exited $?"
  t0ms=$(awk -v t="$t0" 'BEGIN { printf "%.3f", t * 1000 }')
  marks=$(grep 'ui.bench.start' "$log" | tail -n 1)
  row="$i $(ms "$(line_ms "$(grep ' app.start' "$log" | tail -n 1)")" "$t0ms")"
  for k in $marks_list; do
    v=$(field "$marks" "$k")
    if [ -z "$v" ] || [ "$v" = none ]; then row="$row -"; else row="$row $(ms "$v" "$t0ms")"; fi
  done
  if [ "$page" = bench ]; then
    rtt=$(grep 'ui.bench.rtt ' "$log" | tail -n 1)
    fine=$(grep 'ui.bench.fine ' "$log" | tail -n 1)
    row="$row $(field "$rtt" median) $(field "$rtt" p99) $(field "$rtt" mean) $(field "$rtt" below_1ms)"
    row="$row $(field "$fine" median) $(field "$fine" p99)"
    grep 'ui.bench.rtt_raw' "$log" | tail -n 1 | sed 's/.*rtt_raw //' | tr ',' '\n' >>"$raw"
    grep 'ui.bench.fine_raw' "$log" | tail -n 1 | sed 's/.*fine_raw //' | tr ',' '\n' >>"$fineraw"
  fi
  echo "$row" >>"$rows"
  # shellcheck disable=SC2059,SC2086
  printf "$fmt" $row
done

echo
echo "ms after launch, medians over $starts starts (and over the warm starts 2..$starts):"
n=2
for c in $cols; do
  if ! awk -v c=$n '$c == "-" { bad = 1 } END { exit bad }' "$rows"; then n=$((n + 1)); continue; fi
  case $c in
    app.start) label="back end up (app.start line)" ;;
    origin) label="navigation start (timeOrigin)" ;;
    script) label="page script runs" ;;
    bundle) label="page bundle has run" ;;
    first) label="first command answered" ;;
    load) label="load event" ;;
    raf) label="first paint (rAF after load)" ;;
    raf2) label="next frame" ;;
    rendered) label="page content in #root" ;;
    rendered_frame) label="frame after content" ;;
    fcp) label="first-contentful-paint entry" ;;
    rtt_med) echo; echo "round trips (ms), 1,000 per start:"; label="per-start median" ;;
    rtt_p99) label="per-start p99" ;;
    rtt_mean) label="per-start mean" ;;
    below1ms) label="calls under 1 ms (of 1000)" ;;
    fine_med) label="edge-timed per-start median" ;;
    fine_p99) label="edge-timed per-start p99" ;;
  esac
  all=$(awk -v c=$n '{ print $c }' "$rows" | stats)
  warm=$(tail -n +2 "$rows" | awk -v c=$n '{ print $c }' | stats | awk '{ print $2 }')
  printf '  %-30s %s  warm median %s\n' "$label" "$all" "$warm"
  n=$((n + 1))
done
if [ "$page" = bench ]; then
  echo "  all round trips pooled        $(stats <"$raw")"
  echo "  all edge-timed pooled         $(stats <"$fineraw")"
  echo "  clock step of performance.now(): $(field "$rtt" clock_step) ms," \
    "$(field "$rtt" spins_per_step) spins per step"
fi
