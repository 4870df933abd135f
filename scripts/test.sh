#!/usr/bin/env bash
# Installs what is missing, builds once, and runs every test layer; each runner prints its summary.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
status=0
# Each layer's outcome, repeated at the very end so that a failure stays in the last lines of a
# long log.
results=()
failed_logs=()
logs=build/test-logs
mkdir -p "$logs"
run_layer() {
  local name=$1
  shift
  local log="$logs/${name//[^A-Za-z0-9.+-]/_}.log"
  if "$@" 2>&1 | tee "$log"; then
    results+=("passed  $name")
  else
    results+=("FAILED  $name ($log)")
    failed_logs+=("$log")
    status=1
  fi
}
ctest_all() { (cd build && ctest -j"$(nproc)" --output-on-failure --timeout 300); }
vitest_all() { (cd ui && npx vitest run); }
run_layer "ctest" ctest_all
if [ -f ui/package.json ]; then
  run_layer "vitest" vitest_all
  # The page end to end in headless Chromium, against the real back end and in a plain browser.
  # Every runner in ui/e2e (harness.mjs is their shared helper, not a runner).
  for runner in ui/e2e/*.mjs; do
    [ "$(basename "$runner")" = harness.mjs ] && continue
    [ -f "$runner" ] && run_layer "page runner $(basename "$runner")" node "$runner"
  done
fi
# The back-end tests again under AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/),
# then every fuzz target for a minute (build-fuzz/); each tree is built once, on every core.
run_layer "ctest under ASan+UBSan" bash scripts/sanitize.sh
run_layer "fuzz targets" bash scripts/fuzz.sh 60
for log in "${failed_logs[@]}"; do
  echo "== what failed in $log"
  grep -aiE 'fail|error|not ok|✗|assert|timed? ?out|waiting for' "$log" | grep -avE 'Passed +[0-9.]+ sec|^ok ' | tail -n 40 || true
done
echo "== summary"
printf '%s\n' "${results[@]}"
exit $status
