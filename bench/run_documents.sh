#!/usr/bin/env bash
# Runs the documents benchmark (vorn_list_items on a generated library against cat of every file); builds nothing.
# Usage: bench/run_documents.sh [build folder, default build] [--reps=N] [--dir=scratch folder]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ $# -gt 0 ]] && shift
bin="$build/bin/documents_bench"
[[ "$bin" = /* ]] || bin="$root/$bin"
if [[ ! -x "$bin" ]]; then
  echo "missing $bin: build the target documents_bench first" >&2
  exit 1
fi
for tool in find cat; do
  command -v "$tool" > /dev/null || { echo "missing peer tool: $tool" >&2; exit 1; }
done
echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"
exec "$bin" "$@"
