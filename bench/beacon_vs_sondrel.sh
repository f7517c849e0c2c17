#!/usr/bin/env bash
# Times the beacon import of one large capture (every frame parsed up to layer 4, one filter per
# flow, nothing written) against `sondrel scan` of the same file (every frame parsed, its
# database written), in the same run: best of RUNS each, file in the page cache. Goal: the
# import takes no longer than the scan. Prints the load average with the figures: the machine
# may be shared.
#   bench/beacon_vs_sondrel.sh [SIZE_MB]      default 1024; RUNS (default 3), LARGE_DIR (default
#                                             /tmp/large: large.pcap is made there by the corpus's
#                                             make-large.sh when missing)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages

size_mb="${1:-1024}"
runs="${RUNS:-3}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-/tmp/large}"
BUILD="${BENCH_BUILD:-$ROOT/build/release}"
if [ -z "${BENCH_BUILD:-}" ]; then
  configure_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_BENCH=ON
  cmake --build "$BUILD" --target filter_import_bench sondrel -j "${BUILD_JOBS:-4}" >/dev/null
fi
importer=$(find "$BUILD" -name filter_import_bench -type f -perm -u+x | head -n 1)
sondrel=$(find "$BUILD" -name sondrel -type f -perm -u+x | head -n 1)

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb"
out=$(mktemp -d "$large/beacon-out.XXXX")
trap 'rm -rf "$out"' EXIT
ln -s "$input" "$out/large.pcap"
cat "$input" >/dev/null

# best_of COMMAND...: the shortest wall time of $runs runs, in seconds.
best_of() {
  local best="" i start end t
  for ((i = 0; i < runs; i++)); do
    rm -f "$out/large.db"
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", a - b }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
t_beacon=$(best_of "$importer" --beacon "$out/large.pcap")
t_scan=$(best_of "$sondrel" scan "$out/large.pcap")
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
summary=$("$importer" --beacon "$out/large.pcap")
awk -v f="$input" -v size="$(stat -L -c %s "$input")" -v b="$t_beacon" -v s="$t_scan" -v n="$(nproc)" \
    -v l1="$load_before" -v l2="$load_after" -v frames="$(echo "$summary" | awk '$1 == "frames" { print $2 }')" \
    -v filters="$(echo "$summary" | awk '$1 == "filters" { print $2 }')" 'BEGIN {
  printf "input    %s (%.0f MB, %s frames, %s filters)\n", f, size / 1048576, frames, filters
  printf "beacon   %8.3f s\n", b
  printf "scan     %8.3f s   (sondrel scan)\n", s
  printf "ratio    %.2f (goal: at most 1)\n", b / s
  printf "load     %s before, %s after (%s processors)\n", l1, l2, n
}'
