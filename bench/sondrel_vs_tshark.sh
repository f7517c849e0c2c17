#!/usr/bin/env bash
# Scans one large PCAP file into its database with sondrel, and reads it with tshark for the
# same tables (TCP, UDP and IP conversations, IP endpoints), in the same run, the two in turn
# RUNS rounds, each run after a sync (file in the page cache); prints the medians of both times
# and of the run-by-run ratios, sondrel's peak resident memory and the machine's load. tshark keeps its warnings about the traffic to itself here. Goal: at least 10x as fast
# as tshark, under 300 MB.
#   bench/sondrel_vs_tshark.sh [SIZE_MB]        default 1024; RUNS (default 3), LARGE_DIR
# The input is made by the corpus's make-large.sh (kept in LARGE_DIR between runs, default
# $TMPDIR/vvd-bench); sondrel is built in the Release tree of ./run.sh unless SONDREL names one.
# The capture is scanned in a folder of its own (a link to it), so its database is written
# there and removed between runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
large="${LARGE_DIR:-${TMPDIR:-/tmp}/vvd-bench}"
sondrel=$(bench_program sondrel "${SONDREL:-}") || exit 1
require_tool tshark tshark
require_tool /usr/bin/time time

input="$large/large-${size_mb}.pcap"
sized_large_pcap "$input"
work_folders out
ln -s "$input" "$out/large.pcap"
cat "$input" >/dev/null

bytes=$(stat -L -c %s "$input")
load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  measure tshark tshark -q -r "$input" -z conv,tcp -z conv,udp -z conv,ip -z endpoints,ip
  measure sondrel "$sondrel" scan "$out/large.pcap"
  db_bytes=$(stat -c %s "$out/large.db")
done
load_after=$(load_now)
awk -v f="$input" -v n="$bytes" -v s="$(column sondrel 1)" -v t="$(column tshark 1)" -v r="$(ratio sondrel tshark)" \
    -v p="$(column sondrel 2)" -v d="$db_bytes" -v runs="$runs" -v l1="$load_before" -v l2="$load_after" 'BEGIN {
  mb = n / 1048576
  printf "input      %s (%.0f MB), %d rounds, in turn; load %s before, %s after\n", f, mb, runs, l1, l2
  printf "sondrel    %7.3f s  %8.1f MB/s  (median; database %.1f MB)\n", s, mb / s, d / 1048576
  printf "tshark     %7.3f s  %8.1f MB/s  (median)\n", t, mb / t
  printf "ratio      sondrel scan is %.2fx as fast as tshark -q -z conv,tcp -z conv,udp -z conv,ip -z endpoints,ip (goal: at least 10x; median of the run-by-run ratios)\n", r
  printf "memory     sondrel peak resident %.0f MB (median; goal: under 300 MB)\n", p / 1024
}'
