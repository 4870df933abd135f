#!/usr/bin/env bash
# Runs the workbook benchmark (workbook open and save, plain and encrypted, against 7-Zip); builds nothing.
# Usage: bench/run_workbook.sh [build folder, default build] [--reps=N] [--dir=scratch folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ $# -gt 0 ]] && shift
bin="$build/bin/workbook_bench"
[[ "$bin" = /* ]] || bin="$root/$bin"
if [[ ! -x "$bin" ]]; then
  echo "missing $bin: build the target workbook_bench first" >&2
  exit 1
fi
for tool in 7z; do
  command -v "$tool" > /dev/null || { echo "missing peer tool: $tool" >&2; exit 1; }
done
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$bin" "$@"
