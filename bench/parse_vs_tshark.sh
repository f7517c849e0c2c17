#!/usr/bin/env bash
# Frames per second of the full parse of a large real capture, ours against tshark's
#   tshark -r FILE -T fields -e frame.protocols
# in the same run on the same file.
#
#   bench/parse_vs_tshark.sh [CAPTURE]
#
# CAPTURE defaults to $LARGE_DIR/large.pcap (LARGE_DIR default /tmp/large), built with
# ../shared/corpus/make-large.sh "$LARGE_DIR" "${LARGE_MB:-512}" when missing. The benchmark is
# built without sanitizers in $BUILD_DIR (default build/parse-bench). tshark comes from the
# wireshark packages (apt-get install tshark).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
large_dir=${LARGE_DIR:-/tmp/large}
capture=${1:-$large_dir/large.pcap}
build=${BUILD_DIR:-$root/build/parse-bench}
corpus=${CORPUS_DIR:-$root/../shared/corpus}

command -v tshark >/dev/null || { echo "tshark not found (apt-get install tshark)" >&2; exit 1; }
if [ ! -f "$capture" ]; then
  "$corpus/make-large.sh" "$large_dir" "${LARGE_MB:-512}"
  capture=$large_dir/large.pcap
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVVD_SANITIZE=OFF -DVVD_BUILD_TESTS=OFF \
  -DVVD_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target parse_master_bench >/dev/null

# Ours: the whole file read and parsed once.
json=$(VVD_BENCH_CAPTURE="$capture" "$build/bench/parse_master_bench" --benchmark_filter='BM_ReadAndParseFile|BM_ReadFile|BM_ParseFrames$' \
  --benchmark_format=json 2>/dev/null)
field() { # field BENCHMARK NAME
  printf '%s' "$json" | python3 -c "import json,sys; b=[x for x in json.load(sys.stdin)['benchmarks'] if x['name'].startswith('$1')][0]; print(int(b['$2']))"
}
ours_frames=$(field BM_ReadAndParseFile frames)
ours_fps=$(field BM_ReadAndParseFile fps)
parse_fps=$(field BM_ParseFrames fps)
read_fps=$(field BM_ReadFile fps)

# tshark: the protocols of every frame, the same file.
start=$(date +%s.%N)
tshark_frames=$(tshark -r "$capture" -T fields -e frame.protocols 2>/dev/null | wc -l)
end=$(date +%s.%N)
tshark_fps=$(python3 -c "print(int($tshark_frames / ($end - $start)))")

printf 'capture: %s (%s frames)\n' "$capture" "$ours_frames"
printf 'ours   read and parse: %12s frames/s\n' "$ours_fps"
printf 'ours   read only:      %12s frames/s\n' "$read_fps"
printf 'ours   parse only:     %12s frames/s (frames in memory)\n' "$parse_fps"
printf 'tshark frame.protocols:%12s frames/s (%s frames)\n' "$tshark_fps" "$tshark_frames"
python3 -c "print('ratio: %.1fx' % ($ours_fps / max(1, $tshark_fps)))"
