#!/usr/bin/env bash
# Scans one large PCAP file from the desktop program's file list ("Scan Now" on the listed
# file, from the press until the window is idle, its database written and the set's
# conversations merged) and with `sondrel scan`, in the same run, each with fresh databases;
# prints both times (best of RUNS), their ratio and the peak resident memory of both.
# Goal: the window within 1.2x of sondrel.
#   bench/filelist_scan_vs_sondrel.sh [SIZE_MB]   default 1024; RUNS (default 3), LARGE_DIR
# The input is made by the corpus's make-large.sh and kept in LARGE_DIR between runs (default
# $TMPDIR/vvd-bench), as bench/sondrel_vs_tshark.sh does; both programs are built in the
# Release tree of ./run.sh. Each program scans the capture through a link in a folder of its
# own, so that its database is written there and removed between runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages

size_mb="${1:-1024}"
runs="${RUNS:-3}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-${TMPDIR:-/tmp}/vvd-bench}"
BUILD="$ROOT/build/release"
configure_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_TESTS=OFF -DVVD_BUILD_BENCH=ON
cmake --build "$BUILD" --target sondrel filelist_bench -j "$JOBS" >/dev/null
sondrel="$BUILD/bin/sondrel"
window="$BUILD/bench/filelist_bench"

input="$large/large-${size_mb}.pcap"
if [ ! -s "$input" ]; then
  mkdir -p "$large"
  "$corpus/make-large.sh" "$large/build-$size_mb" "$size_mb"
  mv "$large/build-$size_mb/large.pcap" "$input"
  rm -rf "$large/build-$size_mb"
fi
out=$(mktemp -d "$large/out.XXXX")
trap 'rm -rf "$out"' EXIT
mkdir -p "$out/sondrel" "$out/window"
ln -s "$input" "$out/sondrel/large.pcap"
ln -s "$input" "$out/window/large.pcap"
cat "$input" >/dev/null

# The smaller of two times.
smaller() { awk -v a="$1" -v b="$2" 'BEGIN { print (b == "" || a < b) ? a : b }'; }
peak_mb() { awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); printf "%.0f", $2 / 1024}' "$1"; }

best_sondrel="" best_window=""
for ((i = 0; i < runs; i++)); do
  rm -f "$out/sondrel/"*.db
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$out/sondrel.time" "$sondrel" scan "$out/sondrel/large.pcap" >/dev/null 2>&1
  end=$(date +%s.%N)
  best_sondrel=$(smaller "$(awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", a - b }')" "$best_sondrel")

  rm -f "$out/window/"*.db
  /usr/bin/time -v -o "$out/window.time" "$window" --scan "$out/window/large.pcap" >"$out/window.log" 2>"$out/window.err" ||
    { cat "$out/window.err" >&2; exit 1; }
  [ -s "$out/window/vivuvidare.db" ] || { echo "the window wrote no database" >&2; exit 1; }
  best_window=$(smaller "$(awk '/^scan / { print $2 }' "$out/window.log")" "$best_window")
done

bytes=$(stat -L -c %s "$input")
awk -v f="$input" -v n="$bytes" -v s="$best_sondrel" -v w="$best_window" \
    -v ps="$(peak_mb "$out/sondrel.time")" -v pw="$(peak_mb "$out/window.time")" 'BEGIN {
  mb = n / 1048576
  printf "input      %s (%.0f MB)\n", f, mb
  printf "sondrel    %7.3f s  %8.1f MB/s  peak resident %s MB\n", s, mb / s, ps
  printf "window     %7.3f s  %8.1f MB/s  peak resident %s MB (Scan Now until idle, merge included)\n", w, mb / w, pw
  printf "ratio      the window takes %.2fx the time of sondrel scan (goal: at most 1.2x)\n", w / s
}'
