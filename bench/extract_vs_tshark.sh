#!/usr/bin/env bash
# Times the extraction on one large capture against its peers, in the same run (best of RUNS
# each, file in the page cache; the extraction's own time, after the scan that the programs do
# before an extraction anyway):
#   one      the busiest TCP session into one file, against
#            tshark -r INPUT -Y FILTER -w OUT with the equivalent display filter (goal: 10x)
#   split    one file per IP conversation, against a plain conversion of the whole file to
#            PCAPng (chain_convert_bench --convert plain, what mervix does) (goal: under 2x)
#   bench/extract_vs_tshark.sh [SIZE_MB]     default 1024; RUNS (default 3), LARGE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages

size_mb="${1:-1024}"
runs="${RUNS:-3}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-/tmp/large}"
BUILD="${BENCH_BUILD:-$ROOT/build/release}"
if [ -z "${BENCH_BUILD:-}" ]; then
  configure_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_BENCH=ON
  cmake --build "$BUILD" --target extract_bench chain_convert_bench -j "${BUILD_JOBS:-4}" >/dev/null
fi
extract=$(find "$BUILD" -name extract_bench -type f -perm -u+x | head -n 1)
convert=$(find "$BUILD" -name chain_convert_bench -type f -perm -u+x | head -n 1)
command -v tshark >/dev/null || { echo "tshark is missing" >&2; exit 1; }

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb"
out=$(mktemp -d "$large/extract-out.XXXX")
trap 'rm -rf "$out"' EXIT
cat "$input" >/dev/null

# best_inner MODE: the shortest extract_seconds the program reports over $runs runs.
best_inner() {
  local best="" i t
  for ((i = 0; i < runs; i++)); do
    rm -rf "$out"/*
    t=$("$extract" "$1" "$input" "$out" | awk '$1 == "extract_seconds" { print $2 }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
# best_of COMMAND...: the shortest wall time of $runs runs.
best_of() {
  local best="" i start end t
  for ((i = 0; i < runs; i++)); do
    rm -rf "$out"/*
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", a - b }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

filter=$("$extract" --one "$input" "$out" | sed -n 's/^filter //p')
echo "filter: $filter" >&2
t_one=$(best_inner --one)
t_tshark=$(best_of tshark -r "$input" -Y "$filter" -w "$out/tshark.pcapng")
t_split=$(best_inner --split)
rm -rf "$out"/*
files=$("$extract" --split "$input" "$out" | awk '$1 == "files" { print $2 }')
t_plain=$(best_of "$convert" --convert plain "$input" "$out/plain.pcapng")
awk -v f="$input" -v flt="$filter" -v o="$t_one" -v t="$t_tshark" -v s="$t_split" -v p="$t_plain" -v n="$files" 'BEGIN {
  printf "input    %s\n", f
  printf "filter   %s\n", flt
  printf "one      %8.3f s   tshark -Y -w %8.3f s   ratio %.1fx (goal: at least 10x)\n", o, t, t / o
  printf "split    %8.3f s   %s files   plain conversion %8.3f s   ratio %.2f (goal: below 2)\n", s, n, p, s / p
}'
