#!/usr/bin/env bash
# Scans one large PCAP file into its database with sondrel, and reads it with tshark for the
# same tables (TCP, UDP and IP conversations, IP endpoints), in the same run; prints both
# times, their ratio and sondrel's peak resident memory (best of RUNS each, file in the page
# cache). tshark keeps its warnings about the traffic to itself here. Goal: at least 10x as fast
# as tshark, under 300 MB.
#   bench/sondrel_vs_tshark.sh [SIZE_MB]        default 1024; RUNS (default 3), LARGE_DIR
# The input is made by the corpus's make-large.sh (kept in LARGE_DIR between runs, default
# $TMPDIR/vvd-bench); sondrel is built in the Release tree of ./run.sh unless SONDREL names one.
# The capture is scanned in a folder of its own (a link to it), so its database is written
# there and removed between runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages

size_mb="${1:-1024}"
runs="${RUNS:-3}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-${TMPDIR:-/tmp}/vvd-bench}"
if [ -n "${SONDREL:-}" ]; then
  sondrel="$SONDREL"
else
  BUILD="$ROOT/build/release"
  configure_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_TESTS=OFF
  cmake --build "$BUILD" --target sondrel -j "$JOBS" >/dev/null
  sondrel="$BUILD/bin/sondrel"
fi
command -v tshark >/dev/null || { echo "tshark is missing (package tshark)" >&2; exit 1; }

input="$large/large-${size_mb}.pcap"
if [ ! -s "$input" ]; then
  mkdir -p "$large"
  "$corpus/make-large.sh" "$large/build-$size_mb" "$size_mb"
  mv "$large/build-$size_mb/large.pcap" "$input"
  rm -rf "$large/build-$size_mb"
fi
out=$(mktemp -d "$large/out.XXXX")
trap 'rm -rf "$out"' EXIT
ln -s "$input" "$out/large.pcap"
cat "$input" >/dev/null

# best_of COMMAND...: the shortest wall time of $runs runs, in seconds.
best_of() {
  local best="" i start end t
  for ((i = 0; i < runs; i++)); do
    rm -f "$out/large.db"
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", a - b }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

bytes=$(stat -L -c %s "$input")
t_sondrel=$(best_of "$sondrel" scan "$out/large.pcap")
t_tshark=$(best_of tshark -q -r "$input" -z conv,tcp -z conv,udp -z conv,ip -z endpoints,ip)
rm -f "$out/large.db"
time_log="$out/time.log"
/usr/bin/time -v -o "$time_log" "$sondrel" scan "$out/large.pcap" >/dev/null
peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$time_log")
db_bytes=$(stat -c %s "$out/large.db")
awk -v f="$input" -v n="$bytes" -v s="$t_sondrel" -v t="$t_tshark" -v p="$peak_kb" -v d="$db_bytes" 'BEGIN {
  mb = n / 1048576
  printf "input      %s (%.0f MB)\n", f, mb
  printf "sondrel    %7.3f s  %8.1f MB/s  (database %.1f MB)\n", s, mb / s, d / 1048576
  printf "tshark     %7.3f s  %8.1f MB/s\n", t, mb / t
  printf "ratio      sondrel scan is %.2fx as fast as tshark -q -z conv,tcp -z conv,udp -z conv,ip -z endpoints,ip (goal: at least 10x)\n", t / s
  printf "memory     sondrel peak resident %.0f MB (goal: under 300 MB)\n", p / 1024
}'
