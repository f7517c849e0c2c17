#!/usr/bin/env bash
# A task run from the desktop program's window against its processor alone (task_run_bench),
# for each of the five task types on the large capture, the three ways in turn RUNS rounds
# (default 5), with the medians of their times and of the run-by-run ratios, and the machine's
# load before and after each type (the machine may be shared: quote the figures with it):
#   anonymize  large.pcapng
#   edit       large.pcapng with an 802.1Q tag on every frame (edit_bench --tag), untagged
#   extract    large.pcapng, its busiest IPv4 TCP session (after a full scan, not timed)
#   merge      large.pcap and large.pcapng, concatenated (merge-time: merged by time stamp)
#   separate   a PCAPng file of two sections: the two halves of large.pcapng one after the other
# Goal: runner/driver and window/driver at most 1.1 for every type.
# Every run must write what the driver's first run wrote (task_run_bench refuses it otherwise).
#   bench/task_run_all_types.sh [SIZE_MB]     default 1024; RUNS, LARGE_DIR (default /tmp/large)
# The large captures are made by the corpus's make-large.sh when missing and kept; the tagged
# and the two-section file (about 2.2 GB for 1024) and every output (the merge writes about
# 2.2 GB) go to a folder of their own in LARGE_DIR, removed at the end. The programs are built
# in the Release tree (build/release).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
runs="${RUNS:-5}"
bench=$(bench_program task_run_bench) || { echo "cannot build task_run_bench" >&2; exit 1; }
edit=$(bench_program edit_bench) || { echo "cannot build edit_bench" >&2; exit 1; }
require_tool editcap wireshark-common
require_tool capinfos wireshark-common

pcap="$large/large.pcap"
pcapng="$large/large.pcapng"
if [ ! -s "$pcap" ] || [ ! -s "$pcapng" ]; then
  "$corpus/make-large.sh" "$large" "$size_mb"
fi
work=$(mktemp -d "$large/task-run.XXXX")
trap 'rm -rf "$work"' EXIT
# The inputs by links in the work folder: the scan's database is made beside its capture.
ln -s "$pcap" "$work/large.pcap"
ln -s "$pcapng" "$work/large.pcapng"
pcap="$work/large.pcap"
pcapng="$work/large.pcapng"

"$edit" --tag "$pcapng" "$work/tagged.pcap" >/dev/null
frames=$(capinfos -c -M "$pcapng" | sed -n 's/^Number of packets: *//p')
editcap -c $(((frames + 1) / 2)) "$pcapng" "$work/half.pcapng"
halves=("$work"/half_*.pcapng)
[ ${#halves[@]} -eq 2 ] || { echo "cannot split $pcapng into two halves" >&2; exit 1; }
cat "${halves[@]}" > "$work/two.pcapng"
rm -f "${halves[@]}"

echo "medians of $runs rounds, the three ways in turn; goal: window/driver at most 1.1"
printf '%-10s %9s %9s %9s %13s %13s  %-6s  %s\n' type driver_s runner_s window_s runner/driver window/driver goal \
  "load before -> after"
for type in anonymize edit extract merge merge-time separate; do
  case $type in
    anonymize | extract) inputs=("$pcapng") ;;
    edit) inputs=("$work/tagged.pcap") ;;
    merge | merge-time) inputs=("$pcap" "$pcapng") ;;
    separate) inputs=("$work/two.pcapng") ;;
  esac
  cat "${inputs[@]}" >/dev/null
  before=$(cut -d' ' -f1-3 /proc/loadavg)
  if ! result=$("$bench" --rounds "$runs" "$type" "$work/$type" "${inputs[@]}" 2>"$work/$type.err"); then
    echo "$type failed:" >&2
    cat "$work/$type.err" >&2
    exit 1
  fi
  after=$(cut -d' ' -f1-3 /proc/loadavg)
  rm -rf "${work:?}/$type"
  value() { awk -v key="$1" '$1 == key { print $2 }' <<<"$result"; }
  printf '%-10s %9.3f %9.3f %9.3f %13.3f %13.3f  %-6s  %s -> %s\n' "$type" "$(value driver_seconds)" \
    "$(value runner_seconds)" "$(value window_seconds)" "$(value runner_ratio)" "$(value window_ratio)" \
    "$(verdict "$(value window_ratio)" '<=' 1.1)" "$before" "$after"
done
