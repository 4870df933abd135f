#!/usr/bin/env bash
# The SharePoint service through the fake Graph server on loopback, against curl to the same
# fake in the same run:
# - write then read 64 MiB (ours: an upload session in fragments, then a ranged download
#   streamed into a file; curl: `curl -T` of the same bytes to the same content address and
#   `curl -o` of it with the same headers, both files in memory-backed storage); goal: at least
#   0.8x curl's throughput, peak memory at most 3x the content. Also the read into one buffer in
#   memory, which has no curl peer;
# - list 5,000 items in pages of 200 with 20 ms added to every request; goal: within 1.1x of
#   (pages + 2) x 20 ms (the pages, the share resolution and the folder's own entry).
# Builds nothing: needs the targets fake_graph and sharepoint_bench.
# Usage: bench/run_sharepoint.sh [build folder, default build] [--reps=5] [--size=67108864]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-build}"
[[ $# -gt 0 ]] && shift
reps=5
size=67108864
for a in "$@"; do
  case "$a" in
    --reps=*) reps="${a#*=}" ;;
    --size=*) size="${a#*=}" ;;
    *) echo "unknown argument: $a" >&2; exit 2 ;;
  esac
done
[[ "$build" = /* ]] || build="$root/$build"
bench="$build/bin/sharepoint_bench"
fake="$build/bin/fake_graph"
for f in "$bench" "$fake"; do
  [[ -x "$f" ]] || { echo "missing $f: build the targets fake_graph and sharepoint_bench" >&2; exit 1; }
done
command -v curl > /dev/null || { echo "missing peer tool: curl" >&2; exit 1; }

tmp=$(mktemp -d "${TMPDIR:-/dev/shm}/vorn-sp-bench.XXXXXX" 2>/dev/null || mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
  rm -rf "$tmp"
}
trap 'rc=$?; cleanup; exit $rc' EXIT

# Starts a fake with the given options; sets graph_root, folder_url and token.
start_fake() {
  local out="$tmp/fake.$#.$RANDOM"
  "$fake" "$@" > "$out" &
  pids+=($!)
  for _ in $(seq 200); do grep -q '^token: ' "$out" && break; sleep 0.05; done
  graph_root=$(sed -n 's/^graph_root: //p' "$out")
  folder_url=$(sed -n 's/^folder_url: //p' "$out")
  token=$(sed -n 's/^token: //p' "$out")
  [[ -n "$token" ]] || { echo "fake_graph did not start" >&2; exit 1; }
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }

echo "$(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load average: $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- 64 MiB write and read ----
start_fake
args=(--graph-root="$graph_root" --folder-url="$folder_url" --token="$token" --size="$size")
# The same bytes for curl, from memory-backed storage when there is some.
"$bench" write "${args[@]}" --path=bench/seed.bin > /dev/null
content="$graph_root/drives/b!drive-1/items/anchor:/bench"
curl -sS -f -H "Authorization: Bearer $token" -H "Range: bytes=0-" -o "$tmp/content.bin" \
  "$content/seed.bin:/content"
[[ $(stat -c %s "$tmp/content.bin") == "$size" ]] || { echo "seed download is short" >&2; exit 1; }

: > "$tmp/w.ours"; : > "$tmp/w.curl"; : > "$tmp/r.ours"; : > "$tmp/r.curl"; : > "$tmp/m.ours"
: > "$tmp/mem"
for i in $(seq "$reps"); do
  curl -sS -f -o /dev/null -w '%{time_total}\n' -H "Authorization: Bearer $token" \
    -H "Content-Type: text/plain" -T "$tmp/content.bin" "$content/curl.bin:/content" >> "$tmp/w.curl"
  out=$("$bench" write "${args[@]}" --path=bench/ours.bin)
  echo "$out" | field seconds >> "$tmp/w.ours"
  echo "write $(echo "$out" | field peak_bytes)" >> "$tmp/mem"
  # curl keeps the content too, in a file in memory-backed storage, as ours keeps it in memory.
  curl -sS -f -o "$tmp/read.bin" -w '%{time_total}\n' -H "Authorization: Bearer $token" \
    -H "Range: bytes=0-" "$content/ours.bin:/content" >> "$tmp/r.curl"
  rm -f "$tmp/read.bin"
  out=$("$bench" read "${args[@]}" --path=bench/ours.bin --out="$tmp/read.bin")
  rm -f "$tmp/read.bin"
  echo "$out" | field seconds >> "$tmp/r.ours"
  echo "read $(echo "$out" | field peak_bytes)" >> "$tmp/mem"
  out=$("$bench" read-memory "${args[@]}" --path=bench/ours.bin)
  echo "$out" | field seconds >> "$tmp/m.ours"
  echo "memory $(echo "$out" | field peak_bytes)" >> "$tmp/mem"
done
mib=$(awk -v s="$size" 'BEGIN { printf "%.0f", s / 1048576 }')
report() {  # what, ours file, curl file, mode
  local ours curl peak
  ours=$(median < "$2"); curl=$(median < "$3")
  peak=$(awk -v m="$4" '$1 == m { print $2 }' "$tmp/mem" | sort -g | tail -1)
  awk -v w="$1" -v o="$ours" -v c="$curl" -v s="$size" -v p="$peak" 'BEGIN {
    printf "%-22s ours %7.1f ms %7.0f MiB/s   curl %7.1f ms %7.0f MiB/s   %5.2fx curl   peak %.2fx content\n",
      w, o * 1e3, s / 1048576 / o, c * 1e3, s / 1048576 / c, c / o, p / s }'
}
echo
echo "$mib MiB through the fake on loopback, medians of $reps alternated runs:"
report "write (ours: session)" "$tmp/w.ours" "$tmp/w.curl" write
report "read (ranged GET)" "$tmp/r.ours" "$tmp/r.curl" read
report "read into memory" "$tmp/m.ours" "$tmp/r.curl" memory
echo "goal: at least 0.80x curl's throughput, peak memory at most 3x the content"

# ---- Listing 5,000 items in pages of 200 with 20 ms per request ----
start_fake --files 5000 --latency-ms 20
pages=25
# The peer: curl fetching the same 27 replies one after another on one connection, without
# reading them (the share, the pages by the fake's skip tokens, the folder itself).
share="u!$(printf %s "$folder_url" | base64 -w0 | tr '+/' '-_' | tr -d '=')"
select='$select=id,name,lastModifiedDateTime,eTag,size,parentReference,folder,file'
urls=("$graph_root/shares/$share/driveItem?\$select=id,name,parentReference")
for p in $(seq 0 $((pages - 1))); do
  urls+=("$graph_root/drives/b!drive-1/items/anchor:/many:/children?$select&\$top=200&\$skiptoken=$((p * 200))")
done
urls+=("$graph_root/drives/b!drive-1/items/anchor:/many")
curl_args=()
for u in "${urls[@]}"; do curl_args+=(-o /dev/null "$u"); done
: > "$tmp/list"; : > "$tmp/list.curl"
entries=0
for i in $(seq "$reps"); do
  out=$("$bench" list --graph-root="$graph_root" --folder-url="$folder_url" --token="$token" \
    --path=many/ --limit=200)
  echo "$out" | field seconds >> "$tmp/list"
  entries=$(echo "$out" | sed -n 's/.*entries=\([0-9]*\).*/\1/p')
  curl -sS -f -g -H "Authorization: Bearer $token" -w '%{time_total}\n' "${curl_args[@]}" |
    awk '{ t += $1 } END { print t }' >> "$tmp/list.curl"
done
took=$(median < "$tmp/list")
peer=$(median < "$tmp/list.curl")
echo
awk -v t="$took" -v c="$peer" -v p="$pages" -v e="$entries" 'BEGIN {
  floor = (p + 2) * 0.020
  printf "list 5,000 items (%d entries with the folder), pages of 200, 20 ms per request:\n", e
  printf "  ours %.1f ms; floor (%d + 2) x 20 ms = %.0f ms: %.3fx; curl, the same %d replies unread: %.1f ms (%.3fx the floor), ours %.3fx curl\n",
    t * 1e3, p, floor * 1e3, t / floor, p + 2, c * 1e3, c / floor, t / c }'
echo "goal: within 1.10x of the floor"
