#!/usr/bin/env bash
# Installs what is missing, builds what changed (the page and the program only), and starts it.
# A start with nothing changed skips npm and the page build, so it takes seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

# npm packages only when the lock file differs from the one last installed.
lock_sum=$(sha256sum ui/package-lock.json | cut -d' ' -f1)
lock_stamp=ui/node_modules/.vorn-lock-sum
if [ "$(cat "$lock_stamp" 2>/dev/null)" != "$lock_sum" ]; then
  (cd ui && npm ci --no-audit --no-fund --loglevel=error)
  echo "$lock_sum" > "$lock_stamp"
fi

# The page only when one of its inputs is newer than the last build.
page_stamp=ui/node_modules/.vorn-page-built
if [ ! -f ui/dist/index.html ] || [ ! -f "$page_stamp" ] || [ -n "$(find ui/src ui/public ui/vite ui/index.html ui/package.json \
    ui/package-lock.json ui/tsconfig.json ui/vite.config.ts -newer "$page_stamp" -print -quit)" ]; then
  (cd ui && npm run build --silent)
  touch "$page_stamp"
fi

[ -f build/CMakeCache.txt ] || cmake -G Ninja -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The connector is built too: the program packs it into the AI client's bundle.
cmake --build build -j"$(nproc)" --target vorn vorn_mcp
exec build/bin/vorn "$@"
