#!/usr/bin/env bash
# Converts one large PCAP file to PCAPng three ways in the same run and prints the times and
# ratios (best of RUNS each, file in the page cache):
#   chain    loader -> processing chain with its "Output" writer stage only -> PCAPng writer
#   plain    loader -> PCAPng writer (what mervix does)
#   editcap  editcap -F pcapng
# The chain should cost at most 20 % over a plain conversion.
#   bench/chain_vs_editcap.sh [SIZE_MB]        default 1024; RUNS (default 3), LARGE_DIR
# The input is LARGE_DIR/large.pcap (default /tmp/large), made by the corpus's make-large.sh
# when missing; the program is built in the Release tree (build/release) unless
# CHAIN_BENCH names one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
program=$(bench_program chain_convert_bench "${CHAIN_BENCH:-}") || exit 1
require_tool editcap tshark

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb"
work_folders chain-out
cat "$input" >/dev/null

bytes=$(stat -c %s "$input")
t_chain=$(best_of "$program" --convert chain "$input" "$out/chain.pcapng")
t_plain=$(best_of "$program" --convert plain "$input" "$out/plain.pcapng")
t_editcap=$(best_of editcap -F pcapng "$input" "$out/editcap.pcapng")
awk -v f="$input" -v n="$bytes" -v c="$t_chain" -v p="$t_plain" -v e="$t_editcap" 'BEGIN {
  mb = n / 1048576
  printf "input      %s (%.0f MB)\n", f, mb
  printf "chain      %7.3f s  %8.1f MB/s\n", c, mb / c
  printf "plain      %7.3f s  %8.1f MB/s\n", p, mb / p
  printf "editcap    %7.3f s  %8.1f MB/s\n", e, mb / e
  printf "chain cost %+.1f %% over the plain conversion (goal: at most +20 %%)\n", (c / p - 1) * 100
  printf "ratio      the chain is %.2fx as fast as editcap -F pcapng\n", e / c
}'
