#!/usr/bin/env bash
# The anonymisation of one large capture against tcprewrite doing the same work, in one run, in
# turn (file in the page cache), RUNS rounds (default 5):
#   program    the desktop program unattended ("corvane CAPTURE TASK /autorun /exit") with an
#              anonymisation task saved by its form, as a user runs it
#   driver     anonymize_bench --run: the same task's processor alone, same settings
#   tcprewrite tcprewrite --seed=1 --fixcsum: addresses randomised by a seed, checksums fixed
#   startup    the program with the same task on the capture's first ten frames: its start-up,
#              which the program's figures leave aside
# Like for like (bench/anonymize_bench_settings.h): payloads kept (neither cut nor overwritten,
# ping payloads too), so every frame is written whole as tcprewrite writes it; MAC, IPv4 and
# IPv6 addresses randomised (tcprewrite's seed changes IP addresses only); every checksum
# computed anew (Ethernet FCS, IPv4 header, ICMPv4, ICMPv6, TCP, UDP); the rest at the task's
# defaults, the replacement database in memory; the output is PCAPng (tcprewrite writes PCAP).
# A run that writes no frame or fewer frames than tcprewrite's run of its round gives no figure.
# Prints the medians of wall time, processor time (user + system, all threads) and peak resident
# memory, the medians of the run-by-run ratios and the machine's load.
# Goals: the program at least 1.5x as fast as tcprewrite; the driver under 64 MiB; the program
# within 1.1x the driver's time and memory besides its start-up.
# The capture is made by the corpus's make-large.sh with --tcprewrite-safe (only captures that
# tcprewrite rewrites without an error).
#   bench/anonymize_vs_tcprewrite.sh [SIZE_MB]     default 1024; RUNS, LARGE_DIR (default
#                                                  /tmp/large-tcprewrite), ANONYMIZE_BENCH, CORVANE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
runs="${RUNS:-5}"
large="${LARGE_DIR:-/tmp/large-tcprewrite}"
driver=$(bench_program anonymize_bench "${ANONYMIZE_BENCH:-}") || exit 1
require_tool tcprewrite tcpreplay
require_tool capinfos wireshark-common
require_tool editcap wireshark-common
require_tool /usr/bin/time time

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb" --tcprewrite-safe
work_folders anonymize-out
program_setup
linked=$(program_input "$input")
tiny=$(program_input "$(tiny_capture "$input")")
task="$runs_dir/anonymize.task"
save_task anonymize "$task" "$linked"
cat "$input" >/dev/null

load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  measure_output program "$out/outputs" "${unattended[@]}" "$linked" "$task" /autorun /exit
  measure_output driver "$out/anon.pcapng" "$driver" --run "$input" "$out/anon.pcapng"
  measure_output tcprewrite "$out/rewritten.pcap" tcprewrite --seed=1 --fixcsum -i "$input" -o "$out/rewritten.pcap"
  measure startup "${unattended[@]}" "$tiny" "$task" /autorun /exit
done
empty_out
load_after=$(load_now)
require_frames program tcprewrite
require_frames driver tcprewrite

size=$(stat -L -c %s "$input")
echo "input      $input ($((size / 1048576)) MiB), $runs rounds, in turn; load $load_before before, $load_after after"
figures program "(corvane unattended)"
figures driver "(anonymize_bench --run)"
figures tcprewrite "(--seed=1 --fixcsum)"
figures startup "(the program on ten frames)"
peer=$(ratio program tcprewrite)
alone=$(startup_less program driver startup)
memory=$(awk -v p="$(column program 2)" -v s="$(column startup 2)" -v d="$(column driver 2)" 'BEGIN { print (p - s) / d }')
awk -v r="$peer" -v rd="$(ratio driver tcprewrite)" -v vr="$(verdict "$peer" '>=' 1.5)" 'BEGIN {
  printf "ratio      the program is %.2fx as fast as tcprewrite (the driver %.2fx); goal at least 1.5x: %s\n", r, rd, vr }'
awk -v a="$alone" -v va="$(verdict "$alone" '<=' 1.1)" -v m="$memory" -v vm="$(verdict "$memory" '<=' 1.1)" \
    -v d="$(column driver 2)" -v vd="$(verdict "$(column driver 2)" '<=' 65536)" 'BEGIN {
  printf "program    besides its start-up: %.2fx the time of the driver (goal at most 1.1x: %s), %.2fx its memory (goal at most 1.1x: %s)\n", a, va, m, vm
  printf "driver     peak %.1f MiB (goal under 64 MiB: %s)\n", d / 1024, vd }'
