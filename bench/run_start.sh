#!/usr/bin/env bash
# Times `bash scripts/run.sh` on an unchanged tree: from the command's start to the program's
# window being mapped, under a private X server. The first run brings the tree up to date and is
# not counted; the following RUNS (5 when not given) are.
# Usage: bench/run_start.sh [RUNS]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-5}
command -v xvfb-run >/dev/null && command -v xdotool >/dev/null || {
  echo "needs xvfb-run and xdotool" >&2
  exit 2
}
export VORN_START_RUNS=$runs
xvfb-run -a bash -c '
  one() {
    local s e pid
    s=$(date +%s%N)
    bash scripts/run.sh >/tmp/vorn-start-bench.log 2>&1 &
    pid=$!
    xdotool search --sync --onlyvisible --name . >/dev/null
    e=$(date +%s%N)
    # run.sh ends by exec-ing the program, so the process started here is the window.
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    echo $(((e - s) / 1000000))
  }
  one >/dev/null
  for i in $(seq "$VORN_START_RUNS"); do
    echo "start $i: $(one) ms to the window (load $(cut -d" " -f1 /proc/loadavg))"
  done
'
