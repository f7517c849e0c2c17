#!/usr/bin/env bash
# The factory anonymisation of one large capture by two revisions of this tree, side by side: each
# revision's desktop program run unattended as a user runs it ("corvane CAPTURE TASKFILE /autorun
# /exit", offscreen) with the anonymisation task file that the same program writes at its first
# start (its factory task: the output beside the capture), PAIRS pairs (default 4), the two
# revisions taking turns in which of them goes first (A B, B A, A B, ...), so that a change of the
# machine's load falls on both alike.
#   A  BASE (default 4f43911)
#   B  OTHER (default: the working tree as it stands, changes not committed and new files
#      included)
# Each revision is built in Release (corvane only) in a git worktree of its own under a
# temporary folder that carries our mark, removed with its worktrees when the script ends;
# CORVANE_A / CORVANE_B take built programs instead. The capture is INPUT, or made by the
# corpus's make-large.sh as LARGE_DIR/large-SIZE_MB.pcap (default /tmp/large, kept between
# runs). Every run starts in a fresh copy of its revision's home (so no run finds the
# replacement database or settings of another), on an input folder emptied of what the run
# before wrote (output, the scan's database), after a sync (no run pays for the writeback of the
# one before); a run that does not end with 0 or writes no output gives no figure.
# Prints each pair's wall times and ratio B/A, the medians of wall and processor time (user +
# system) of each side, the ratio of the medians and the median of the pairs' ratios, with the
# machine's load before and after.
# PIN (a taskset list, "2,3") runs both sides on those processors alone: on a machine of many
# processors the scheduler's placement of the reading and the anonymising threads otherwise
# moves a run's time by more than the difference looked for.
#   bench/anonymize_ab.sh [SIZE_MB]     default 1024; PAIRS, BASE, OTHER, INPUT, LARGE_DIR,
#                                       CORVANE_A, CORVANE_B, BUILD_JOBS (default 4), PIN
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages time

size_mb="${1:-1024}"
pairs="${PAIRS:-4}"
base="${BASE:-4f43911}"
other="${OTHER:-worktree}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-/tmp/large}"

work=$(mktemp -d "${TMPDIR:-/tmp}/anonymize-ab.vivuvidare-XXXXXX")
trees=()
cleanup() {
  local tree
  for tree in "${trees[@]}"; do git -C "$ROOT" worktree remove --force "$tree" >/dev/null 2>&1 || true; done
  rm -rf "$work"
  git -C "$ROOT" worktree prune
}
trap cleanup EXIT

# --- the two programs ----------------------------------------------------------------------------

# build_revision NAME REV: corvane of REV built in Release in a worktree of its own, $work/NAME,
# its path printed. REV "worktree": HEAD with the working tree's changes and new files.
build_revision() {
  local name="$1" rev="$2" tree="$work/$1"
  if [ "$rev" = worktree ]; then
    git -C "$ROOT" worktree add --detach -q "$tree" HEAD >&2
    trees+=("$tree")
    if ! git -C "$ROOT" diff --quiet HEAD; then git -C "$ROOT" diff --binary HEAD | git -C "$tree" apply; fi
    (cd "$ROOT" && git ls-files -z --others --exclude-standard | tar --null -T - -cf -) | tar -C "$tree" -xf -
  else
    git -C "$ROOT" worktree add --detach -q "$tree" "$rev" >&2
    trees+=("$tree")
  fi
  # Paths relative to each tree in the compiler cache, so that both share it with the others.
  { CCACHE_BASEDIR="$tree" cmake -S "$tree" -B "$tree/build/release" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=Release &&
    CCACHE_BASEDIR="$tree" cmake --build "$tree/build/release" --target corvane -j "${BUILD_JOBS:-4}"; } >&2 ||
    { echo "$rev could not be built" >&2; return 1; }
  echo "$tree/build/release/bin/corvane"
}

# The programs are built one after the other, before anything is timed.
program_a="${CORVANE_A:-}"
[ -n "$program_a" ] || { program_a=$(build_revision a "$base") || exit 1; }
program_b="${CORVANE_B:-}"
[ -n "$program_b" ] || { program_b=$(build_revision b "$other") || exit 1; }
[ -x "$program_a" ] && [ -x "$program_b" ] || { echo "no program at $program_a or $program_b" >&2; exit 1; }

# --- the input, the homes and the task files -------------------------------------------------------

input="${INPUT:-$large/large-$size_mb.pcap}"
if [ ! -s "$input" ]; then
  [ -z "${INPUT:-}" ] || { echo "no capture at $input" >&2; exit 1; }
  mkdir -p "$large"
  "$corpus/make-large.sh" "$large/build-$size_mb" "$size_mb"
  mv "$large/build-$size_mb/large.pcap" "$input"
  rm -rf "$large/build-$size_mb"
fi
input=$(readlink -f "$input")

# program_in NAME HOME: $unattended, the program of side NAME run unattended, offscreen, in HOME:
#   "${unattended[@]}" ARGS...
program_in() {
  local program="program_$1" home="$2"
  local pin=()
  [ -z "${PIN:-}" ] || pin=(taskset -c "$PIN")
  unattended=("${pin[@]}" env -C "$home" HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share"
    XDG_RUNTIME_DIR="$home/runtime" TMPDIR="$home" QT_QPA_PLATFORM=offscreen "${!program}")
}

# prepare NAME: $work/home-NAME, a home in which NAME's program, started once without work,
# wrote its factory task files; the anonymisation task copied to $work/NAME.task, and
# $work/in-NAME, a folder holding a link to the capture (the program writes its output and its
# scan's database beside the capture it is given).
prepare() {
  local name="$1" home="$work/home-$1" code=0
  mkdir -p "$home/runtime" "$work/in-$name"
  chmod 700 "$home/runtime"
  program_in "$name" "$home"
  "${unattended[@]}" /autorun /exit >/dev/null 2>&1 || code=$?
  local task="$home/.local/share/Corvane/Default/Factory/anonymize.task"
  [ "$code" -eq 2 ] && [ -s "$task" ] || { echo "side $name wrote no factory task (exit $code)" >&2; exit 1; }
  cp "$task" "$work/$name.task"
  ln -s "$input" "$work/in-$name/$(basename "$input")"
}
prepare a
prepare b

# --- timing --------------------------------------------------------------------------------------

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# timed NAME: one run of NAME's factory anonymisation in a fresh copy of its home, after its input
# folder was emptied and a sync; appends "wall_seconds processor_seconds" to $work/NAME.runs.
timed() {
  local name="$1" folder="$work/in-$1" home="$work/run-home" log="$work/time.log" status=0 start end
  find "$folder" -mindepth 1 -maxdepth 1 -not -type l -exec rm -rf {} +
  rm -rf "$home"
  cp -a "$work/home-$name" "$home"
  program_in "$name" "$home"
  sync
  start=$(date +%s.%N)
  /usr/bin/time -o "$log" -f '%U %S' "${unattended[@]}" "$folder/$(basename "$input")" "$work/$name.task" \
    /autorun /exit >"$work/$name.out" 2>&1 || status=$?
  end=$(date +%s.%N)
  [ "$status" -eq 0 ] || { echo "side $name ended with $status: no figure" >&2; sed 's/^/  /' "$work/$name.out" >&2; exit 1; }
  # The output: the one file beside the link that is no database.
  local output
  output=$(find "$folder" -mindepth 1 -maxdepth 1 -type f -not -name '*.db' | head -n 1)
  [ -n "$output" ] && [ -s "$output" ] || { echo "side $name wrote no output: no figure" >&2; exit 1; }
  awk -v a="$end" -v b="$start" -v c="$(tail -n 1 "$log")" \
    'BEGIN { split(c, p, " "); printf "%.6f %.6f\n", a - b, p[1] + p[2] }' >>"$work/$name.runs"
}

cat "$input" >/dev/null
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
for ((i = 1; i <= pairs; i++)); do
  if ((i % 2)); then timed a; timed b; else timed b; timed a; fi
  paste -d' ' <(tail -n 1 "$work/a.runs") <(tail -n 1 "$work/b.runs") |
    awk -v i="$i" -v first="$( ((i % 2)) && echo A || echo B)" \
      '{ printf "pair %-3d  A %8.3f s  B %8.3f s  B/A %.3f  (%s first)\n", i, $1, $3, $3 / $1, first }'
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

column() { cut -d' ' -f"$2" "$work/$1.runs" | median; }
size=$(stat -L -c %s "$input")
echo "input     $input ($((size / 1048576)) MiB), $pairs pairs${PIN:+, on processors $PIN}; load $load_before before, $load_after after"
# side LETTER GIVEN PROGRAM REV: the line naming the program a side ran.
side() { if [ -n "$2" ]; then echo "$1         $3 (given)"; else echo "$1         $3 ($4)"; fi; }
side A "${CORVANE_A:-}" "$program_a" "$base"
side B "${CORVANE_B:-}" "$program_b" "$other"
awk -v a="$(column a 1)" -v b="$(column b 1)" -v pa="$(column a 2)" -v pb="$(column b 2)" \
    -v r="$(paste -d' ' "$work/a.runs" "$work/b.runs" | awk '{ print $3 / $1 }' | median)" 'BEGIN {
  printf "median    A %8.3f s (processor %.3f s)  B %8.3f s (processor %.3f s)\n", a, pa, b, pb
  printf "ratio     B/A %.3f of the medians, %.3f the median of the pairs'"'"' ratios\n", b / a, r }'
