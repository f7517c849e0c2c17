#!/usr/bin/env bash
# Removing VLAN tags with the edit task against a plain mervix conversion, in the same run.
# The large capture of the corpus's make-large.sh is tagged once (every frame gets an 802.1Q tag,
# by edit_bench --tag, kept next to the capture); then, in turn, best of RUNS each with the files
# in the page cache:
#   untag    edit_bench --untag TAGGED OUT (the edit task removing every VLAN tag)
#   mervix   mervix UNTAGGED OUT.pcapng (a plain conversion of the untagged capture)
# Goal: untag takes at most 1.5x the time of mervix. Prints the best wall and processor (user +
# system) time of each, both ratios and the load; on a shared machine wall time follows the load.
#   bench/edit_vlan_vs_mervix.sh [SIZE_MB]     default 1024; RUNS (default 3), LARGE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

edit=$(bench_program edit_bench "${EDIT_BENCH:-}") || exit 1
mervix=$(bench_program mervix "${MERVIX:-}") || exit 1

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb"
tagged="$large/large-vlan.pcap"
if [ ! -s "$tagged" ] || [ "$tagged" -ot "$input" ]; then
  "$edit" --tag "$input" "$tagged.part" >/dev/null
  mv "$tagged.part" "$tagged"
fi
work_folders edit-out
cat "$input" "$tagged" >/dev/null

require_tool /usr/bin/time time
load_before=$(load_now)
# Each run appends "wall_seconds processor_seconds" (user + system) to $runs_dir/NAME.runs.
for ((i = 0; i < runs; i++)); do
  for which in untag mervix; do
    empty_out
    if [ "$which" = untag ]; then
      /usr/bin/time -f "%e %U %S" -o "$runs_dir/time" "$edit" --untag "$tagged" "$out" >/dev/null
    else
      /usr/bin/time -f "%e %U %S" -o "$runs_dir/time" "$mervix" "$input" "$out/plain.pcapng" >/dev/null
    fi
    awk '{ printf "%.3f %.3f\n", $1, $2 + $3 }' "$runs_dir/time" >> "$runs_dir/$which.runs"
  done
done
load_after=$(load_now)
best() { sort -g | head -n 1; }
best_untag=$(cut -d' ' -f1 "$runs_dir/untag.runs" | best)
best_mervix=$(cut -d' ' -f1 "$runs_dir/mervix.runs" | best)
cpu_untag=$(cut -d' ' -f2 "$runs_dir/untag.runs" | best)
cpu_mervix=$(cut -d' ' -f2 "$runs_dir/mervix.runs" | best)

awk -v f="$input" -v g="$tagged" -v u="$best_untag" -v m="$best_mervix" -v cu="$cpu_untag" -v cm="$cpu_mervix" \
    -v runs="$runs" -v l1="$load_before" -v l2="$load_after" 'BEGIN {
  printf "input    %s (tagged copy %s), best of %d runs each, in turn; load %s before, %s after\n", f, g, runs, l1, l2
  printf "untag    %8.3f s wall %8.3f s processor   (edit task, every VLAN tag removed)\n", u, cu
  printf "mervix   %8.3f s wall %8.3f s processor   (plain conversion of the untagged capture)\n", m, cm
  printf "ratio    %.2f wall (goal: at most 1.5), %.2f processor\n", u / m, cu / cm
}'
