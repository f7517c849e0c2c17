#!/usr/bin/env bash
# Merges the large PCAP and PCAPng files (the same frames in both) into one PCAPng file, by
# concatenation and by time stamp, against mergecap doing the same, and prints the times and
# ratios (best of RUNS each, files in the page cache):
#   concat   merge_bench --merge concat   vs  mergecap -a -w OUT large.pcap large.pcapng
#   time     merge_bench --merge time     vs  mergecap -w OUT large.pcap large.pcapng
# Goal: both at least 1.5x as fast as mergecap.
#   bench/merge_vs_mergecap.sh [SIZE_MB]       default 1024; RUNS (default 3), LARGE_DIR
# The inputs are LARGE_DIR/large.pcap and large.pcapng (default /tmp/large), made by the
# corpus's make-large.sh when missing; the program is built in the Release tree (build/release)
# unless MERGE_BENCH names one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
program=$(bench_program merge_bench "${MERGE_BENCH:-}")
command -v mergecap >/dev/null || { echo "mergecap is missing (package wireshark-common)" >&2; exit 1; }

pcap="$large/large.pcap"
pcapng="$large/large.pcapng"
if [ ! -s "$pcap" ] || [ ! -s "$pcapng" ]; then
  "$corpus/make-large.sh" "$large" "$size_mb"
fi
out=$(mktemp -d "$large/merge-out.XXXX")
trap 'rm -rf "$out"' EXIT
cat "$pcap" "$pcapng" >/dev/null

bytes=$(( $(stat -c %s "$pcap") + $(stat -c %s "$pcapng") ))
t_concat=$(best_of "$program" --merge concat "$out/concat.pcapng" "$pcap" "$pcapng")
t_mconcat=$(best_of mergecap -a -w "$out/mergecap-a.pcapng" "$pcap" "$pcapng")
t_time=$(best_of "$program" --merge time "$out/time.pcapng" "$pcap" "$pcapng")
t_mtime=$(best_of mergecap -w "$out/mergecap.pcapng" "$pcap" "$pcapng")
awk -v n="$bytes" -v c="$t_concat" -v mc="$t_mconcat" -v t="$t_time" -v mt="$t_mtime" 'BEGIN {
  mb = n / 1048576
  printf "inputs            %.0f MB\n", mb
  printf "concat            %7.3f s  %8.1f MB/s\n", c, mb / c
  printf "mergecap -a       %7.3f s  %8.1f MB/s\n", mc, mb / mc
  printf "by time           %7.3f s  %8.1f MB/s\n", t, mb / t
  printf "mergecap          %7.3f s  %8.1f MB/s\n", mt, mb / mt
  printf "ratio concat      %.2fx as fast as mergecap -a (goal: at least 1.5x)\n", mc / c
  printf "ratio by time     %.2fx as fast as mergecap (goal: at least 1.5x)\n", mt / t
}'
