#!/usr/bin/env bash
# Installs what is missing, builds once, and runs every test layer; each runner prints its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
status=0
(cd build && ctest -j"$(nproc)" --output-on-failure --timeout 300) || status=1
if [ -f ui/package.json ]; then
  (cd ui && npx vitest run) || status=1
  # The page end to end in headless Chromium, against the real back end and in a plain browser.
  for runner in ui/e2e/run.mjs ui/e2e/workspace.mjs ui/e2e/explorer.mjs ui/e2e/notes.mjs ui/e2e/lists.mjs ui/e2e/listviews.mjs ui/e2e/styling.mjs ui/e2e/workbooks.mjs; do
    [ -f "$runner" ] && { node "$runner" || status=1; }
  done
fi
exit $status
