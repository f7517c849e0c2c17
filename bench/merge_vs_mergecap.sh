#!/usr/bin/env bash
# Merges the large PCAP and PCAPng files (the same frames in both) into one PCAPng file, by
# concatenation and by time stamp, against mergecap doing the same, the programs in turn (files
# in the page cache), and prints the median wall time, processor time and peak resident memory
# of each and the medians of the run-by-run ratios:
#   concat   merge_bench --merge concat   vs  mergecap -a -w OUT large.pcap large.pcapng
#   time     merge_bench --merge time     vs  mergecap -w OUT large.pcap large.pcapng
# Goal: both at least 2x as fast as mergecap, peak memory under 64 MiB. The machine may be
# shared: quote the medians with the load.
#   bench/merge_vs_mergecap.sh [SIZE_MB]       default 1024; RUNS (default 5), LARGE_DIR
# The inputs are LARGE_DIR/large.pcap and large.pcapng (default /tmp/large), made by the
# corpus's make-large.sh when missing; the output goes to a folder of its own in LARGE_DIR. The
# program is built in the Release tree (build/release) unless MERGE_BENCH names one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
runs="${RUNS:-5}"
program=$(bench_program merge_bench "${MERGE_BENCH:-}") || exit 1
require_tool mergecap wireshark-common
require_tool /usr/bin/time time

pcap="$large/large.pcap"
pcapng="$large/large.pcapng"
if [ ! -s "$pcap" ] || [ ! -s "$pcapng" ]; then
  "$corpus/make-large.sh" "$large" "$size_mb"
fi
work_folders merge-out
cat "$pcap" "$pcapng" >/dev/null

# The timed runs drop the program's status: one run first, whose failure (merge_bench refuses a
# merge that wrote no frame) ends the script before any figure.
for mode in concat time; do
  "$program" --merge "$mode" "$out/merged.pcapng" "$pcap" "$pcapng" >/dev/null ||
    { echo "merge_bench --merge $mode failed: no figure" >&2; exit 1; }
  rm -f "$out/merged.pcapng"
done

load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  measure concat "$program" --merge concat "$out/merged.pcapng" "$pcap" "$pcapng"
  measure mergecap-a mergecap -a -w "$out/merged.pcapng" "$pcap" "$pcapng"
  measure time "$program" --merge time "$out/merged.pcapng" "$pcap" "$pcapng"
  measure mergecap mergecap -w "$out/merged.pcapng" "$pcap" "$pcapng"
done
rm -f "$out"/*
load_after=$(load_now)

bytes=$(( $(stat -L -c %s "$pcap") + $(stat -L -c %s "$pcapng") ))
for name in concat mergecap-a time mergecap; do
  awk -v name="$name" -v n="$bytes" -v w="$(column "$name" 1)" -v m="$(column "$name" 2)" -v c="$(column "$name" 3)" 'BEGIN {
    printf "%-11s %7.3f s  %7.1f MB/s  processor %7.3f s  peak %6.1f MiB (medians)\n", name, w, n / 1048576 / w, c, m / 1024 }'
done
awk -v n="$bytes" -v runs="$runs" -v l1="$load_before" -v l2="$load_after" \
    -v rc="$(ratio concat mergecap-a)" -v rt="$(ratio time mergecap)" 'BEGIN {
  printf "inputs      %.0f MB, %d runs each, in turn; load %s before, %s after\n", n / 1048576, runs, l1, l2
  printf "ratio concat    %.2fx as fast as mergecap -a (goal: at least 2x; median of the run-by-run ratios)\n", rc
  printf "ratio by time   %.2fx as fast as mergecap (goal: at least 2x; median of the run-by-run ratios)\n", rt
}'
