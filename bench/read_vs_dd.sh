#!/usr/bin/env bash
# Batch reading of a large PCAP and PCAPng file against `dd if=FILE of=/dev/null bs=1M` on the
# same file in the page cache, in the same run: rounds of dd, then one pass of the loader in
# batches of about 1 MiB with read-ahead and borrowed frame bytes (as the converter reads),
# taken in turn, each after a sync. Prints each round's bandwidths, the median of the
# round-by-round shares and the machine's load.
#   bench/read_vs_dd.sh [SIZE_MB]        default 1024; RUNS (default 5), LARGE_DIR (default /tmp/large)
# The files are LARGE_DIR/large.pcap and large.pcapng, made by the corpus's make-large.sh when
# missing. The read benchmarks are built in the Release tree (build/release) unless PCAP_BENCH
# and PCAPNG_BENCH name them.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
runs="${RUNS:-5}"

if [ ! -s "$large/large.pcap" ] || [ ! -s "$large/large.pcapng" ]; then
  "$corpus/make-large.sh" "$large" "$size_mb" >/dev/null
fi
pcap_bench=$(bench_program pcap_read_bench "${PCAP_BENCH:-}") || exit 1
pcapng_bench=$(bench_program pcapng_read_bench "${PCAPNG_BENCH:-}") || exit 1

# dd_seconds FILE: the seconds dd reports for reading the file.
dd_seconds() {
  dd if="$1" of=/dev/null bs=1M 2>&1 | awk '/copied/ { for (i = 1; i <= NF; i++) if ($i == "s,") print $(i - 1) }'
}

# loader_seconds PROGRAM FILTER FILE: the wall time of one pass of the benchmark, in seconds.
loader_seconds() {
  "$1" "$3" --benchmark_filter="$2" --benchmark_min_time=0.000001 --benchmark_format=json 2>/dev/null |
    awk -F'[:,]' '/"real_time"/ { gsub(/ /, "", $2); t = $2 } /"time_unit"/ { u = $2 }
      END { f = (u ~ /ms/) ? 1e3 : (u ~ /us/) ? 1e6 : (u ~ /ns/) ? 1e9 : 1; printf "%.6f\n", t / f }'
}

echo "load $(load_now) before"
for kind in pcap pcapng; do
  file="$large/large.$kind"
  if [ "$kind" = pcap ]; then program=$pcap_bench filter=BM_PcapLoaderBatchesOf1MiB; else program=$pcapng_bench filter=BM_PcapngLoaderBatchesOf1MiB; fi
  bytes=$(stat -c %s "$file")
  cat "$file" >/dev/null
  shares=()
  for ((round = 1; round <= runs; round++)); do
    settle
    d=$(dd_seconds "$file")
    settle
    l=$(loader_seconds "$program" "$filter" "$file")
    share=$(awk -v d="$d" -v l="$l" 'BEGIN { printf "%.3f", d / l }')
    shares+=("$share")
    awk -v k="$kind" -v r="$round" -v b="$bytes" -v d="$d" -v l="$l" -v s="$share" \
      'BEGIN { printf "%-7s round %d: dd %6.0f MB/s, loader %6.0f MB/s, share %3.0f %%\n", k, r, b / d / 1e6, b / l / 1e6, s * 100 }'
  done
  printf '%s\n' "${shares[@]}" | median | awk -v k="$kind" '{ printf "%-7s median share of dd: %.0f %% (goal: at least 50 %%)\n", k, $1 * 100 }'
done
echo "load $(load_now) after"
