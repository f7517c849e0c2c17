#!/usr/bin/env bash
# Removing VLAN tags with the edit task against a plain mervix conversion, in the same run.
# The large capture of the corpus's make-large.sh is tagged once (every frame gets an 802.1Q tag,
# by edit_bench --tag, kept next to the capture); then, in turn, best of RUNS each with the files
# in the page cache:
#   untag    edit_bench --untag TAGGED OUT (the edit task removing every VLAN tag)
#   mervix   mervix UNTAGGED OUT.pcapng (a plain conversion of the untagged capture)
# Goal: untag takes at most 1.5x the time of mervix. Prints both times, the ratio and the load.
#   bench/edit_vlan_vs_mervix.sh [SIZE_MB]     default 1024; RUNS (default 3), LARGE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

edit=$(bench_program edit_bench "${EDIT_BENCH:-}")
mervix=$(bench_program mervix "${MERVIX:-}")
[ -x "$edit" ] && [ -x "$mervix" ] || { echo "edit_bench or mervix could not be built" >&2; exit 1; }

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb"
tagged="$large/large-vlan.pcap"
if [ ! -s "$tagged" ] || [ "$tagged" -ot "$input" ]; then
  "$edit" --tag "$input" "$tagged.part" >/dev/null
  mv "$tagged.part" "$tagged"
fi
out=$(mktemp -d "$large/edit-out.XXXX")
trap 'rm -rf "$out"' EXIT
cat "$input" "$tagged" >/dev/null

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
best_untag="" best_mervix=""
for ((i = 0; i < runs; i++)); do
  for which in untag mervix; do
    rm -rf "${out:?}"/*
    start=$(date +%s.%N)
    if [ "$which" = untag ]; then "$edit" --untag "$tagged" "$out" >/dev/null; else "$mervix" "$input" "$out/plain.pcapng" >/dev/null; fi
    end=$(date +%s.%N)
    t=$(awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", a - b }')
    if [ "$which" = untag ]; then
      if [ -z "$best_untag" ] || awk -v t="$t" -v b="$best_untag" 'BEGIN { exit !(t < b) }'; then best_untag=$t; fi
    else
      if [ -z "$best_mervix" ] || awk -v t="$t" -v b="$best_mervix" 'BEGIN { exit !(t < b) }'; then best_mervix=$t; fi
    fi
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

awk -v f="$input" -v g="$tagged" -v u="$best_untag" -v m="$best_mervix" -v runs="$runs" \
    -v l1="$load_before" -v l2="$load_after" 'BEGIN {
  printf "input    %s (tagged copy %s), best of %d runs each, in turn; load %s before, %s after\n", f, g, runs, l1, l2
  printf "untag    %8.3f s   (edit task, every VLAN tag removed)\n", u
  printf "mervix   %8.3f s   (plain conversion of the untagged capture)\n", m
  printf "ratio    %.2f (goal: at most 1.5)\n", u / m
}'
