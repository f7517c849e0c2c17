#!/usr/bin/env bash
# Converts one large PCAP file to PCAPng three ways in the same run and prints the times and
# ratios (the three in turn RUNS rounds, each after a sync, file in the page cache; medians of the
# wall times and of the run-by-run ratios, with the machine's load):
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
load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  measure chain "$program" --convert chain "$input" "$out/chain.pcapng"
  measure plain "$program" --convert plain "$input" "$out/plain.pcapng"
  measure editcap editcap -F pcapng "$input" "$out/editcap.pcapng"
done
load_after=$(load_now)
awk -v f="$input" -v n="$bytes" -v c="$(column chain 1)" -v p="$(column plain 1)" -v e="$(column editcap 1)" \
    -v cost="$(ratio plain chain)" -v fast="$(ratio chain editcap)" -v runs="$runs" -v l1="$load_before" \
    -v l2="$load_after" 'BEGIN {
  mb = n / 1048576
  printf "input      %s (%.0f MB), %d rounds, in turn; load %s before, %s after\n", f, mb, runs, l1, l2
  printf "chain      %7.3f s  %8.1f MB/s (median)\n", c, mb / c
  printf "plain      %7.3f s  %8.1f MB/s (median)\n", p, mb / p
  printf "editcap    %7.3f s  %8.1f MB/s (median)\n", e, mb / e
  printf "chain cost %+.1f %% over the plain conversion (goal: at most +20 %%; median of the run-by-run ratios)\n", (cost - 1) * 100
  printf "ratio      the chain is %.2fx as fast as editcap -F pcapng (median of the run-by-run ratios)\n", fast
}'
