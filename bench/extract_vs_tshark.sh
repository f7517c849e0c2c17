#!/usr/bin/env bash
# Times the extraction on one large capture against its peers, in the same run (each against its
# peer in turn RUNS rounds, each run after a sync, file in the page cache; medians, with the
# machine's load; the extraction's own time, after the scan that the programs do before an
# extraction anyway):
#   one      the busiest TCP session into one file, against
#            tshark -r INPUT -Y FILTER -w OUT with the equivalent display filter (goal: 10x);
#            both outputs must hold the same number of frames, else the script gives no figure
#   split    one file per IP conversation, against a plain conversion of the whole file to
#            PCAPng (chain_convert_bench --convert plain, what mervix does) (goal: under 2x)
#   bench/extract_vs_tshark.sh [SIZE_MB]     default 1024; RUNS (default 3), LARGE_DIR
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
extract=$(bench_program extract_bench) || exit 1
convert=$(bench_program chain_convert_bench) || exit 1
require_tool tshark tshark
require_tool capinfos wireshark-common

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb"
work_folders extract-out
cat "$input" >/dev/null

# extract_run NAME MODE: one run of the program after settle, with $out emptied first; the
# extract_seconds it reports are recorded as NAME's. A run that fails (the program refuses one
# that read or wrote no frame) ends the script: no figure.
extract_run() {
  local report
  empty_out
  settle
  report=$("$extract" "$2" "$input" "$out") || { echo "extract_bench $2 failed" >&2; exit 1; }
  record "$1" "$(awk '$1 == "extract_seconds" { print $2 }' <<<"$report")"
}

# frames FILE: the number of frames in FILE, as capinfos counts them.
frames() { capinfos -c -M "$1" | awk -F': *' '/Number of packets/ { print $2 }'; }

filter=$("$extract" --one "$input" "$out" | sed -n 's/^filter //p')
echo "filter: $filter" >&2
# The session's frames as tshark writes them against the extraction's.
n_one=$(frames "$out/one.pcapng")
tshark -r "$input" -Y "$filter" -w "$out/tshark.pcapng" 2>/dev/null
n_tshark=$(frames "$out/tshark.pcapng")
if [ -z "$n_one" ] || [ "$n_one" = 0 ] || [ "$n_one" != "$n_tshark" ]; then
  echo "the extraction wrote ${n_one:-no} frames, tshark ${n_tshark:-no}: no figure" >&2
  exit 1
fi
empty_out
files=$("$extract" --split "$input" "$out" | awk '$1 == "files" { print $2 }')

load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  extract_run one --one
  measure tshark tshark -r "$input" -Y "$filter" -w "$out/tshark.pcapng"
  extract_run split --split
  measure plain "$convert" --convert plain "$input" "$out/plain.pcapng"
done
load_after=$(load_now)
awk -v f="$input" -v flt="$filter" -v o="$(column one 1)" -v t="$(column tshark 1)" -v s="$(column split 1)" \
    -v p="$(column plain 1)" -v r1="$(ratio one tshark)" -v r2="$(ratio plain split)" -v n="$files" -v n1="$n_one" \
    -v runs="$runs" -v l1="$load_before" -v l2="$load_after" 'BEGIN {
  printf "input    %s, %d rounds, in turn; load %s before, %s after\n", f, runs, l1, l2
  printf "filter   %s\n", flt
  printf "one      %8.3f s   tshark -Y -w %8.3f s   ratio %.1fx (goal: at least 10x)   %s frames, as tshark\n", o, t, r1, n1
  printf "split    %8.3f s   %s files   plain conversion %8.3f s   ratio %.2f (goal: below 2)\n", s, n, p, r2
  printf "         (medians; ratios: medians of the run-by-run ratios)\n"
}'
