#!/usr/bin/env bash
# Merges the large PCAP and PCAPng files (the same frames in both) into one PCAPng file, by
# concatenation and by time stamp, against mergecap doing the same, in one run, in turn (files
# in the page cache), RUNS rounds (default 5):
#   program       the desktop program unattended ("corvane PCAP PCAPNG TASK /autorun /exit") with
#                 a merge task saved by its form (concatenated; program-time: by time stamp)
#   concat, time  merge_bench --merge concat|time: the same task's processor alone
#   mergecap-a    mergecap -a -w OUT large.pcap large.pcapng
#   mergecap      mergecap -w OUT large.pcap large.pcapng
#   startup       the program with the concatenation on the inputs' first ten frames: its
#                 start-up, which the program's figures leave aside
# A run that writes no frame or fewer frames than mergecap's run of its round gives no figure.
# Prints the medians of wall time, processor time (user + system, all threads) and peak resident
# memory, the medians of the run-by-run ratios and the machine's load.
# Goals: the program at least 2x as fast as mergecap, both ways; the driver under 64 MiB; the
# program within 1.1x the driver's time and memory besides its start-up.
#   bench/merge_vs_mergecap.sh [SIZE_MB]       default 1024; RUNS, LARGE_DIR, MERGE_BENCH, CORVANE
# The inputs are LARGE_DIR/large.pcap and large.pcapng (default /tmp/large), made by the
# corpus's make-large.sh when missing; the outputs go to a folder of their own in LARGE_DIR.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
runs="${RUNS:-5}"
driver=$(bench_program merge_bench "${MERGE_BENCH:-}") || exit 1
require_tool mergecap wireshark-common
require_tool capinfos wireshark-common
require_tool editcap wireshark-common
require_tool /usr/bin/time time

pcap="$large/large.pcap"
pcapng="$large/large.pcapng"
if [ ! -s "$pcap" ] || [ ! -s "$pcapng" ]; then
  "$corpus/make-large.sh" "$large" "$size_mb"
fi
work_folders merge-out
program_setup
first=$(program_input "$pcap")
second=$(program_input "$pcapng")
tiny_first=$(program_input "$(tiny_capture "$pcap")")
tiny_second=$(program_input "$(tiny_capture "$pcapng")")
concat_task="$runs_dir/concat.task"
time_task="$runs_dir/time.task"
save_task merge "$concat_task" "$first" "$second"
save_task merge-time "$time_task" "$first" "$second"
cat "$pcap" "$pcapng" >/dev/null

merged="$out/merged.pcapng"
load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  measure_output program "$out/outputs" "${unattended[@]}" "$first" "$second" "$concat_task" /autorun /exit
  measure_output concat "$merged" "$driver" --merge concat "$merged" "$pcap" "$pcapng"
  measure_output mergecap-a "$merged" mergecap -a -w "$merged" "$pcap" "$pcapng"
  measure_output program-time "$out/outputs" "${unattended[@]}" "$first" "$second" "$time_task" /autorun /exit
  measure_output time "$merged" "$driver" --merge time "$merged" "$pcap" "$pcapng"
  measure_output mergecap "$merged" mergecap -w "$merged" "$pcap" "$pcapng"
  measure startup "${unattended[@]}" "$tiny_first" "$tiny_second" "$concat_task" /autorun /exit
done
empty_out
load_after=$(load_now)
for name in program concat; do require_frames "$name" mergecap-a; done
for name in program-time time; do require_frames "$name" mergecap; done

bytes=$(( $(stat -L -c %s "$pcap") + $(stat -L -c %s "$pcapng") ))
echo "inputs       $((bytes / 1048576)) MiB, $runs rounds, in turn; load $load_before before, $load_after after"
figures program "(corvane unattended, concatenated)"
figures concat "(merge_bench --merge concat)"
figures mergecap-a ""
figures program-time "(corvane unattended, by time stamp)"
figures time "(merge_bench --merge time)"
figures mergecap ""
figures startup "(the program on ten frames of each)"
for way in concat time; do
  if [ "$way" = concat ]; then program=program peer=mergecap-a; else program=program-time peer=mergecap; fi
  r=$(ratio "$program" "$peer")
  a=$(startup_less "$program" "$way" startup)
  m=$(awk -v p="$(column "$program" 2)" -v s="$(column startup 2)" -v d="$(column "$way" 2)" 'BEGIN { print (p - s) / d }')
  awk -v w="$way" -v p="$peer" -v r="$r" -v vr="$(verdict "$r" '>=' 2)" -v rd="$(ratio "$way" "$peer")" \
      -v a="$a" -v va="$(verdict "$a" '<=' 1.1)" -v m="$m" -v vm="$(verdict "$m" '<=' 1.1)" \
      -v d="$(column "$way" 2)" -v vd="$(verdict "$(column "$way" 2)" '<=' 65536)" 'BEGIN {
    printf "%-6s       the program is %.2fx as fast as %s (goal at least 2x: %s), the driver %.2fx, its peak %.1f MiB (goal under 64 MiB: %s)\n", w, r, p, vr, rd, d / 1024, vd
    printf "             the program besides its start-up: %.2fx the time of the driver (goal at most 1.1x: %s), %.2fx its memory (goal at most 1.1x: %s)\n", a, va, m, vm }'
done
