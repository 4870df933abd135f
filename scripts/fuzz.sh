#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ once into build-fuzz/ (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them all at the same time for SECONDS each (60 when not
# given). Target <name>_fuzz starts from its seed corpus in fuzz/corpus/<name>. A crash,
# sanitizer report, leak, hang or runaway memory fails the run; the input that caused it is kept
# in build-fuzz/findings/<target>/ and the target's log in build-fuzz/logs/<target>.log.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
[ $# -gt 0 ] && shift
all=(json_fuzz list_table_fuzz mcp_lines_fuzz zip_container_fuzz http_request_fuzz spreadsheet_reader_fuzz
  redirect_request_fuzz)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all[@]}")

# Inputs are capped so that a short run explores rather than grows: JSON texts and lines stay
# small; archives may hold a few hundred entries; requests may pass the 64 KiB header limit so
# that the limits on header and trailer fields are reached.
declare -A options=(
  [json_fuzz]="-max_len=16384 -dict=fuzz/json.dict"
  [list_table_fuzz]="-max_len=16384 -dict=fuzz/json.dict"
  [mcp_lines_fuzz]="-max_len=16384 -dict=fuzz/json.dict"
  [zip_container_fuzz]="-max_len=65536"
  [http_request_fuzz]="-max_len=98304 -dict=fuzz/http_request.dict"
  [spreadsheet_reader_fuzz]="-max_len=65536"
  [redirect_request_fuzz]="-max_len=40000 -dict=fuzz/http_request.dict"
)
# The page's spreadsheet reader is fuzzed under node with the page's own packages (ui/fuzz/); a
# hang there cannot be cut short from inside, so the run as a whole has a time limit.
node_target() {
  timeout $((seconds + 120)) node --max-old-space-size=2560 --import ./ui/node_modules/tsx/dist/loader.mjs "ui/fuzz/$1.ts" "${@:2}"
}

mkdir -p build-fuzz
echo "== fuzz targets: building build-fuzz (clang, libFuzzer, ASan+UBSan)"
if ! { CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -DVORN_FUZZ=ON \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
         -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" &&
       cmake --build build-fuzz -j"$(nproc)" --target vorn_fuzzers; } >build-fuzz/build.log 2>&1; then
  tail -n 60 build-fuzz/build.log
  echo "fuzz: FAILED to build (build-fuzz/build.log)"
  exit 1
fi

# Sanitizer reports end the target at once, so that libFuzzer keeps the input.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}
mkdir -p build-fuzz/logs
pids=()
for t in "${targets[@]}"; do
  [ -n "${options[$t]+x}" ] || { echo "fuzz: unknown target $t"; exit 2; }
  mkdir -p "build-fuzz/corpus/$t" "build-fuzz/findings/$t"
  # New inputs go to the build folder's corpus; the seeds in the repository are only read.
  # -timeout is generous: one input takes milliseconds (seconds at worst under ASan), so only a
  # real hang reaches it, not a busy machine.
  run=(build-fuzz/bin/"$t")
  [ -f "ui/fuzz/$t.ts" ] && run=(node_target "$t")
  # shellcheck disable=SC2086
  "${run[@]}" ${options[$t]} -max_total_time="$seconds" -timeout=120 \
    -rss_limit_mb=2560 -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t/" \
    "build-fuzz/corpus/$t" "fuzz/corpus/${t%_fuzz}" >"build-fuzz/logs/$t.log" 2>&1 &
  pids+=($!)
done

# A failing target's log tail first, then one summary line per target.
status=0
summary=()
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  log="build-fuzz/logs/$t.log"
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^Done \([0-9]*\) runs in \([0-9]*\) second.*/\1 runs in \2 s/p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 || true)
    summary+=("fuzz $t: ${runs:-?}, ${cov:-cov: ?}, no crash")
  else
    status=1
    echo "== $log"
    tail -n 60 "$log"
    summary+=("fuzz $t: FAILED ($log; input kept in build-fuzz/findings/$t/)")
  fi
done
printf '%s\n' "${summary[@]}"
exit $status
