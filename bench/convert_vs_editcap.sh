#!/usr/bin/env bash
# Converts one large PCAP file to PCAPng with mervix and with `editcap -F pcapng` in the same
# run and prints both times and their ratio (best of RUNS each, file in the page cache).
#   bench/convert_vs_editcap.sh [SIZE_MB]        default 512; RUNS (default 3), LARGE_DIR
# The input is made by the corpus's make-large.sh (kept in LARGE_DIR between runs, default
# $TMPDIR/vvd-bench); mervix is built in the Release tree of ./run.sh unless MERVIX names one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages

size_mb="${1:-512}"
runs="${RUNS:-3}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-${TMPDIR:-/tmp}/vvd-bench}"
if [ -n "${MERVIX:-}" ]; then
  mervix="$MERVIX"
else
  BUILD="$ROOT/build/release"
  configure_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_TESTS=OFF
  cmake --build "$BUILD" --target mervix -j "$JOBS" >/dev/null
  mervix="$BUILD/bin/mervix"
fi
command -v editcap >/dev/null || { echo "editcap is missing (package tshark)" >&2; exit 1; }

input="$large/large-${size_mb}.pcap"
if [ ! -s "$input" ]; then
  mkdir -p "$large"
  "$corpus/make-large.sh" "$large/build-$size_mb" "$size_mb"
  mv "$large/build-$size_mb/large.pcap" "$input"
  rm -rf "$large/build-$size_mb"
fi
out=$(mktemp -d "$large/out.XXXX")
trap 'rm -rf "$out"' EXIT
cat "$input" >/dev/null

# best_of COMMAND...: the shortest wall time of $runs runs, in seconds.
best_of() {
  local best="" i start end t
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"/*
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    t=$(awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", a - b }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

bytes=$(stat -c %s "$input")
t_mervix=$(best_of "$mervix" "$input" "$out/mervix.pcapng")
t_editcap=$(best_of editcap -F pcapng "$input" "$out/editcap.pcapng")
awk -v f="$input" -v n="$bytes" -v m="$t_mervix" -v e="$t_editcap" 'BEGIN {
  mb = n / 1048576
  printf "input      %s (%.0f MB)\n", f, mb
  printf "mervix     %7.3f s  %8.1f MB/s\n", m, mb / m
  printf "editcap    %7.3f s  %8.1f MB/s\n", e, mb / e
  printf "ratio      mervix is %.2fx as fast as editcap -F pcapng\n", e / m
}'
