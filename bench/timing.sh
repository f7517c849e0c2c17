# Shared head of the bench scripts that time a bench program against a Wireshark tool on the
# large captures: settings, the programs, the input, the work folders, the timing, the frames a
# run wrote and the unattended desktop program. Sourced, not run.
#   size_mb (from $1, default 1024), runs (RUNS, default 3), corpus (CORPUS_DIR), large (LARGE_DIR,
#   default /tmp/large); a script with other defaults sets them after sourcing.
# How every script times: the program and its peer in turn (A, B, A, B, ... for RUNS rounds), each
# run after a sync (settle), so that no run pays for the writeback of what the one before it
# wrote; the figures are medians (and medians of the run-by-run ratios), printed with the load of
# the machine before and after (load_now).
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages "${BENCH_PACKAGES[@]}"

size_mb="${1:-1024}"
runs="${RUNS:-3}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-/tmp/large}"

# --- programs and tools --------------------------------------------------------------------------

# bench_program TARGET [PATH]: PATH when given, else TARGET as found in the Release tree
# (build/release, built there first), or in BENCH_BUILD unbuilt when that names a build tree.
# Called in $(...), where set -e does not hold: failures say so and return 1.
bench_program() {
  local target="$1" given="${2:-}" build="${BENCH_BUILD:-$ROOT/build/release}" found
  if [ -n "$given" ]; then
    echo "$given"
    return
  fi
  if [ -z "${BENCH_BUILD:-}" ]; then
    { configure_build "$build" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_BENCH=ON &&
      cmake --build "$build" --target "$target" -j "${BUILD_JOBS:-4}" >/dev/null; } ||
      { echo "$target could not be built" >&2; return 1; }
  fi
  found=$(find "$build" -name "$target" -type f -perm -u+x 2>/dev/null | head -n 1)
  [ -n "$found" ] || { echo "$target is not in $build" >&2; return 1; }
  echo "$found"
}

# require_tool COMMAND PACKAGE: ends the script when COMMAND is missing.
require_tool() {
  command -v "$1" >/dev/null || { echo "$1 is missing (package $2)" >&2; exit 1; }
}

# --- input and work folders ----------------------------------------------------------------------

# sized_large_pcap FILE: FILE, when missing, made by the corpus's make-large.sh as a capture of
# $size_mb MB (kept between runs, so that each size has its own file).
sized_large_pcap() {
  local file="$1" build="$large/build-$size_mb"
  [ -s "$file" ] && return
  mkdir -p "$large"
  "$corpus/make-large.sh" "$build" "$size_mb"
  mv "$build/large.pcap" "$file"
  rm -rf "$build"
}

# work_folders PREFIX: $out, a new folder $large/PREFIX.XXXX for the outputs, and $runs_dir, a new
# folder for measure's runs; both removed when the script ends.
work_folders() {
  mkdir -p "$large"
  out=$(mktemp -d "$large/$1.XXXX")
  runs_dir=$(mktemp -d)
  trap 'rm -rf "$out" "$runs_dir"' EXIT
}

# runs_folder: $runs_dir alone, for a script whose programs write no output, removed when the
# script ends.
runs_folder() {
  runs_dir=$(mktemp -d)
  trap 'rm -rf "$runs_dir"' EXIT
}

# empty_out: removes what a run wrote into $out; links stay (a link there is an input, placed so
# that a program writes its database beside it). After program_setup, an empty $out/outputs
# awaits the desktop program's outputs (a merge task writes into an existing folder only).
empty_out() {
  find "$out" -mindepth 1 -maxdepth 1 -not -type l -exec rm -rf {} +
  if [ -n "${program_inputs:-}" ]; then
    mkdir -p "$out/outputs"
    # Every round meets the inputs as a user's new captures: the database the last round wrote
    # beside them goes too.
    find "$program_inputs" -maxdepth 1 -type f -name '*.db' -delete
  fi
}

load_now() { cut -d' ' -f1-3 /proc/loadavg; }

# --- timing --------------------------------------------------------------------------------------

# warn_failed_run STATUS COMMAND...: a timed run that did not succeed is said on stderr, so that
# its time is never read as a figure unnoticed (some peers end non-zero on input they still read
# whole, so the run is not refused here).
warn_failed_run() {
  local status="$1"
  shift
  [ "$status" -eq 0 ] || echo "warning: '$*' exited with $status: its time is no sound figure" >&2
}

# settle: what the runs before wrote goes to the disk before the next run is timed. Without it a
# run that follows one that wrote a large file waits for that file's writeback (a copy timed
# right after two 1 GB conversions took five times its own time).
settle() { sync; }

# wall_seconds COMMAND...: the wall time of one run, after settle, in seconds; the command's
# output is dropped.
wall_seconds() {
  local start end status=0
  settle
  start=$(date +%s.%N)
  "$@" >/dev/null 2>&1 || status=$?
  end=$(date +%s.%N)
  warn_failed_run "$status" "$@"
  awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", a - b }'
}

# peak_kib LOG: the peak resident set size in KiB that /usr/bin/time -v wrote into LOG.
peak_kib() { awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$1"; }

# measure NAME COMMAND...: one run with $out emptied first, after settle; appends "wall_seconds
# peak_kib cpu_seconds" (from /usr/bin/time -v; cpu = user + system of all threads) to
# $runs_dir/NAME.runs. Scripts call it for the program and its peer in turn, RUNS rounds.
measure() {
  local name="$1" log="$runs_dir/$1.time"
  shift
  empty_out
  settle
  local status=0
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || status=$?
  warn_failed_run "$status" "$@"
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /Maximum resident set size/ { m = $2 }
    /User time \(seconds\)|System time \(seconds\)/ { c += $2 }
    END { printf "%.6f %d %.6f\n", w, m, c }' "$log" >> "$runs_dir/$name.runs"
}

# record NAME SECONDS: a time a program reported of its own run (its work without its start, or
# frames per second), appended to $runs_dir/NAME.runs as measure appends its figures (memory and
# processor time 0: not known), so that column and ratio take it alike.
record() { echo "$2 0 0" >> "$runs_dir/$1.runs"; }

# json_field JSON BENCHMARK NAME: the member NAME of the first benchmark whose name begins with
# BENCHMARK in Google Benchmark's JSON report.
json_field() {
  printf '%s' "$1" | python3 -c "import json,sys; b=[x for x in json.load(sys.stdin)['benchmarks'] if x['name'].startswith('$2')][0]; print(b['$3'])"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# column NAME N: the median of field N of NAME's runs.
column() { cut -d' ' -f"$2" "$runs_dir/$1.runs" | median; }

# ratio A B [N]: the median of the run-by-run ratios of B's field N (default 1, the wall time) to
# A's: how many times as fast A is.
ratio() {
  paste -d' ' "$runs_dir/$1.runs" "$runs_dir/$2.runs" |
    awk -v f="${3:-1}" '{ print ($f > 0 ? $(f + 3) / $f : 0) }' | median
}

# --- what a run wrote --------------------------------------------------------------------------

# frames_in FILE: the frames capinfos counts in FILE (0 when it is missing or unreadable).
frames_in() {
  local count
  count=$( { capinfos -c -M "$1" 2>/dev/null || true; } | sed -n 's/^Number of packets: *//p')
  echo "${count:-0}"
}

# only_file FOLDER: the one file below FOLDER (a run of the desktop program names its output
# from a pattern); empty when there is none or more than one.
only_file() {
  local files
  mapfile -t files < <(find "$1" -type f 2>/dev/null)
  [ ${#files[@]} -eq 1 ] && echo "${files[0]}"
}

# measure_output NAME OUTPUT COMMAND...: measure, then the frames of OUTPUT (a file, or a folder
# holding one file) appended to $runs_dir/NAME.frames.
measure_output() {
  local name="$1" output="$2"
  shift 2
  measure "$name" "$@"
  [ -d "$output" ] && output=$(only_file "$output")
  frames_in "$output" >> "$runs_dir/$name.frames"
}

# require_frames NAME PEER: ends the script, before any figure, when a run of NAME wrote no frame
# or fewer frames than the run of PEER in the same round (a run that did less work gives no
# figure).
require_frames() {
  local problem
  problem=$(paste -d' ' "$runs_dir/$1.frames" "$runs_dir/$2.frames" |
    awk -v a="$1" -v b="$2" '$1 == 0 || $1 < $2 { printf "round %d: %s wrote %d frames, %s %d\n", NR, a, $1, b, $2; exit }')
  [ -z "$problem" ] || { echo "no figure: $problem" >&2; exit 1; }
}

# frames_of NAME: the frames NAME's first run wrote.
frames_of() { head -n 1 "$runs_dir/$1.frames"; }

# --- the unattended desktop program ------------------------------------------------------------

# program_setup: the desktop program of the Release tree (or CORVANE) run unattended, as a user
# runs it, offscreen and in a home of its own for every run of this script:
#   "${unattended[@]}" INPUT... TASKFILE /autorun /exit
# and $program_inputs, a folder for links to its inputs (the program keeps a database beside the
# captures it is given). Call after work_folders.
program_setup() {
  local corvane home="$runs_dir/home"
  corvane=$(bench_program corvane "${CORVANE:-}") || exit 1
  task_bench=$(bench_program task_run_bench "${TASK_RUN_BENCH:-}") || exit 1
  program_inputs="$runs_dir/in"
  mkdir -p "$home/runtime" "$program_inputs"
  chmod 700 "$home/runtime"
  unattended=(env -C "$home" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen "$corvane")
}

# program_input FILE: a link to FILE in $program_inputs, printed.
program_input() {
  local link
  link="$program_inputs/$(basename "$1")"
  ln -sfn "$(readlink -f "$1")" "$link"
  echo "$link"
}

# save_task TYPE TASKFILE INPUT...: the task file of TYPE as its form saves it (task_run_bench
# --save-task), its outputs going to $out/outputs. The database the bench's window left beside
# the inputs goes: the program meets them as a user's new captures.
save_task() {
  local type="$1" task="$2"
  shift 2
  "$task_bench" --save-task "$task" "$type" "$out" "$@" >/dev/null 2>&1 ||
    { echo "the $type task could not be saved" >&2; exit 1; }
  find "$program_inputs" -maxdepth 1 -type f -name '*.db' -delete
}

# tiny_capture FILE: the first ten frames of FILE in a capture of their own in $runs_dir, printed:
# the program's run on it is its start-up (and end), which its figures leave aside.
tiny_capture() {
  local tiny
  tiny="$runs_dir/tiny-$(basename "$1")"
  editcap -r "$1" "$tiny" 1-10 >/dev/null
  echo "$tiny"
}

# --- figures -----------------------------------------------------------------------------------

# figures NAME TEXT: the medians of NAME's runs (wall, processor, peak memory) and the frames it
# wrote, followed by TEXT.
figures() {
  local frames=""
  [ -s "$runs_dir/$1.frames" ] && frames="$(frames_of "$1") frames"
  awk -v name="$1" -v w="$(column "$1" 1)" -v m="$(column "$1" 2)" -v c="$(column "$1" 3)" -v f="$frames" -v t="$2" \
    'BEGIN { printf "%-10s %8.3f s  processor %8.3f s  peak %7.1f MiB  %-16s %s\n", name, w, c, m / 1024, f, t }'
}

# startup_less A B START: the median of the run-by-run ratios of A's wall time less the median of
# START's to B's: A's time without its start-up, in B's.
startup_less() {
  local start
  start=$(column "$3" 1)
  paste -d' ' "$runs_dir/$1.runs" "$runs_dir/$2.runs" |
    awk -v s="$start" '{ print ($4 > 0 ? ($1 - s) / $4 : 0) }' | median
}

# verdict VALUE OP GOAL: "met" or "missed".
verdict() { awk -v v="$1" -v g="$3" -v op="$2" 'BEGIN { ok = (op == "<=") ? v <= g : v >= g; print ok ? "met" : "missed" }'; }
