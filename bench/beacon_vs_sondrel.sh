#!/usr/bin/env bash
# Times the beacon import of one large capture (every frame parsed up to layer 4, one filter per
# flow, nothing written) against `sondrel scan` of the same file (every frame parsed, its
# database written), in the same run: the two in turn RUNS rounds, each after a sync, file in
# the page cache; medians of the wall times and of the run-by-run ratios. Goal: the import takes
# no longer than the scan. Prints the load average with the figures: the machine may be shared.
#   bench/beacon_vs_sondrel.sh [SIZE_MB]      default 1024; RUNS (default 3), LARGE_DIR (default
#                                             /tmp/large: large.pcap is made there by the corpus's
#                                             make-large.sh when missing)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
importer=$(bench_program filter_import_bench) || exit 1
sondrel=$(bench_program sondrel) || exit 1

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb"
work_folders beacon-out
ln -s "$input" "$out/large.pcap"
cat "$input" >/dev/null

load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  measure beacon "$importer" --beacon "$out/large.pcap"
  measure scan "$sondrel" scan "$out/large.pcap"
done
load_after=$(load_now)
summary=$("$importer" --beacon "$out/large.pcap")
awk -v f="$input" -v size="$(stat -L -c %s "$input")" -v b="$(column beacon 1)" -v s="$(column scan 1)" \
    -v r="$(ratio scan beacon)" -v runs="$runs" -v n="$(nproc)" \
    -v l1="$load_before" -v l2="$load_after" -v frames="$(echo "$summary" | awk '$1 == "frames" { print $2 }')" \
    -v filters="$(echo "$summary" | awk '$1 == "filters" { print $2 }')" 'BEGIN {
  printf "input    %s (%.0f MB, %s frames, %s filters)\n", f, size / 1048576, frames, filters
  printf "beacon   %8.3f s   (median of %d runs)\n", b, runs
  printf "scan     %8.3f s   (sondrel scan, median of %d runs)\n", s, runs
  printf "ratio    %.2f (goal: at most 1; median of the run-by-run ratios)\n", r
  printf "load     %s before, %s after (%s processors)\n", l1, l2, n
}'
