#!/usr/bin/env bash
# The scanner's hot path on a large capture: frames read, parsed and added to a conversation
# storage, in frames per second, against reading and parsing alone in the same run, with the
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
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
large_dir=${LARGE_DIR:-/tmp/large}
capture=${1:-$large_dir/large.pcap}
build=${BUILD_DIR:-$root/build/release}
corpus=${CORPUS_DIR:-$root/../shared/corpus}

if [ ! -f "$capture" ]; then
  "$corpus/make-large.sh" "$large_dir" "${LARGE_MB:-1024}"
  capture=$large_dir/large.pcap
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVVD_SANITIZE=OFF -DVVD_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target conversation_storage_bench >/dev/null
bench=$build/bench/conversation_storage_bench

field() { # field JSON BENCHMARK NAME
  printf '%s' "$1" | python3 -c "import json,sys; b=[x for x in json.load(sys.stdin)['benchmarks'] if x['name'].startswith('$2')][0]; print(b['$3'])"
}

time_log=$(mktemp)
trap 'rm -f "$time_log"' EXIT
scan=$(VVD_BENCH_CAPTURE="$capture" /usr/bin/time -v -o "$time_log" "$bench" --benchmark_filter='BM_ScanFile' \
  --benchmark_format=json 2>/dev/null)
peak_kb=$(awk -F: '/Maximum resident set size/ {gsub(/ /, "", $2); print $2}' "$time_log")
plain=$(VVD_BENCH_CAPTURE="$capture" "$bench" --benchmark_filter='BM_ReadAndParseFile' --benchmark_format=json 2>/dev/null)

scan_fps=$(field "$scan" BM_ScanFile fps)
plain_fps=$(field "$plain" BM_ReadAndParseFile fps)
printf 'capture: %s (%s frames, %s records)\n' "$capture" "$(field "$scan" BM_ScanFile frames | cut -d. -f1)" \
  "$(field "$scan" BM_ScanFile records | cut -d. -f1)"
printf 'read, parse and store: %12.0f frames/s\n' "$scan_fps"
printf 'read and parse only:   %12.0f frames/s\n' "$plain_fps"
python3 -c "print('storage keeps %.0f%% of the read-and-parse rate' % (100 * $scan_fps / $plain_fps))"
printf 'peak resident: %s MB (with the mapped capture); own memory at the end of the scan: %.0f MB\n' \
  "$((peak_kb / 1024))" "$(field "$scan" BM_ScanFile anon_MB)"
