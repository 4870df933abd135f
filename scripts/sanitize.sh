#!/usr/bin/env bash
# Builds the back end once into build-asan/ with AddressSanitizer and UndefinedBehaviorSanitizer
# (assertions on) and runs its ctest suite there: any sanitizer report fails the run.
# The page is not rebuilt: the tree embeds ui/dist as scripts/build.sh left it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
mkdir -p build-asan
echo "== back-end tests under ASan+UBSan: building build-asan"
if ! { cmake -S . -B build-asan -DVORN_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" &&
       cmake --build build-asan -j"$jobs"; } >build-asan/build.log 2>&1; then
  tail -n 60 build-asan/build.log
  echo "sanitizers: FAILED to build (build-asan/build.log)"
  exit 1
fi
# Reports go to files, so that one met in a child process whose exit the test does not look at
# still fails the run; they are shown at the end.
reports=$PWD/build-asan/sanitizer-reports
rm -rf "$reports"
mkdir -p "$reports"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1:strict_string_checks=1:log_path=$reports/asan}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan}
status=0
# Label "window": tests that start the real window (WebKit's own processes, GTK's lifetime-long
# allocations); they run in the normal tree.
# The test that runs the process out of descriptors stays in the normal tree too: the sanitizers'
# own type checks then cannot read what they need and report objects as of an invalid type.
(cd build-asan && ctest -j"$jobs" --output-on-failure --timeout 600 -LE window -E OutOfDescriptors) || status=1
if [ -n "$(ls -A "$reports")" ]; then
  for f in "$reports"/*; do
    echo "== $f"
    head -n 40 "$f"
  done
  echo "sanitizers: reports in build-asan/sanitizer-reports"
  status=1
fi
exit $status
