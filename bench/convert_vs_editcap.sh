#!/usr/bin/env bash
# Converts one large PCAP file to PCAPng with mervix and with `editcap -F pcapng` in the same
# run, and copies it with `cp` into the same folder (the floor: every byte read once and written
# once), the three in turn, each after a sync (file in the page cache), and prints the median wall time, processor
# time (user + system, all threads) and peak resident memory of each (from /usr/bin/time -v),
# the medians of the run-by-run ratios of both times and the load of the machine. Goal: mervix
# within 1.6x the wall time of cp. The machine may be shared: quote the medians with the load.
# On a loaded machine that shares the processors per session, wall time follows processor time,
# so compare both. A run of mervix that writes no frame or fewer frames than editcap's run of its
# round gives no figure.
#   bench/convert_vs_editcap.sh [SIZE_MB]        default 512; RUNS (default 5), LARGE_DIR
# INPUT names an existing PCAP file to use instead of a generated one.
# The input is made by the corpus's make-large.sh (kept in LARGE_DIR between runs, default
# $TMPDIR/vvd-bench); mervix is built in the Release tree of ./run.sh unless MERVIX names one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
size_mb="${1:-512}"
runs="${RUNS:-5}"
large="${LARGE_DIR:-${TMPDIR:-/tmp}/vvd-bench}"
mervix=$(bench_program mervix "${MERVIX:-}") || exit 1
require_tool editcap wireshark-common
require_tool capinfos wireshark-common
require_tool /usr/bin/time time

input="${INPUT:-$large/large-${size_mb}.pcap}"
sized_large_pcap "$input"
work_folders out
cat "$input" >/dev/null

load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  measure_output mervix "$out/mervix.pcapng" "$mervix" "$input" "$out/mervix.pcapng"
  measure_output editcap "$out/editcap.pcapng" editcap -F pcapng "$input" "$out/editcap.pcapng"
  measure cp cp "$input" "$out/copy.pcapng"
done
load_after=$(load_now)
require_frames mervix editcap

bytes=$(stat -L -c %s "$input")
t_mervix=$(column mervix 1)
t_editcap=$(column editcap 1)
m_mervix=$(column mervix 2)
m_editcap=$(column editcap 2)
c_mervix=$(column mervix 3)
c_editcap=$(column editcap 3)
ratio=$(ratio mervix editcap)
t_cp=$(column cp 1)
c_cp=$(column cp 3)
cp_ratio=$(ratio cp mervix)
cpu_ratio=$(ratio mervix editcap 3)
awk -v f="$input" -v n="$bytes" -v m="$t_mervix" -v e="$t_editcap" -v mm="$m_mervix" -v me="$m_editcap" \
    -v cm="$c_mervix" -v ce="$c_editcap" -v r="$ratio" -v cr="$cpu_ratio" -v tc="$t_cp" -v cc="$c_cp" -v rc="$cp_ratio" -v runs="$runs" -v l1="$load_before" -v l2="$load_after" 'BEGIN {
  mb = n / 1048576
  printf "input      %s (%.0f MB), %d runs each, in turn; load %s before, %s after\n", f, mb, runs, l1, l2
  printf "mervix     %7.3f s  %8.1f MB/s  processor %7.3f s  peak %7.1f MiB (medians)\n", m, mb / m, cm, mm / 1024
  printf "editcap    %7.3f s  %8.1f MB/s  processor %7.3f s  peak %7.1f MiB (medians)\n", e, mb / e, ce, me / 1024
  printf "cp         %7.3f s  %8.1f MB/s  processor %7.3f s (medians)\n", tc, mb / tc, cc
  printf "ratio      mervix is %.2fx as fast as editcap -F pcapng (median of the run-by-run ratios)\n", r
  printf "ratio cp   mervix takes %.2fx the wall time of cp into the same folder (goal: at most 1.6x; median of the run-by-run ratios)\n", rc
  printf "processor  editcap -F pcapng takes %.2fx the processor time of mervix (median of the run-by-run ratios)\n", cr
}'
