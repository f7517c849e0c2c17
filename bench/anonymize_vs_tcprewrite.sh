#!/usr/bin/env bash
# Times the anonymisation of one large capture against tcprewrite, in the same run (best of RUNS
# each, file in the page cache), and measures the peak resident memory of both:
#   ours        anonymize_bench --run: the anonymisation task with MAC, IPv4 and IPv6 addresses
#               randomised and every checksum computed anew, into PCAPng
#   tcprewrite  tcprewrite --seed=42 --fixcsum (addresses randomised by a seed, checksums fixed)
# Goal: at least 1.5x faster than tcprewrite, peak resident memory under 500 MB.
# The capture is made by the corpus's make-large.sh with --tcprewrite-safe (only captures that
# tcprewrite rewrites without an error; it installs tcpreplay when missing).
#   bench/anonymize_vs_tcprewrite.sh [SIZE_MB]     default 1024; RUNS (default 3), LARGE_DIR,
#                                                  ANONYMIZE_BENCH (a built anonymize_bench)
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"

large="${LARGE_DIR:-/tmp/large-tcprewrite}"
program=$(bench_program anonymize_bench "${ANONYMIZE_BENCH:-}") || { echo "anonymize_bench could not be built" >&2; exit 1; }
input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb" --tcprewrite-safe
command -v tcprewrite >/dev/null || { echo "tcprewrite is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (package time)" >&2; exit 1; }
out=$(mktemp -d "$large/anonymize-out.XXXX")
trap 'rm -rf "$out"' EXIT
cat "$input" >/dev/null

# peak_kb COMMAND...: the peak resident set size in KiB of one run.
peak_kb() {
  rm -f "$out"/*
  /usr/bin/time -v "$@" 2>&1 >/dev/null | awk -F': ' '/Maximum resident set size/ { print $2 }'
}

"$program" --run "$input" "$out/check.pcapng"
ours=$(best_of "$program" --run "$input" "$out/anon.pcapng")
theirs=$(best_of tcprewrite --seed=42 --fixcsum -i "$input" -o "$out/rewritten.pcap")
ours_kb=$(peak_kb "$program" --run "$input" "$out/anon.pcapng")
theirs_kb=$(peak_kb tcprewrite --seed=42 --fixcsum -i "$input" -o "$out/rewritten.pcap")

size=$(stat -c %s "$input")
echo "input: $input ($((size / 1048576)) MiB)"
printf 'anonymisation  %8.3f s   peak %6d MiB\n' "$ours" "$((ours_kb / 1024))"
printf 'tcprewrite     %8.3f s   peak %6d MiB\n' "$theirs" "$((theirs_kb / 1024))"
awk -v o="$ours" -v t="$theirs" -v m="$ours_kb" 'BEGIN {
  r = t / o
  printf "ratio (tcprewrite / ours): %.2fx, goal 1.5x: %s; peak memory goal 500 MB: %s\n",
         r, (r >= 1.5 ? "met" : "missed"), (m < 500 * 1024 ? "met" : "missed")
}'
