#!/usr/bin/env bash
# Frames per second of the full parse of a large real capture, ours against tshark's
#   tshark -r FILE -T fields -e frame.protocols
# in the same run on the same file: the two in turn RUNS rounds (default 3), each run after a
# sync; prints the medians of each round's rates and of the round-by-round ratios, with the
# machine's load.
#
#   bench/parse_vs_tshark.sh [CAPTURE]
#
# CAPTURE defaults to $LARGE_DIR/large.pcap (LARGE_DIR default /tmp/large), built with
# ../shared/corpus/make-large.sh "$LARGE_DIR" "${LARGE_MB:-512}" when missing. The benchmark is
# built without sanitizers in $BUILD_DIR (default build/parse-bench). tshark comes from the
# wireshark packages (apt-get install tshark).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
capture=${1:-$large/large.pcap}
build=${BUILD_DIR:-$ROOT/build/parse-bench}

command -v tshark >/dev/null || { echo "tshark not found (apt-get install tshark)" >&2; exit 1; }
if [ ! -f "$capture" ]; then
  "$corpus/make-large.sh" "$large" "${LARGE_MB:-512}"
  capture=$large/large.pcap
fi

cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVVD_SANITIZE=OFF -DVVD_BUILD_TESTS=OFF \
  -DVVD_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target parse_master_bench >/dev/null
runs_folder
cat "$capture" >/dev/null
load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  # Ours: the whole file read and parsed once, read once, and frames in memory parsed.
  settle
  json=$(VVD_BENCH_CAPTURE="$capture" "$build/bench/parse_master_bench" \
    --benchmark_filter='BM_ReadAndParseFile|BM_ReadFile|BM_ParseFrames$' --benchmark_format=json 2>/dev/null)
  ours_frames=$(json_field "$json" BM_ReadAndParseFile frames)
  record ours "$(json_field "$json" BM_ReadAndParseFile fps)"
  record read "$(json_field "$json" BM_ReadFile fps)"
  record parse "$(json_field "$json" BM_ParseFrames fps)"
  # tshark: the protocols of every frame, the same file.
  settle
  start=$(date +%s.%N)
  tshark_frames=$(tshark -r "$capture" -T fields -e frame.protocols 2>/dev/null | wc -l)
  end=$(date +%s.%N)
  record tshark "$(awk -v n="$tshark_frames" -v a="$end" -v b="$start" 'BEGIN { printf "%d", n / (a - b) }')"
done
load_after=$(load_now)

printf 'capture: %s (%.0f frames), %d rounds, in turn; load %s before, %s after\n' "$capture" "$ours_frames" "$runs" \
  "$load_before" "$load_after"
printf 'ours   read and parse: %12.0f frames/s (median)\n' "$(column ours 1)"
printf 'ours   read only:      %12.0f frames/s (median)\n' "$(column read 1)"
printf 'ours   parse only:     %12.0f frames/s (median; frames in memory)\n' "$(column parse 1)"
printf 'tshark frame.protocols:%12.0f frames/s (median; %s frames)\n' "$(column tshark 1)" "$tshark_frames"
printf 'ratio: %.1fx (median of the round-by-round ratios)\n' "$(ratio tshark ours)"
