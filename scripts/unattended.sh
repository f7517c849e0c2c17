#!/usr/bin/env bash
# scripts/unattended.sh [CORVANE]: runs corvane unattended ("/autorun /exit") as a real X11
# program under xvfb-run, in a fresh home, and checks the exit codes a script relies on:
#   no files and no task                 -> 2, without waiting on the first-run notice
#   a capture file named that is missing -> 1, the name on standard error
#   CAPTURE_A CAPTURE_B TASK set in the environment (two captures and a ".task" saved by a task
#   form)                                -> 0 for "/filelist:LIST /autorun /exit" and for the
#                                           same files as arguments
#   a damaged task file with a capture  -> 1, the task named, the file left as it was: a
#                                           factory task file cut by one byte, and one without
#                                           its filter table
#   an intact task file with a capture   -> 0, the file left as it was
#   damaged preferences, an intact task  -> 0, the preferences named and left as they were
# CORVANE defaults to the sanitizer tree's build of ./test.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
CORVANE="${1:-$ROOT/build/asan/bin/corvane}"
[ -x "$CORVANE" ] || { echo "no corvane at $CORVANE (build it first)" >&2; exit 2; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is missing (package xvfb)" >&2; exit 2; }
export LSAN_OPTIONS="suppressions=$ROOT/tests/desktop/lsan.supp:print_suppressions=0"
unset QT_QPA_PLATFORM

WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
failures=0

# run NAME EXPECTED ARGS...: corvane in a fresh home under xvfb-run; stderr kept in $WORK/NAME.err.
run() {
  local name="$1" expected="$2"
  shift 2
  local home="$WORK/$name"
  mkdir -p "$home"
  local code=0
  (cd "$home" && HOME="$home" XDG_DATA_HOME="$home/.local/share" XDG_CONFIG_HOME="$home/.config" \
    TMPDIR="$home" timeout 300 xvfb-run -a "$CORVANE" "$@" 2>"$WORK/$name.err") || code=$?
  if [ "$code" -eq "$expected" ]; then
    echo "ok   $name: exit $code"
  else
    echo "FAIL $name: exit $code, expected $expected" >&2
    sed 's/^/     /' "$WORK/$name.err" >&2
    failures=$((failures + 1))
  fi
}

fail() {
  echo "FAIL $1" >&2
  failures=$((failures + 1))
}
# expect_error NAME TEXT WHAT: standard error of run NAME holds TEXT, else WHAT is said.
expect_error() { grep -qF -- "$2" "$WORK/$1.err" || fail "$1: $3"; }
# expect_unchanged NAME FILE SUM: FILE still has the sha256sum SUM.
expect_unchanged() { [ "$(sha256sum <"$2")" = "$3" ] || fail "$1: the file was changed"; }

run nothing 2 /autorun /exit
expect_error nothing "Nothing to run: no capture file and no task" "no summary on standard error"
run missing 1 "$WORK/missing.pcap" -autorun -exit
expect_error missing "\"$WORK/missing.pcap\" named on the command line was not found" \
  "the file is not named on standard error"

# Damaged task files are refused, never run with defaults, and never changed by the run. The
# factory task files written by the first run above serve as intact task files.
check_damaged_task_files() {
  local factory="$WORK/nothing/.local/share/Corvane/Default/Factory"
  local capture="$WORK/one.pcap"
  # One Ethernet frame of an experimental EtherType: nothing in it to parse or to fail.
  printf '\xd4\xc3\xb2\xa1\x02\x00\x04\x00\0\0\0\0\0\0\0\0\xff\xff\0\0\x01\0\0\0' >"$capture"
  printf '\x00\xf1\x53\x65\0\0\0\0\x3c\0\0\0\x3c\0\0\0' >>"$capture"
  { head -c 12 /dev/zero | tr '\0' '\2'; printf '\x88\xb5'; head -c 46 /dev/zero; } >>"$capture"
  # capture_copy NAME: the capture in a folder of its own, for a run that writes an output beside it.
  capture_copy() {
    mkdir -p "$WORK/captures-$1"
    cp "$capture" "$WORK/captures-$1/one.pcap"
    echo "$WORK/captures-$1/one.pcap"
  }
  local before

  local cut="$WORK/cut.task"
  cp "$factory/edit.task" "$cut"
  truncate -s -1 "$cut"
  before="$(sha256sum <"$cut")"
  run damaged-cut 1 "$capture" "$cut" /autorun /exit
  expect_error damaged-cut "the task file \"$cut\" named on the command line was not loaded" \
    "the task file is not named on standard error"
  expect_unchanged damaged-cut "$cut" "$before"

  # An intact task file runs and is not changed by loading it either.
  local intact="$WORK/intact.task"
  cp "$factory/edit.task" "$intact"
  before="$(sha256sum <"$intact")"
  run intact 0 "$(capture_copy intact)" "$intact" /autorun /exit
  expect_unchanged intact "$intact" "$before"

  # Damaged preferences (a settings file cut by one byte) are named and left as they are; the
  # run goes on with the defaults.
  local preferences="$WORK/damaged-preferences/.local/share/Corvane/preferences.db"
  mkdir -p "$(dirname "$preferences")"
  cp "$factory/edit.task" "$preferences"
  truncate -s -1 "$preferences"
  before="$(sha256sum <"$preferences")"
  run damaged-preferences 0 "$(capture_copy preferences)" "$intact" /autorun /exit
  expect_error damaged-preferences "could not read preferences from \"$preferences\"" \
    "the file is not named on standard error"
  expect_unchanged damaged-preferences "$preferences" "$before"

  if ! command -v sqlite3 >/dev/null; then
    echo "skip damaged-nofilters: no sqlite3 program (package sqlite3)"
    return
  fi
  local nofilters="$WORK/nofilters.task"
  cp "$factory/extract.task" "$nofilters"
  sqlite3 "$nofilters" "DROP TABLE formFilters;"
  before="$(sha256sum <"$nofilters")"
  run damaged-nofilters 1 "$capture" "$nofilters" /autorun /exit
  expect_error damaged-nofilters "failed: Error: could not read task file \"$nofilters\"" \
    "the task's failure is not on standard error"
  expect_unchanged damaged-nofilters "$nofilters" "$before"
}
check_damaged_task_files

if [ -n "${CAPTURE_A:-}" ] && [ -n "${CAPTURE_B:-}" ] && [ -n "${TASK:-}" ]; then
  printf '%s\n%s\n' "$CAPTURE_A" "$CAPTURE_B" >"$WORK/list.txt"
  run list 0 "/filelist:$WORK/list.txt" "$TASK" /autorun /exit
  run arguments 0 "$CAPTURE_A" "$CAPTURE_B" "$TASK" /autorun /exit
fi
[ "$failures" -eq 0 ]
