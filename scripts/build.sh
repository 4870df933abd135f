#!/usr/bin/env bash
# Builds everything once into build/ (page first, since the desktop program embeds it).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ -f ui/package.json ]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error && npm run build --silent)
fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
