#!/usr/bin/env bash
# Converts one large PCAP file to PCAPng with mervix and with `editcap -F pcapng` in the same
# run, and copies it with `cp` into the same folder (the floor: every byte read once and written
# once), the three in turn (file in the page cache), and prints the median wall time, processor
# time (user + system, all threads) and peak resident memory of each (from /usr/bin/time -v),
# the medians of the run-by-run ratios of both times and the load of the machine. Goal: mervix
# within 1.6x the wall time of cp. The machine may be shared: quote the medians with the load.
# On a loaded machine that shares the processors per session, wall time follows processor time,
# so compare both.
#   bench/convert_vs_editcap.sh [SIZE_MB]        default 512; RUNS (default 5), LARGE_DIR
# INPUT names an existing PCAP file to use instead of a generated one.
# The input is made by the corpus's make-large.sh (kept in LARGE_DIR between runs, default
# $TMPDIR/vvd-bench); mervix is built in the Release tree of ./run.sh unless MERVIX names one.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages

size_mb="${1:-512}"
runs="${RUNS:-5}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-${TMPDIR:-/tmp}/vvd-bench}"
if [ -n "${MERVIX:-}" ]; then
  mervix="$MERVIX"
else
  BUILD="$ROOT/build/release"
  configure_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_TESTS=OFF
  cmake --build "$BUILD" --target mervix -j "$JOBS" >/dev/null
  mervix="$BUILD/bin/mervix"
fi
command -v editcap >/dev/null || { echo "editcap is missing (package tshark)" >&2; exit 1; }

input="${INPUT:-$large/large-${size_mb}.pcap}"
if [ ! -s "$input" ]; then
  mkdir -p "$large"
  "$corpus/make-large.sh" "$large/build-$size_mb" "$size_mb"
  mv "$large/build-$size_mb/large.pcap" "$input"
  rm -rf "$large/build-$size_mb"
fi
mkdir -p "$large"
out=$(mktemp -d "$large/out.XXXX")
trap 'rm -rf "$out"' EXIT
cat "$input" >/dev/null

[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 1; }

# measure NAME COMMAND...: one run; appends "wall_seconds peak_kib cpu_seconds" to $out/NAME.runs.
measure() {
  local name="$1" log
  shift
  rm -f "$out"/*.pcapng
  log="$out/$name.time"
  /usr/bin/time -v -o "$log" "$@" >/dev/null
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /Maximum resident set size/ { m = $2 }
    /User time \(seconds\)|System time \(seconds\)/ { c += $2 }
    END { printf "%.6f %d %.6f\n", w, m, c }' "$log" >> "$out/$name.runs"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 0; i < runs; i++)); do
  measure mervix "$mervix" "$input" "$out/mervix.pcapng"
  measure editcap editcap -F pcapng "$input" "$out/editcap.pcapng"
  measure cp cp "$input" "$out/copy.pcapng"
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

bytes=$(stat -L -c %s "$input")
t_mervix=$(cut -d' ' -f1 "$out/mervix.runs" | median)
t_editcap=$(cut -d' ' -f1 "$out/editcap.runs" | median)
m_mervix=$(cut -d' ' -f2 "$out/mervix.runs" | median)
m_editcap=$(cut -d' ' -f2 "$out/editcap.runs" | median)
c_mervix=$(cut -d' ' -f3 "$out/mervix.runs" | median)
c_editcap=$(cut -d' ' -f3 "$out/editcap.runs" | median)
ratio=$(paste -d' ' "$out/mervix.runs" "$out/editcap.runs" | awk '{ print $4 / $1 }' | median)
t_cp=$(cut -d' ' -f1 "$out/cp.runs" | median)
c_cp=$(cut -d' ' -f3 "$out/cp.runs" | median)
cp_ratio=$(paste -d' ' "$out/mervix.runs" "$out/cp.runs" | awk '{ print ($4 > 0 ? $1 / $4 : 0) }' | median)
cpu_ratio=$(paste -d' ' "$out/mervix.runs" "$out/editcap.runs" | awk '{ print ($3 > 0 ? $6 / $3 : 0) }' | median)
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
