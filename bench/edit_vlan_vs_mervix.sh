#!/usr/bin/env bash
# Removing VLAN tags with the edit task against a plain mervix conversion, in one run, in turn
# (files in the page cache), RUNS rounds (default 5). The large capture of the corpus's
# make-large.sh is tagged once (every frame gets an 802.1Q tag, by edit_bench --tag, kept next
# to the capture); then:
#   program  the desktop program unattended ("corvane TAGGED TASK /autorun /exit") with an edit
#            task removing every VLAN tag, saved by its form, as a user runs it
#   driver   edit_bench --untag TAGGED OUT: the same task's processor alone
#   mervix   mervix UNTAGGED OUT.pcapng: a plain conversion of the untagged capture
#   startup  the program with the same task on the tagged capture's first ten frames: its
#            start-up, which the program's figures leave aside
# A run that writes no frame or fewer frames than mervix's run of its round gives no figure.
# Prints the medians of wall time, processor time (user + system, all threads) and peak resident
# memory, the medians of the run-by-run ratios and the machine's load.
# Goals: the program within 1.3x the time of mervix; the program within 1.1x the driver's time
# and memory besides its start-up.
#   bench/edit_vlan_vs_mervix.sh [SIZE_MB]     default 1024; RUNS, LARGE_DIR, EDIT_BENCH, MERVIX,
#                                              CORVANE
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
runs="${RUNS:-5}"
edit=$(bench_program edit_bench "${EDIT_BENCH:-}") || exit 1
mervix=$(bench_program mervix "${MERVIX:-}") || exit 1
require_tool capinfos wireshark-common
require_tool editcap wireshark-common
require_tool /usr/bin/time time

input="$large/large.pcap"
[ -s "$input" ] || "$corpus/make-large.sh" "$large" "$size_mb"
tagged="$large/large-vlan.pcap"
if [ ! -s "$tagged" ] || [ "$tagged" -ot "$input" ]; then
  "$edit" --tag "$input" "$tagged.part" >/dev/null
  mv "$tagged.part" "$tagged"
fi
work_folders edit-out
program_setup
linked=$(program_input "$tagged")
tiny=$(program_input "$(tiny_capture "$tagged")")
task="$runs_dir/edit.task"
save_task edit "$task" "$linked"
cat "$input" "$tagged" >/dev/null

load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  measure_output program "$out/outputs" "${unattended[@]}" "$linked" "$task" /autorun /exit
  measure_output driver "$out/untagged.pcapng" "$edit" --untag "$tagged" "$out"
  measure_output mervix "$out/plain.pcapng" "$mervix" "$input" "$out/plain.pcapng"
  measure startup "${unattended[@]}" "$tiny" "$task" /autorun /exit
done
empty_out
load_after=$(load_now)
require_frames program mervix
require_frames driver mervix

echo "input      $input (tagged copy $tagged), $runs rounds, in turn; load $load_before before, $load_after after"
figures program "(corvane unattended, every VLAN tag removed)"
figures driver "(edit_bench --untag)"
figures mervix "(plain conversion of the untagged capture)"
figures startup "(the program on ten frames)"
peer=$(ratio mervix program)
alone=$(startup_less program driver startup)
memory=$(awk -v p="$(column program 2)" -v s="$(column startup 2)" -v d="$(column driver 2)" 'BEGIN { print (p - s) / d }')
awk -v r="$peer" -v vr="$(verdict "$peer" '<=' 1.3)" -v rd="$(ratio mervix driver)" -v rc="$(ratio mervix driver 3)" 'BEGIN {
  printf "ratio      the program takes %.2fx the time of mervix (goal at most 1.3x: %s); the driver %.2fx (processor %.2fx)\n", r, vr, rd, rc }'
awk -v a="$alone" -v va="$(verdict "$alone" '<=' 1.1)" -v m="$memory" -v vm="$(verdict "$memory" '<=' 1.1)" 'BEGIN {
  printf "program    besides its start-up: %.2fx the time of the driver (goal at most 1.1x: %s), %.2fx its memory (goal at most 1.1x: %s)\n", a, va, m, vm }'
