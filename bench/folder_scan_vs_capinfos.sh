#!/usr/bin/env bash
# A folder of many small captures added to the desktop program unattended and scanned
# ("corvane FOLDER /autorun /exit": the folder's files listed, each scanned into the database
# beside them, the set's conversations merged; no task), against capinfos over the same files,
# in one run, in turn, RUNS rounds (default 5):
#   first      the program on the folder without its database (every file scanned)
#   again      the program on the folder once more, its database holding every file
#   capinfos   capinfos FOLDER/*.pcap (every file read whole)
#   startup    the program on an empty folder: its start-up, which "first" and "again" include
# The folder: FILES (default 10,000) captures of FRAMES (default 10) frames each, made by
# filelist_bench --make-folder (copies of the first frames of a corpus capture, each shifted by
# its own number of seconds). The program ends with status 2 ("Nothing to run: no task"), which
# is its success here; any other status ends the script.
# After the rounds, one more run of "again" under strace counts the captures it opened: a folder
# whose database holds every file is to read no capture again.
# Goals: first at most 5x capinfos' time and under 200 MiB; again: no capture opened.
#   bench/folder_scan_vs_capinfos.sh       RUNS, FILES, FRAMES, SOURCE (the capture copied),
#                                          LARGE_DIR (default /tmp/large), CORVANE, FILELIST_BENCH
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/timing.sh"
runs="${RUNS:-5}"
files="${FILES:-10000}"
frames="${FRAMES:-10}"
maker=$(bench_program filelist_bench "${FILELIST_BENCH:-}") || exit 1
require_tool capinfos wireshark-common
require_tool /usr/bin/time time
require_tool strace strace

work_folders folder-scan
program_setup
folder="$runs_dir/captures"
empty="$runs_dir/empty"
mkdir -p "$empty"
"$maker" --make-folder "$folder" --files "$files" --frames "$frames" \
  --source "${SOURCE:-$corpus/protocols/tcpdump/of10_pf5240.pcap}" ||
  { echo "the folder of captures could not be made" >&2; exit 1; }
shopt -s nullglob
captures=("$folder"/*.pcap)
[ ${#captures[@]} -eq "$files" ] || { echo "made ${#captures[@]} captures of $files" >&2; exit 1; }

# unattended_scan FOLDER: the program on FOLDER (a command line for measure), status 2 ("no
# task") taken as success.
unattended_scan() {
  scan=(bash -c '"$@"; s=$?; [ $s -eq 2 ] && s=0; exit $s' scan "${unattended[@]}" "$1" /autorun /exit)
}

# databases: the database files the program keeps beside the captures.
databases() { find "$folder" -maxdepth 1 -name '*.db' -print; }

load_before=$(load_now)
for ((i = 0; i < runs; i++)); do
  databases | xargs -r rm -f
  unattended_scan "$folder"
  measure first "${scan[@]}"
  [ -n "$(databases)" ] || { echo "the program wrote no database beside the captures" >&2; exit 1; }
  measure again "${scan[@]}"
  measure capinfos capinfos "${captures[@]}"
  unattended_scan "$empty"
  measure startup "${scan[@]}"
done
load_after=$(load_now)

# The captures opened by a run on the folder whose database holds every file.
trace="$runs_dir/again.strace"
strace -f -qq -e trace=open,openat -o "$trace" "${unattended[@]}" "$folder" /autorun /exit >/dev/null 2>&1 || true
[ -s "$trace" ] || { echo "strace wrote no trace of the run with the database" >&2; exit 1; }
opened=$(grep -c 'capture-[0-9]*\.pcap"' "$trace" || true)

echo "folder     $files captures of $frames frames, $runs rounds, in turn; load $load_before before, $load_after after"
figures first "(corvane FOLDER /autorun /exit, no database)"
figures again "(the same, the database holding every file)"
figures capinfos "(capinfos FOLDER/*.pcap)"
figures startup "(the program on an empty folder)"
first=$(ratio first capinfos)
again=$(ratio again capinfos)
processor=$(ratio first capinfos 3)
awk -v r="$first" -v a="$again" -v p="$processor" -v m="$(column first 2)" 'BEGIN {
  printf "ratio      first run %.1fx capinfos'"'"' time (processor %.1fx), %.1fx with the database; goal at most 5x: %s\n",
    1 / r, 1 / p, 1 / a, (1 / r <= 5) ? "met" : "missed"
  printf "memory     first run peak %.1f MiB; goal under 200 MiB: %s\n", m / 1024, (m < 200 * 1024) ? "met" : "missed" }'
echo "again      captures opened by a run whose database holds every file: $opened (goal: 0)"
