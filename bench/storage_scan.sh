#!/usr/bin/env bash
# The scanner's hot path on a large capture: frames read, parsed and added to a conversation
# storage, in frames per second, against reading and parsing alone in the same run (the two in
# turn RUNS rounds, default 3, each run after a sync; medians, with the machine's load), with the
# peak memory of the scan.
#
#   bench/storage_scan.sh [CAPTURE]
#
# CAPTURE defaults to $LARGE_DIR/large.pcap (LARGE_DIR default /tmp/large), built with
# ../shared/corpus/make-large.sh "$LARGE_DIR" "${LARGE_MB:-1024}" when missing. The benchmark is
# built without sanitizers in $BUILD_DIR (default build/release).
#
# Peak memory: /usr/bin/time's maximum resident size counts the pages of the capture, which
# the reader maps; anon_MB is the memory of the process's own (the storage, the frames of a
# batch) when the scan ends, which is where it peaks.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
capture=${1:-$large/large.pcap}
build=${BUILD_DIR:-$ROOT/build/release}

if [ ! -f "$capture" ]; then
  "$corpus/make-large.sh" "$large" "${LARGE_MB:-1024}"
  capture=$large/large.pcap
fi

cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVVD_SANITIZE=OFF -DVVD_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target conversation_storage_bench >/dev/null
bench=$build/bench/conversation_storage_bench
runs_folder
cat "$capture" >/dev/null
load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  settle
  scan=$(VVD_BENCH_CAPTURE="$capture" /usr/bin/time -v -o "$runs_dir/scan.time" "$bench" --benchmark_filter='BM_ScanFile' \
    --benchmark_format=json 2>/dev/null)
  record scan "$(json_field "$scan" BM_ScanFile fps)"
  peak_kib "$runs_dir/scan.time" >> "$runs_dir/peak"
  json_field "$scan" BM_ScanFile anon_MB >> "$runs_dir/anon"
  settle
  plain=$(VVD_BENCH_CAPTURE="$capture" "$bench" --benchmark_filter='BM_ReadAndParseFile' --benchmark_format=json 2>/dev/null)
  record plain "$(json_field "$plain" BM_ReadAndParseFile fps)"
done
load_after=$(load_now)

printf 'capture: %s (%s frames, %s records), %d rounds, in turn; load %s before, %s after\n' "$capture" \
  "$(json_field "$scan" BM_ScanFile frames | cut -d. -f1)" "$(json_field "$scan" BM_ScanFile records | cut -d. -f1)" "$runs" \
  "$load_before" "$load_after"
printf 'read, parse and store: %12.0f frames/s (median)\n' "$(column scan 1)"
printf 'read and parse only:   %12.0f frames/s (median)\n' "$(column plain 1)"
printf 'storage keeps %.0f%% of the read-and-parse rate (median of the round-by-round shares)\n' \
  "$(awk '{ print 100 * $1 }' <<<"$(ratio plain scan)")"
printf 'peak resident: %.0f MB (median, with the mapped capture); own memory at the end of the scan: %.0f MB (median)\n' \
  "$(awk '{ print $1 / 1024 }' <<<"$(median <"$runs_dir/peak")")" "$(median <"$runs_dir/anon")"
