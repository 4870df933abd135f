#!/usr/bin/env bash
# Runs the review benchmark (review hunks against GNU diff, and accepting 5,000 staged row operations); builds nothing.
# Usage: bench/run_review.sh [build folder, default build] [--reps=N] [--dir=scratch folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ $# -gt 0 ]] && shift
bin="$build/bin/review_bench"
[[ "$bin" = /* ]] || bin="$root/$bin"
if [[ ! -x "$bin" ]]; then
  echo "missing $bin: build the target review_bench first" >&2
  exit 1
fi
for tool in diff; do
  command -v "$tool" > /dev/null || { echo "missing peer tool: $tool" >&2; exit 1; }
done
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$bin" "$@"
