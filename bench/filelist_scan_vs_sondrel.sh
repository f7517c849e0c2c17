#!/usr/bin/env bash
# Scans one large PCAP file from the desktop program's file list ("Scan Now" on the listed
# file, from the press until the window is idle, its database written and the set's
# conversations merged) and with `sondrel scan`, in the same run, each with fresh databases, the
# two in turn RUNS rounds, each run after a sync; prints the medians of both times and of the
# run-by-run ratios, the peak resident memory of both, the medians of their processor times
# (user + system, all threads: the figure for a shared machine) and the machine's load.
# Goal: the window within 1.2x of sondrel.
#   bench/filelist_scan_vs_sondrel.sh [SIZE_MB]   default 1024; RUNS (default 3), LARGE_DIR
# The input is made by the corpus's make-large.sh and kept in LARGE_DIR between runs (default
# $TMPDIR/vvd-bench), as bench/sondrel_vs_tshark.sh does; both programs are built in the
# Release tree of ./run.sh. Each program scans the capture through a link in a folder of its
# own, so that its database is written there and removed between runs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
large="${LARGE_DIR:-${TMPDIR:-/tmp}/vvd-bench}"
sondrel=$(bench_program sondrel) || exit 1
window=$(bench_program filelist_bench) || exit 1
require_tool /usr/bin/time time

input="$large/large-${size_mb}.pcap"
sized_large_pcap "$input"
work_folders out
mkdir -p "$out/sondrel" "$out/window"
ln -s "$input" "$out/sondrel/large.pcap"
ln -s "$input" "$out/window/large.pcap"
cat "$input" >/dev/null

# processor_seconds LOG: user + system time of all threads from /usr/bin/time -v's LOG.
processor_seconds() { awk -F': ' '/User time \(seconds\)|System time \(seconds\)/ { c += $2 } END { printf "%.3f\n", c }' "$1"; }

load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  rm -f "$out/sondrel/"*.db
  record sondrel "$(wall_seconds /usr/bin/time -v -o "$runs_dir/sondrel.time" "$sondrel" scan "$out/sondrel/large.pcap")"
  processor_seconds "$runs_dir/sondrel.time" >>"$runs_dir/sondrel.cpu"

  rm -f "$out/window/"*.db
  settle
  /usr/bin/time -v -o "$runs_dir/window.time" "$window" --scan "$out/window/large.pcap" >"$runs_dir/window.log" 2>"$runs_dir/window.err" ||
    { cat "$runs_dir/window.err" >&2; exit 1; }
  [ -s "$out/window/vivuvidare.db" ] || { echo "the window wrote no database" >&2; exit 1; }
  record window "$(awk '/^scan / { print $2 }' "$runs_dir/window.log")"
  processor_seconds "$runs_dir/window.time" >>"$runs_dir/window.cpu"
done
load_after=$(load_now)

bytes=$(stat -L -c %s "$input")
awk -v f="$input" -v n="$bytes" -v s="$(column sondrel 1)" -v w="$(column window 1)" -v r="$(ratio sondrel window)" \
    -v ps="$(peak_kib "$runs_dir/sondrel.time")" -v pw="$(peak_kib "$runs_dir/window.time")" -v runs="$runs" \
    -v l1="$load_before" -v l2="$load_after" 'BEGIN {
  mb = n / 1048576
  printf "input      %s (%.0f MB), %d rounds, in turn; load %s before, %s after\n", f, mb, runs, l1, l2
  printf "sondrel    %7.3f s  %8.1f MB/s  peak resident %.0f MB (median)\n", s, mb / s, ps / 1024
  printf "window     %7.3f s  %8.1f MB/s  peak resident %.0f MB (median; Scan Now until idle, merge included)\n", w, mb / w, pw / 1024
  printf "ratio      the window takes %.2fx the time of sondrel scan (goal: at most 1.2x; median of the run-by-run ratios)\n", r
}'
awk -v s="$(median <"$runs_dir/sondrel.cpu")" -v w="$(median <"$runs_dir/window.cpu")" 'BEGIN {
  printf "processor  sondrel %.3f s, the window'"'"'s whole process %.3f s (its start-up included): %.2fx (medians)\n", s, w, w / s
}'
