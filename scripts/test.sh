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
  # Every runner in ui/e2e (harness.mjs is their shared helper, not a runner).
  for runner in ui/e2e/*.mjs; do
    [ "$(basename "$runner")" = harness.mjs ] && continue
    [ -f "$runner" ] && { node "$runner" || status=1; }
  done
fi
# The back-end tests again under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# then every fuzz target for a minute (build-fuzz/); each tree is built once, on every core.
bash scripts/sanitize.sh || status=1
bash scripts/fuzz.sh 60 || status=1
exit $status
