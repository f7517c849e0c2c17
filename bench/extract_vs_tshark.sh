#!/usr/bin/env bash
# Times the extraction on one large capture against its peers, in the same run (best of RUNS
# each, file in the page cache; the extraction's own time, after the scan that the programs do
# before an extraction anyway):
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

# best_inner MODE: the shortest extract_seconds the program reports over $runs runs. A run that
# fails (the program refuses one that read or wrote no frame) ends the script: no figure.
best_inner() {
  local best="" i report
  for ((i = 0; i < runs; i++)); do
    empty_out
    report=$("$extract" "$1" "$input" "$out") || { echo "extract_bench $1 failed" >&2; return 1; }
    best=$(smaller "$(awk '$1 == "extract_seconds" { print $2 }' <<<"$report")" "$best")
  done
  echo "$best"
}

# frames FILE: the number of frames in FILE, as capinfos counts them.
frames() { capinfos -c -M "$1" | awk -F': *' '/Number of packets/ { print $2 }'; }

filter=$("$extract" --one "$input" "$out" | sed -n 's/^filter //p')
echo "filter: $filter" >&2
t_one=$(best_inner --one)
t_tshark=$(best_of tshark -r "$input" -Y "$filter" -w "$out/tshark.pcapng")
# The session's frames as tshark wrote them (its last run's output) against the extraction's.
"$extract" --one "$input" "$out" >/dev/null
n_one=$(frames "$out/one.pcapng")
n_tshark=$(frames "$out/tshark.pcapng")
if [ -z "$n_one" ] || [ "$n_one" = 0 ] || [ "$n_one" != "$n_tshark" ]; then
  echo "the extraction wrote ${n_one:-no} frames, tshark ${n_tshark:-no}: no figure" >&2
  exit 1
fi
t_split=$(best_inner --split)
empty_out
files=$("$extract" --split "$input" "$out" | awk '$1 == "files" { print $2 }')
t_plain=$(best_of "$convert" --convert plain "$input" "$out/plain.pcapng")
awk -v f="$input" -v flt="$filter" -v o="$t_one" -v t="$t_tshark" -v s="$t_split" -v p="$t_plain" -v n="$files" -v n1="$n_one" 'BEGIN {
  printf "input    %s\n", f
  printf "filter   %s\n", flt
  printf "one      %8.3f s   tshark -Y -w %8.3f s   ratio %.1fx (goal: at least 10x)   %s frames, as tshark\n", o, t, t / o, n1
  printf "split    %8.3f s   %s files   plain conversion %8.3f s   ratio %.2f (goal: below 2)\n", s, n, p, s / p
}'
