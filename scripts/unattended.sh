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
#   an anonymisation whose kept replacement database is damaged (cut inside a page, or cut
#   inside its first page: header and schema)
#                                        -> 1, the database named as damaged and left as it was,
#                                           no output
# and, with captures it writes (perl) and the factory task files of the first run (edit,
# anonymise, extract, merge):
#   SIGTERM / SIGINT in the middle of a file -> ended by that signal within seconds, no output
#                                           that is not complete under its name, no temporary
#                                           file left, standard error saying what was not written
#   SIGTERM during an extraction into a file per conversation, of a capture above the scan
#   threshold (its frames not counted) and of one whose conversations end one after another
#                                        -> the same; the files completed before the stop stay,
#                                           each named ("Written before the stop: ...")
#   an input of an unsupported version   -> 1, the task lines name it with the reader's reason; a
#                                           merge it ends names it so, a second such input with its
#                                           own reason, and the intact file beside them as not
#                                           merged, the output not written
#   damage that cost frames (a capture cut in its last record, a second section of a version no
#   reader knows)                        -> 1, each file "ended with a warning" on its task's line
#                                           and on the log ("Ended processing file ... with a
#                                           warning: ..."), never "Completed processing file"
#   outputs that exist and are kept      -> 1, the task lines name them
#   the user's files beside a task's outputs, named like temporary files, and what a killed run
#   left there                           -> 0, the user's files as they were, the leftovers gone
#   a capture and a subfolder without read permission and links that lead to no file, in a
#   folder added, the capture and a link named
#                                        -> 1, each named with the system's reason
#   frames left undone on purpose        -> 0, each file's notes on its task's line (anonymised
#                                           frames of a link type and a layer not decoded; with
#                                           sqlite3, an edit's VLAN tags kept inside a tunnel, also
#                                           in an ERSPAN type I mirror, MPLS shims gone from a PPP
#                                           link and a PPPoE session, a pseudowire's kept inside a
#                                           GRE tunnel, a Token Ring frame written as it was), and
#                                           in the edited file's comment; the edit's own lines
#                                           whole after an input's comment of 65,500 bytes, the
#                                           tags behind a FabricPath header gone, a Juniper link
#                                           type the Juniper step does not read as a note
#   an anonymisation with payloads kept, of upper layers behind IPv6 extension headers (with
#   sqlite3)                             -> 0, no note, every checksum right as tshark verifies it
#   an input that gives no frame for its damage -> 1, failed with what the reader found, no output
#   real captures of the corpus ($CORPUS_DIR), chosen by what tshark read in them: Juniper frames
#   anonymised (factory, payloads kept; as captured and as PCAPng)
#                                        -> 0, each frame read as what followed its Juniper header
#   ICMP errors quoting a whole ICMP message, anonymised (factory)
#                                        -> 0, each quoted checksum right where it was, computed here
# and, with sondrel beside corvane:
#   sondrel killed (SIGKILL) while it saves a capture's database
#                                        -> one temporary file of the database left, never a
#                                           temporary file of it ("*.tmp.*.tmp"); the next scan
#                                           removes it, writes the database and leaves a temporary
#                                           file of the database that another process holds locked
#                                           (a run at work), however old its time; once let go,
#                                           the scan after removes that one too
# CORVANE defaults to the sanitizer tree's build of ./test.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
CORVANE="${1:-$ROOT/build/asan/bin/corvane}"
[ -x "$CORVANE" ] || { echo "no corvane at $CORVANE (build it first)" >&2; exit 2; }
# Each run starts in a home of its own: a name given relative to here must still find it.
CORVANE="$(cd "$(dirname "$CORVANE")" && pwd)/$(basename "$CORVANE")"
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
  expect_error damaged-nofilters "cannot run: Error: could not read task file \"$nofilters\"" \
    "the task's failure is not on standard error"
  expect_unchanged damaged-nofilters "$nofilters" "$before"

  # An anonymisation that keeps its replacement database and does not wipe it: the first run
  # makes the database; cut short, it fails the next run before its first file.
  local kept="$WORK/kept-database"
  mkdir -p "$kept"
  cp "$factory/anonymize.task" "$kept/anon.task"
  sqlite3 "$kept/anon.task" "UPDATE formCheckboxes SET checked = (SELECT name <> 'CheckBoxWipeDatabaseOnJobStart'
    FROM formElements WHERE formElements.id = elementid) WHERE elementid IN (SELECT id FROM formElements WHERE name IN
    ('CheckBoxUseDiskBasedDatabaseFile', 'CheckBoxKeepDatabaseFileAfterFinish', 'CheckBoxWipeDatabaseOnJobStart'));"
  local input
  input="$(capture_copy kept-database)"
  run kept-database-made 0 "$input" "$kept/anon.task" /autorun /exit
  [ -f "$kept/anon.rdb" ] || fail "kept-database-made: no replacement database kept"
  cp "$kept/anon.rdb" "$kept/intact.rdb"
  find "$(dirname "$input")" -name '*.pcapng' -delete
  truncate -s -100 "$kept/anon.rdb"
  before="$(sha256sum <"$kept/anon.rdb")"
  run kept-database-damaged 1 "$input" "$kept/anon.task" /autorun /exit
  expect_error kept-database-damaged "The kept replacement database \"$kept/anon.rdb\" is damaged: the file is cut short" \
    "the damaged database is not named on standard error"
  expect_unchanged kept-database-damaged "$kept/anon.rdb" "$before"
  [ -z "$(find "$(dirname "$input")" -name '*.pcapng')" ] || fail "kept-database-damaged: an output was written"

  # Cut inside its first page (its header and schema), the file fails as soon as it is opened:
  # it is named as damaged all the same, with what SQLite found.
  head -c 1000 "$kept/intact.rdb" >"$kept/anon.rdb"
  before="$(sha256sum <"$kept/anon.rdb")"
  run kept-database-header 1 "$input" "$kept/anon.task" /autorun /exit
  expect_error kept-database-header "The kept replacement database \"$kept/anon.rdb\" is damaged: " \
    "the damaged database is not named on standard error"
  expect_error kept-database-header "; it was not used and is left as it is" "the damaged database is not said to be left"
  expect_unchanged kept-database-header "$kept/anon.rdb" "$before"
  [ -z "$(find "$(dirname "$input")" -name '*.pcapng')" ] || fail "kept-database-header: an output was written"
}
check_damaged_task_files

if [ -n "${CAPTURE_A:-}" ] && [ -n "${CAPTURE_B:-}" ] && [ -n "${TASK:-}" ]; then
  printf '%s\n%s\n' "$CAPTURE_A" "$CAPTURE_B" >"$WORK/list.txt"
  run list 0 "/filelist:$WORK/list.txt" "$TASK" /autorun /exit
  run arguments 0 "$CAPTURE_A" "$CAPTURE_B" "$TASK" /autorun /exit
fi

# ---- Task runs over captures written here, with the task files every start writes ----

FACTORY="$WORK/nothing/.local/share/Corvane/Default/Factory"
TASKS="$WORK/tasks"
mkdir -p "$TASKS"
# The task's name is its file's: "edit", "anonymise", "extract".
cp "$FACTORY/edit.task" "$TASKS/edit.task"
cp "$FACTORY/anonymize.task" "$TASKS/anonymise.task"
cp "$FACTORY/extract.task" "$TASKS/extract.task"
cp "$FACTORY/merge.task" "$TASKS/merge.task"

# make_pcap FILE FRAMES PAYLOAD [MAJOR]: a PCAP file (version MAJOR.4, default 2) of UDP frames of
# one conversation, 10.0.0.1:40000 to 10.0.0.2:40001, a millisecond apart. The factory tasks
# write beside it (anonymise, edit) and into "Extracted/" there (extract).
make_pcap() {
  perl -e '
    my ($n, $payload, $major) = @ARGV;
    binmode STDOUT;
    print pack("VvvVVVV", 0xa1b2c3d4, $major, 4, 0, 0, 262144, 1);
    my $udp = 8 + $payload;
    for my $i (0 .. $n - 1) {
      my $ip = pack("CCnnnCCnNN", 0x45, 0, 20 + $udp, $i & 0xffff, 0, 64, 17, 0, 0x0a000001, 0x0a000002);
      my $frame = pack("H12H12n", "020000000002", "020000000001", 0x0800) . $ip .
                  pack("nnnn", 40000, 40001, $udp, 0) . ("x" x $payload);
      print pack("VVVV", 1700000000 + int($i / 1000), ($i % 1000) * 1000, length($frame), length($frame)), $frame;
    }' "$2" "$3" "${4:-2}" >"$1"
}

fail() {
  echo "FAIL $1" >&2
  [ -n "${2:-}" ] && sed 's/^/     /' "$2" >&2
  failures=$((failures + 1))
}

# expect_line NAME TEXT: standard error of run NAME holds a line with TEXT.
expect_line() {
  grep -qF -- "$2" "$WORK/$1.err" || fail "$1: no line with: $2" "$WORK/$1.err"
}

# protocols_of FILE [FIELD...]: tshark's frame.protocols (and each FIELD, tab apart) of the frames
# of FILE, each line once with its count ("3 eth:ethertype:ip:udp:data").
protocols_of() {
  local file="$1" field
  shift
  local fields=(-e frame.protocols)
  for field in "$@"; do fields+=(-e "$field"); done
  tshark -n -r "$file" -T fields "${fields[@]}" 2>/dev/null | sort | uniq -c | sed 's/^ *//'
}

# expect_comment NAME FILE TEXT...: the section comment of FILE, as capinfos reads it, holds every
# TEXT (nothing is checked without capinfos).
expect_comment() {
  local name="$1" file="$2" text
  shift 2
  command -v capinfos >/dev/null || return 0
  capinfos -k "$file" >"$WORK/$name.comment" 2>&1 || true
  for text in "$@"; do
    grep -qF -- "$text" "$WORK/$name.comment" || fail "$name: the section comment lacks: $text" "$WORK/$name.comment"
  done
}

# make_conversations FILE CONVERSATIONS FRAMES PAYLOAD ORDER: a PCAP file of UDP conversations
# 10.0.0.1:<10000 + k> to 10.0.0.2:40001, FRAMES frames each; ORDER "turns" (every conversation
# lasts to the end of the file) or "one-after-another".
make_conversations() {
  perl -e '
    my ($c, $n, $payload, $order) = @ARGV;
    binmode STDOUT;
    print pack("VvvVVVV", 0xa1b2c3d4, 2, 4, 0, 0, 262144, 1);
    my $udp = 8 + $payload;
    for my $i (0 .. $c * $n - 1) {
      my $k = $order eq "turns" ? $i % $c : int($i / $n);
      my $ip = pack("CCnnnCCnNN", 0x45, 0, 20 + $udp, $i & 0xffff, 0, 64, 17, 0, 0x0a000001, 0x0a000002);
      my $frame = pack("H12H12n", "020000000002", "020000000001", 0x0800) . $ip .
                  pack("nnnn", 10000 + $k, 40001, $udp, 0) . ("x" x $payload);
      print pack("VVVV", 1700000000 + int($i / 1000), ($i % 1000) * 1000, length($frame), length($frame)), $frame;
    }' "$2" "$3" "$4" "$5" >"$1"
}

# stopped_run TASK SIGNAL [CAPTURE OUTPUTS]: the task run unattended (offscreen, so that the
# signal reaches corvane itself) over a capture of some megabytes (or CAPTURE, copied) and stopped
# by SIGNAL once an output is being written (or OUTPUTS files "*.pcapng*" stand). It ends by that
# signal within seconds; no temporary file is left; an output under its name holds every frame of
# the capture (the anonymisation, the extraction and the merge are not that far), or is a file an
# extraction completed before the stop, named on standard error; standard error says what of the
# task was not written.
stopped_run() {
  local task="$1" signal="$2" capture="${3:-}" outputs="${4:-}"
  local name="stopped-$task-$signal${capture:+-$(basename "$capture" .pcap)}" frames=100000
  local dir="$WORK/$name"
  mkdir -p "$dir/home"
  if [ -n "$capture" ]; then cp "$capture" "$dir/big.pcap"; else make_pcap "$dir/big.pcap" "$frames" 100; fi
  (cd "$dir/home" && HOME="$dir/home" XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config" \
    TMPDIR="$dir/home" QT_QPA_PLATFORM=offscreen exec "$CORVANE" "$dir/big.pcap" "$TASKS/$task.task" /autorun /exit \
    2>"$WORK/$name.err") &
  local pid=$! tries=0
  if [ -n "$outputs" ]; then
    until [ "$(find "$dir" -path "$dir/home" -prune -o -name '*.pcapng*' -print | head -n "$outputs" | wc -l)" -ge "$outputs" ]; do
      tries=$((tries + 1))
      if [ "$tries" -gt 6000 ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
      sleep 0.02
    done
  else
    until find "$dir" -path "$dir/home" -prune -o -name '*.pcapng.*.tmp' -size +64k -print | grep -q .; do
      tries=$((tries + 1))
      if [ "$tries" -gt 6000 ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
      sleep 0.02
    done
  fi
  kill -s "$signal" "$pid" 2>/dev/null || true
  local code=0 signalled
  signalled="$(date +%s%N)"
  wait "$pid" || code=$?
  local took=$((($(date +%s%N) - signalled) / 1000000))
  local expected=$((128 + $(kill -l "$signal")))
  if [ "$code" -eq "$expected" ]; then echo "ok   $name: exit $code after $took ms"; else fail "$name: exit $code, expected $expected" "$WORK/$name.err"; fi
  # Stopped at once, not at the end of the work (under the sanitizers, on a busy machine).
  [ "$took" -le 5000 ] || fail "$name: the run ended $took ms after the signal" "$WORK/$name.err"
  local left
  left="$(find "$dir" -path "$dir/home" -prune -o -name '*.tmp' -print)"
  [ -z "$left" ] || fail "$name: temporary files left: $left"
  local output standing=0 unnamed=""
  while IFS= read -r output; do
    [ -n "$output" ] || continue
    standing=$((standing + 1))
    if [ "$task" = extract ] && [ -n "$capture" ]; then
      grep -qxF "Written before the stop: \"$output\"" "$WORK/$name.err" || unnamed="${unnamed:-$output}"
      continue
    fi
    case "$task" in anonymise | extract | merge) fail "$name: an output stands under its name: $output" ;; esac
    if command -v capinfos >/dev/null; then
      local count
      count="$(capinfos -M -c -T -r "$output" | cut -f2)"
      [ "$count" = "$frames" ] || fail "$name: $output holds $count of $frames frames"
    fi
  done < <(find "$dir" -path "$dir/home" -prune -o -name '*.pcapng' -print)
  # What was not written is said: the output of the file stopped, or how many an extraction left.
  if [ "$standing" -eq 0 ] || [ "$task" = extract ]; then
    grep -qx "The run was aborted" "$WORK/$name.err" || fail "$name: the stop is not said" "$WORK/$name.err"
    grep -q "^Task \"$task\".*Stopped before its end" "$WORK/$name.err" || fail "$name: what was not written is not said" "$WORK/$name.err"
  fi
  [ -z "$unnamed" ] || fail "$name: outputs that stand are not named, e.g. $unnamed"
  if [ "$task" = extract ] && [ -n "$capture" ]; then
    local named
    named="$(grep -c '^Written before the stop: ' "$WORK/$name.err" || true)"
    [ "$named" -eq "$standing" ] || fail "$name: $named outputs named, $standing stand" "$WORK/$name.err"
    local counted="$standing output files written"
    [ "$standing" -eq 0 ] && counted="no output file written"
    [ "$standing" -eq 1 ] && counted="1 output file written"
    grep -q "^Task \"extract\" aborted: Stopped before its end, .*$counted" \
      "$WORK/$name.err" || fail "$name: the task's line does not count what stands" "$WORK/$name.err"
  fi
}

for task in anonymise edit extract merge; do
  for signal in TERM INT; do stopped_run "$task" "$signal"; done
done
# Extractions into thousands of files: of a capture above the scan threshold (50 MB: its frames
# are not counted, so its progress stands still; every conversation lasts to its end, so its files
# are completed after its last frame), and of a scanned one whose conversations end one after
# another (files completed while it is read).
make_conversations "$WORK/unscanned.pcap" 3000 150 100 turns
stopped_run extract TERM "$WORK/unscanned.pcap" 50
make_conversations "$WORK/ending.pcap" 3000 20 100 one-after-another
stopped_run extract TERM "$WORK/ending.pcap" 200

# An input the readers refuse is a failed file named with the reader's reason, whatever the task;
# the file beside it completes.
UNREADABLE="$WORK/unreadable-in"
mkdir -p "$UNREADABLE"
make_pcap "$UNREADABLE/good.pcap" 20 100
make_pcap "$UNREADABLE/old.pcap" 1 100 1
run unreadable 1 "$UNREADABLE/good.pcap" "$UNREADABLE/old.pcap" \
  "$TASKS/edit.task" "$TASKS/anonymise.task" "$TASKS/extract.task" /autorun /exit
for task in edit anonymise extract; do
  expect_line unreadable "Task \"$task\": 1 of 2 files completed; \"$UNREADABLE/old.pcap\" failed: Error: Unsupported PCAP version."
done
if grep -q "(PCAPLoader\.\|(tTaskProcessor" "$WORK/unreadable.err"; then fail "unreadable: routine names on standard error" "$WORK/unreadable.err"; fi
# A merge that such an input ends writes nothing: the input is named with the reader's reason,
# a second one the readers refuse with its own, and the intact file beside them with why it is
# not merged.
make_pcap "$UNREADABLE/old2.pcap" 1 100 1
run unreadable-merge 1 "$UNREADABLE/good.pcap" "$UNREADABLE/old.pcap" "$UNREADABLE/old2.pcap" "$TASKS/merge.task" /autorun /exit
merge_line="$(grep '^Task "merge"' "$WORK/unreadable-merge.err" || true)"
for part in "Task \"merge\": 0 of 3 files completed; " \
  "\"$UNREADABLE/old.pcap\" failed: Error: Unsupported PCAP version. File: \"$UNREADABLE/old.pcap\"" \
  "\"$UNREADABLE/old2.pcap\" failed: Error: Unsupported PCAP version. File: \"$UNREADABLE/old2.pcap\"" \
  "\"$UNREADABLE/good.pcap\" failed: Error: not merged: \"$UNREADABLE/old" \
  "\" could not be read, output \"$UNREADABLE/MergedFile.pcapng\" not written"; do
  [[ "$merge_line" == *"$part"* ]] || fail "unreadable-merge: the task's line lacks: $part" "$WORK/unreadable-merge.err"
done
[ ! -e "$UNREADABLE/MergedFile.pcapng" ] || fail "unreadable-merge: an output was left"
rm "$UNREADABLE/old2.pcap"

# Captures and a folder without read permission, and links that lead to no file, in a folder
# added and named on the line: each is named with the system's reason; what the line names is a
# problem of the line (exit 1). Root reads past permission bits: as root, corvane runs through a
# wrapper without the capabilities that let it.
LOCKED="$WORK/locked-in"
mkdir -p "$LOCKED/folder/closed"
make_pcap "$LOCKED/folder/good.pcap" 20 100
make_pcap "$LOCKED/folder/locked.pcap" 20 100
make_pcap "$LOCKED/folder/closed/inner.pcap" 20 100
make_pcap "$LOCKED/named.pcap" 20 100
ln -sfn loop.pcap "$LOCKED/folder/loop.pcap"
ln -sfn missing.pcap "$LOCKED/folder/gone.pcap"
chmod 000 "$LOCKED/folder/locked.pcap" "$LOCKED/folder/closed" "$LOCKED/named.pcap"
CORVANE_PLAIN="$CORVANE"
if [ "$(id -u)" -eq 0 ] && command -v setpriv >/dev/null; then
  CORVANE="$WORK/corvane-without-reading-past"
  printf '#!/bin/sh\nexec setpriv --inh-caps=-dac_override,-dac_read_search --bounding-set=-dac_override,-dac_read_search "%s" "$@"\n' \
    "$CORVANE_PLAIN" >"$CORVANE"
  chmod +x "$CORVANE"
fi
if [ "$(id -u)" -ne 0 ] || [ "$CORVANE" != "$CORVANE_PLAIN" ]; then
  # locked.pcap is named too, after the folder that passed over it: it is still refused by name.
  run unreadable-files 1 "$LOCKED/folder" "$LOCKED/named.pcap" "$LOCKED/folder/locked.pcap" \
    "$LOCKED/folder/loop.pcap" "$TASKS/edit.task" /autorun /exit
  expect_line unreadable-files "Cannot read file \"$LOCKED/folder/locked.pcap\": Permission denied, ignoring"
  expect_line unreadable-files "Cannot read folder \"$LOCKED/folder/closed/\": Permission denied, ignoring"
  expect_line unreadable-files "Cannot follow link \"$LOCKED/folder/gone.pcap\": No such file or directory, ignoring"
  expect_line unreadable-files "Cannot follow link \"$LOCKED/folder/loop.pcap\": Too many levels of symbolic links, ignoring"
  expect_line unreadable-files "Error: the capture file \"$LOCKED/folder/loop.pcap\" named on the command line was not added: Too many levels of symbolic links"
  expect_line unreadable-files "Error: the capture file \"$LOCKED/named.pcap\" named on the command line was not added: Permission denied"
  expect_line unreadable-files "Error: the capture file \"$LOCKED/folder/locked.pcap\" named on the command line was not added: Permission denied"
  expect_line unreadable-files "Task \"edit\": 1 of 1 files completed"
else
  echo "skip unreadable-files: running as root without setpriv"
fi
CORVANE="$CORVANE_PLAIN"
chmod 755 "$LOCKED/folder/closed"
chmod 644 "$LOCKED/folder/locked.pcap" "$LOCKED/named.pcap"

# Outputs that exist are never "completed": the edit refuses its output, the extraction its
# conversation's file (one line for the file, not one per frame); both are named.
KEPT="$WORK/kept-in"
mkdir -p "$KEPT"
make_pcap "$KEPT/one.pcap" 30 100
run kept-first 0 "$KEPT/one.pcap" "$TASKS/edit.task" "$TASKS/extract.task" /autorun /exit
run kept-again 1 "$KEPT/one.pcap" "$TASKS/edit.task" "$TASKS/extract.task" /autorun /exit
expect_line kept-again "Task \"edit\": 0 of 1 files completed; \"$KEPT/one.pcap\" failed: Error: output file exists already: \"$KEPT/one_edited.pcapng\""
expect_line kept-again "Task \"extract\": 0 of 1 files completed; \"$KEPT/one.pcap\" had a frame error: Error: output file \"$KEPT/Extracted/"
# The question names the output and the reason first, then the input frame once.
questions="$(grep -c "^Error: output file \"$KEPT/Extracted/.*\" could not be created: File exists\. Frame 1 of \"$KEPT/one.pcap\"\$" "$WORK/kept-again.err" || true)"
[ "$questions" -eq 1 ] || fail "kept-again: $questions questions for one existing output" "$WORK/kept-again.err"

# The user's files beside a task's outputs whose names look like temporary files ("<output>.backup.tmp",
# "<output>.123456.tmp", SQLite's companions of such names) stay however old; what a killed run
# left there (the output's temporary file "<output>.vivuvidare-XXXXXX.tmp" and its journal) goes
# with the next run that writes the output.
BESIDE="$WORK/beside-in"
mkdir -p "$BESIDE"
make_pcap "$BESIDE/one.pcap" 20 100
beside_outputs=(one_edited.pcapng one_anon.pcapng MergedFile.pcapng)
users=()
ours=()
for output in "${beside_outputs[@]}"; do
  for suffix in .backup.tmp .123456.tmp .Ab3xZ9.tmp .backup.tmp-journal .123456.tmp-wal .Ab3xZ9.tmp-shm; do
    users+=("$output$suffix")
  done
  ours+=("$output.vivuvidare-Ab3xZ9.tmp" "$output.vivuvidare-Ab3xZ9.tmp-journal")
done
for name in "${users[@]}" "${ours[@]}"; do
  echo "$name" >"$BESIDE/$name"
  touch -d '2 days ago' "$BESIDE/$name"
done
run beside 0 "$BESIDE/one.pcap" "$TASKS/edit.task" "$TASKS/anonymise.task" "$TASKS/merge.task" /autorun /exit
for name in "${users[@]}"; do
  [ "$(cat "$BESIDE/$name" 2>/dev/null)" = "$name" ] || fail "beside: the user's file $name was removed or changed"
done
for name in "${ours[@]}"; do [ ! -e "$BESIDE/$name" ] || fail "beside: what a killed run left stays: $name"; done
for output in "${beside_outputs[@]}"; do [ -f "$BESIDE/$output" ] || fail "beside: $output was not written" "$WORK/beside.err"; done

# What a completed file's output lacks on purpose is a note on its task's line, and the run
# still ends with 0: the anonymisation's frames of a link type (BSD loopback) and of a layer
# (PPPoE) that no parser decodes; the edit's tags inside a tunnel, while the double tags over
# PPPoE go.
NOTES="$WORK/notes-in"
mkdir -p "$NOTES"
perl -e '
  my ($dir) = @ARGV;
  binmode STDOUT;
  sub ipv4 { my ($protocol, $body) = @_;
    pack("CCnnnCCnNN", 0x45, 0, 20 + length($body), 1, 0, 64, $protocol, 0, 0x0a000001, 0x0a000002) . $body }
  my $udp = ipv4(17, pack("nnnn", 40000, 40001, 8 + 12, 0) . ("u" x 12));
  my $macs = pack("H12H12", "020000000002", "020000000001");
  my $pppoe = pack("CCnnn", 0x11, 0, 0x1234, length($udp) + 2, 0x0021) . $udp;
  my $qinq = $macs . pack("nnnnn", 0x88a8, 10, 0x8100, 20, 0x8864) . $pppoe;
  my $tunnelled = $macs . pack("n", 0x0800) .
                  ipv4(47, pack("nn", 0, 0x6558) . $macs . pack("nnn", 0x8100, 30, 0x0800) . $udp);
  sub capture { my ($name, $link, $start, @frames) = @_;
    open(my $out, ">", "$dir/$name") or die; binmode $out;
    print $out pack("VvvVVVV", 0xa1b2c3d4, 2, 4, 0, 0, 262144, $link);
    my $i = 0;
    for my $frame (@frames) { print $out pack("VVVV", $start, 1000 * $i++, length($frame), length($frame)), $frame }
    close $out }
  capture("qinq.pcap", 1, 1700000000, $qinq, $qinq, $qinq, $qinq, $tunnelled);
  # Later: listed second.
  capture("loopback.pcap", 0, 1700000100, map { pack("V", 2) . $udp } 1 .. 5);' "$NOTES"
notes_tasks=("$TASKS/anonymise.task")
if command -v sqlite3 >/dev/null; then
  # The factory edit task with "Remove VLAN tags" ticked; its name is its file's: "vlan".
  cp "$FACTORY/edit.task" "$TASKS/vlan.task"
  sqlite3 "$TASKS/vlan.task" "UPDATE formCheckboxes SET checked = 1 WHERE elementid IN
    (SELECT id FROM formElements WHERE name IN ('CheckBoxRemoveVLANs', 'CheckBoxAddSHBComment'));"
  notes_tasks+=("$TASKS/vlan.task")
else
  echo "skip notes of the edit: no sqlite3 program (package sqlite3)"
fi
run notes 0 "$NOTES/qinq.pcap" "$NOTES/loopback.pcap" "${notes_tasks[@]}" /autorun /exit
expect_line notes "Task \"anonymise\": 2 of 2 files completed; \"$NOTES/qinq.pcap\" note: ether type 0x8864 not decoded: 4 frames written without payload; \"$NOTES/loopback.pcap\" note: link type 0 not decoded: 5 frames written without payload"
if [ "${#notes_tasks[@]}" -gt 1 ]; then
  expect_line notes "Task \"vlan\": 2 of 2 files completed; \"$NOTES/qinq.pcap\" note: 1 frame kept its VLAN tags: inside a tunnel"
  if command -v tshark >/dev/null; then
    protocols="$(protocols_of "$NOTES/qinq_edited.pcapng")"
    expected="$(printf '1 eth:ethertype:ip:gre:eth:ethertype:vlan:ethertype:ip:udp:data\n4 eth:ethertype:pppoes:ppp:ip:udp:data')"
    [ "$protocols" = "$expected" ] || fail "notes: the edited frames read as: $protocols"
  fi
fi

# Whatever link carries them, the frames an edit step left are notes, and the section comment
# lists them under "Exceptions:": tags in the mirror of ERSPAN type I stay inside their tunnel;
# MPLS shims on a PPP link and in a PPPoE session go (the PPP protocol then names IPv4, the
# session's length counts them no more), a pseudowire's inside a GRE tunnel stay (the MPLS step
# removes no tunnel around them); a Token Ring frame, which no parse of the edit decodes, is
# written as it was.
if command -v sqlite3 >/dev/null; then
  LINKS="$WORK/links-in"
  mkdir -p "$LINKS"
  perl -MCompress::Zlib -e '
    my ($dir) = @ARGV;
    binmode STDOUT;
    sub ipv4 { my ($protocol, $body) = @_;
      pack("CCnnnCCnNN", 0x45, 0, 20 + length($body), 1, 0, 64, $protocol, 0, 0x0a000001, 0x0a000002) . $body }
    my $udp = ipv4(17, pack("nnnn", 40000, 40001, 8 + 12, 0) . ("u" x 12));
    my $macs = pack("H12H12", "020000000002", "020000000001");
    my $mirror = $macs . pack("nnn", 0x8100, 30, 0x0800) . $udp;
    my $erspan = $macs . pack("n", 0x0800) . ipv4(47, pack("nn", 0, 0x88be) . $mirror);
    my $ppp = pack("CCnN", 0xff, 0x03, 0x0281, (16 << 12) | 0x100 | 64) . $udp;
    my $ring = pack("CC", 0x10, 0x40) . $macs . pack("H12n", "aaaa03000000", 0x0800) . $udp;
    my $pppoe = $macs . pack("nCCnnnN", 0x8864, 0x11, 0, 0x1234, 2 + 4 + length($udp), 0x0281, (16 << 12) | 0x100 | 64) . $udp;
    my $pseudowire = $macs . pack("n", 0x0800) . ipv4(47, pack("nnNN", 0, 0x8847, (16 << 12) | 0x100 | 64, 0) . $macs . pack("n", 0x0800) . $udp);
    sub capture { my ($name, $link, $start, @frames) = @_;
      open(my $out, ">", "$dir/$name") or die; binmode $out;
      print $out pack("VvvVVVV", 0xa1b2c3d4, 2, 4, 0, 0, 262144, $link);
      my $i = 0;
      for my $frame (@frames) { print $out pack("VVVV", $start, 1000 * $i++, length($frame), length($frame)), $frame }
      close $out }
    capture("erspan.pcap", 1, 1700000200, $erspan, $erspan);
    capture("ppp.pcap", 9, 1700000300, $ppp, $ppp, $ppp);
    capture("ring.pcap", 6, 1700000400, $ring);
    capture("pppoe.pcap", 1, 1700000500, $pppoe, $pseudowire);
    # FabricPath: the outer addresses, the ether type, the forwarding tag and the time to live,
    # the customer frame, and a frame check sequence over all of it (tshark takes the last four
    # bytes for one).
    my $fabric = $macs . pack("nn", 0x8903, 0x0041) . $mirror;
    $fabric .= pack("V", crc32($fabric));
    capture("fabricpath.pcap", 1, 1700000600, $fabric, $fabric, $fabric);
    # Juniper ATM1: a Juniper header with the extension flag and no extensions, then the packet.
    my $atm = pack("H12", "4d4743810000") . $udp;
    capture("atm.pcap", 137, 1700000700, $atm, $atm, $atm);
    # A PCAPng file whose section comment holds 65,500 bytes, of a frame and a tagged one in a
    # GRE tunnel.
    sub pad { my ($bytes) = @_; $bytes . ("\0" x ((4 - length($bytes) % 4) % 4)) }
    sub block { my ($type, $body) = @_; pack("VV", $type, 12 + length($body)) . $body . pack("V", 12 + length($body)) }
    my $tunnelled = $macs . pack("n", 0x0800) . ipv4(47, pack("nn", 0, 0x6558) . $mirror);
    open(my $out, ">", "$dir/commented.pcapng") or die; binmode $out;
    print $out block(0x0a0d0d0a, pack("VvvVV", 0x1a2b3c4d, 1, 0, 0xffffffff, 0xffffffff) .
                                 pack("vv", 1, 65500) . pad("c" x 65500) . pack("vv", 0, 0));
    print $out block(1, pack("vvV", 1, 0, 262144));
    my $micros = 1700000800 * 1000000;
    for my $frame ($macs . pack("n", 0x0800) . $udp, $tunnelled) {
      print $out block(6, pack("VVVVV", 0, $micros >> 32, $micros & 0xffffffff, length($frame), length($frame)) . pad($frame));
      $micros += 1;
    }
    close $out' "$LINKS"
  # The factory edit task with "Remove VLAN tags" and "Remove MPLS shims" ticked: "decapsulate".
  cp "$FACTORY/edit.task" "$TASKS/decapsulate.task"
  sqlite3 "$TASKS/decapsulate.task" "UPDATE formCheckboxes SET checked = 1 WHERE elementid IN
    (SELECT id FROM formElements WHERE name IN ('CheckBoxRemoveVLANs', 'CheckBoxRemoveMPLSShims', 'CheckBoxAddSHBComment'));"
  run edit-notes 0 "$LINKS/erspan.pcap" "$LINKS/ppp.pcap" "$LINKS/ring.pcap" "$LINKS/pppoe.pcap" "$TASKS/decapsulate.task" /autorun /exit
  expect_line edit-notes "Task \"decapsulate\": 4 of 4 files completed; \"$LINKS/erspan.pcap\" note: 2 frames kept their VLAN tags: inside a tunnel; \"$LINKS/ring.pcap\" note: link type 6 not decoded: 1 frame written as it was; \"$LINKS/pppoe.pcap\" note: 1 frame kept its MPLS shims: inside a tunnel"
  if command -v tshark >/dev/null; then
    protocols="$(protocols_of "$LINKS/ppp_edited.pcapng")"
    [ "$protocols" = "3 ppp:ip:udp:data" ] || fail "edit-notes: the PPP frames read as: $protocols"
    protocols="$(tshark -n -r "$LINKS/pppoe_edited.pcapng" -T fields -e frame.protocols 2>/dev/null | head -1)"
    [ "$protocols" = "eth:ethertype:pppoes:ppp:ip:udp:data" ] || fail "edit-notes: the PPPoE frame reads as: $protocols"
    protocols="$(protocols_of "$LINKS/erspan_edited.pcapng")"
    [ "$protocols" = "2 eth:ethertype:ip:gre:erspan:eth:ethertype:vlan:ethertype:ip:udp:data" ] ||
      fail "edit-notes: the ERSPAN frames read as: $protocols"
  fi
  expect_comment edit-notes "$LINKS/erspan_edited.pcapng" "Exceptions:" " - 2 frames kept their VLAN tags: inside a tunnel"
else
  echo "skip edit-notes: no sqlite3 program (package sqlite3)"
fi

# The edit's own lines in a section comment stay whole: an input whose comment holds 65,500 bytes
# gets the steps and the exceptions after its comment, cut before them. Tags behind a Cisco
# FabricPath header (ether type 0x8903, then the customer's frame) go, as tshark reads the output;
# the Juniper step alone names a Juniper link type it does not read (137, ATM1) as a note.
if command -v sqlite3 >/dev/null; then
  run edit-more 0 "$LINKS/fabricpath.pcap" "$LINKS/commented.pcapng" "$TASKS/vlan.task" /autorun /exit
  expect_line edit-more "Task \"vlan\": 2 of 2 files completed; \"$LINKS/commented.pcapng\" note: 1 frame kept its VLAN tags: inside a tunnel"
  if command -v tshark >/dev/null; then
    protocols="$(protocols_of "$LINKS/fabricpath_edited.pcapng" vlan.id)"
    [ "$protocols" = "$(printf '3 eth:cfp:eth:ethertype:ip:udp:data\t')" ] ||
      fail "edit-more: the FabricPath frames read as: $protocols"
  fi
  expect_comment edit-more "$LINKS/commented_edited.pcapng" "[Comment cut here: a section comment holds at most 65,535 bytes]" \
    " - Removing all VLAN headers" "Exceptions:" " - 1 frame kept its VLAN tags: inside a tunnel"
  # The factory edit task with "Remove Juniper header" alone ticked: "juniper".
  cp "$FACTORY/edit.task" "$TASKS/juniper.task"
  sqlite3 "$TASKS/juniper.task" "UPDATE formCheckboxes SET checked = 1 WHERE elementid IN
    (SELECT id FROM formElements WHERE name = 'CheckBoxRemoveJuniperHeader');"
  run juniper-note 0 "$LINKS/atm.pcap" "$TASKS/juniper.task" /autorun /exit
  expect_line juniper-note "Task \"juniper\": 1 of 1 files completed; \"$LINKS/atm.pcap\" note: link type 137 not decoded: 3 frames written as they were"
else
  echo "skip edit-more and juniper-note: no sqlite3 program (package sqlite3)"
fi

# Payloads kept ("truncate unknown payload" off, the rest factory): upper layers behind IPv6
# extension headers keep their right checksums right while the addresses around them are replaced
# (an MLDv2 report after a hop-by-hop header with a router alert, UDP after a routing header with
# a segment left, TCP after a home-address option); nothing is left for a note.
if command -v sqlite3 >/dev/null; then
  PAYLOADS="$WORK/payloads-in"
  mkdir -p "$PAYLOADS"
  perl -e '
    binmode STDOUT;
    sub sum16 { my ($d) = @_; $d .= "\0" if length($d) % 2; my $s = 0; $s += $_ for unpack("n*", $d);
      $s = ($s & 0xffff) + ($s >> 16) while $s > 0xffff; return $s }
    # The checksum over the pseudo header (source, destination, length, protocol) and the message.
    sub checksum { my ($source, $destination, $protocol, $message, $at) = @_;
      my $value = ~sum16($source . $destination . pack("NxxxC", length($message), $protocol) . $message) & 0xffff;
      $value = 0xffff if $value == 0 && $protocol == 17;
      substr($message, $at, 2) = pack("n", $value); return $message }
    my $source = pack("H32", "2a0014504001081c021122fffe334455");
    my $destination = pack("H32", "26064700470000000000000000006811");
    my $final = pack("H32", "2a020c7fd80000001000000000000007");
    my $routers = pack("H32", "ff020000000000000000000000000016");
    sub frame { my ($to, $next, $payload) = @_;
      return pack("H12H12n", "333300000016", "020000000001", 0x86dd) .
             pack("NnCC", 0x60000000, length($payload), $next, 1) . $source . $to . $payload }
    my $mld = checksum($source, $routers, 58,
      pack("CCnnn", 143, 0, 0, 0, 1) . pack("CCn", 4, 0, 0) . pack("H32", "ff0200000000000000000001ff000001"), 2);
    my $udp = checksum($source, $final, 17, pack("nnnn", 54321, 40001, 20, 0) . ("u" x 12), 6);
    my $tcp = checksum($final, $destination, 6, pack("nnNNCCnnn", 49153, 80, 1, 0, 0x50, 0x18, 8192, 0, 0) . ("g" x 10), 16);
    my @frames = (frame($routers, 0, pack("CCnnn", 58, 0, 0x0502, 0, 0x0100) . $mld),
                  frame($destination, 43, pack("CCCCN", 17, 2, 0, 1, 0) . $final . $udp),
                  frame($destination, 60, pack("CCCCnCC", 6, 2, 1, 2, 0, 0xc9, 16) . $final . $tcp));
    print pack("VvvVVVV", 0xa1b2c3d4, 2, 4, 0, 0, 262144, 1);
    my $i = 0;
    for my $frame (@frames) { print pack("VVVV", 1700000200, 1000 * $i++, length($frame), length($frame)), $frame }' \
    >"$PAYLOADS/ext.pcap"
  cp "$FACTORY/anonymize.task" "$TASKS/payloads.task"
  sqlite3 "$TASKS/payloads.task" "UPDATE formCheckboxes SET checked = 0 WHERE elementid IN
    (SELECT id FROM formElements WHERE name = 'CheckboxGeneralActionPacketTruncateUnknownPayload');"
  run payloads-kept 0 "$PAYLOADS/ext.pcap" "$TASKS/payloads.task" /autorun /exit
  expect_line payloads-kept "Task \"payloads\": 1 of 1 files completed"
  if grep -q "note:" "$WORK/payloads-kept.err"; then fail "payloads-kept: a note was given" "$WORK/payloads-kept.err"; fi
  if command -v tshark >/dev/null; then
    verdicts="$(tshark -n -r "$PAYLOADS/ext_anon.pcapng" -o tcp.check_checksum:TRUE -o udp.check_checksum:TRUE \
      -T fields -e tcp.checksum.status -e udp.checksum.status -e icmpv6.checksum.status 2>/dev/null | tr -d '\t')"
    [ "$verdicts" = "$(printf '1\n1\n1')" ] || fail "payloads-kept: tshark finds the checksums (right 1, wrong 0): $verdicts"
    sources="$(tshark -n -r "$PAYLOADS/ext_anon.pcapng" -T fields -e ipv6.src 2>/dev/null | sort -u)"
    [ "$sources" != "2a00:1450:4001:81c:211:22ff:fe33:4455" ] || fail "payloads-kept: the source address was not replaced"
  fi
else
  echo "skip payloads-kept: no sqlite3 program (package sqlite3)"
fi

# Real captures of the corpus ($CORPUS_DIR, else the shared corpus beside the tree), chosen by what
# tshark read in them (expected/<capture>.protos), anonymised as a user runs the task, with tshark:
# - Juniper frames (link type 178) lose their Juniper header: each anonymised frame reads as what
#   tshark read behind that header (Ethernet, raw IP), from the capture and from a PCAPng copy of
#   it, with the factory task and with payloads kept, and tshark says nothing about the output;
# - an ICMP message quoted whole by an ICMP error (ICMPv6 in ICMPv6, ICMPv4 in ICMPv4) keeps the
#   verdict of its checksum, computed here over the quote (its own pseudo header for ICMPv6),
#   while its addresses are replaced and an ICMPv6 echo's data removed.
CORPUS="${CORPUS_DIR:-$ROOT/../shared/corpus}"
if [ -d "$CORPUS/expected" ] && command -v tshark >/dev/null && command -v editcap >/dev/null; then
  # corpus_with PATTERN: the captures of the corpus in one of whose frames tshark read a protocol
  # chain that matches the extended regular expression PATTERN.
  corpus_with() {
    grep -rlE --include='*.protos' -e "$1" "$CORPUS/expected" | sed "s|^$CORPUS/expected/||; s|\.protos\$||" | sort |
      while read -r name; do [ -f "$CORPUS/$name" ] && echo "$CORPUS/$name"; done
  }
  # Juniper captures, each as it is and as a PCAPng copy, in folders of their own (the outputs
  # of both would take one name).
  JUNIPER="$WORK/juniper-in"
  mkdir -p "$JUNIPER/as-captured" "$JUNIPER/pcapng"
  juniper_inputs=()
  while read -r capture; do
    [ -n "$capture" ] || continue
    base="$(basename "$capture")"
    base="${base%.*}"
    cp "$capture" "$JUNIPER/as-captured/$base.${capture##*.}"
    editcap -F pcapng "$capture" "$JUNIPER/pcapng/$base.pcapng" 2>/dev/null
    juniper_inputs+=("$JUNIPER/as-captured/$base.${capture##*.}" "$JUNIPER/pcapng/$base.pcapng")
  done < <(corpus_with '^juniper:')
  if [ "${#juniper_inputs[@]}" -gt 0 ]; then
    juniper_tasks=("$TASKS/anonymise.task")
    [ -f "$TASKS/payloads.task" ] && juniper_tasks+=("$TASKS/payloads.task")
    for task in "${juniper_tasks[@]}"; do
      name="$(basename "$task" .task)"
      run "juniper-$name" 0 "${juniper_inputs[@]}" "$task" /autorun /exit
      expect_line "juniper-$name" "Task \"$name\": ${#juniper_inputs[@]} of ${#juniper_inputs[@]} files completed"
      for input in "${juniper_inputs[@]}"; do
        output="${input%.*}_anon.pcapng"
        [ -f "$output" ] || { fail "juniper-$name: $output was not written" "$WORK/juniper-$name.err"; continue; }
        said="$(tshark -n -r "$output" 2>&1 >/dev/null | grep -v 'Running as user' || true)"
        [ -z "$said" ] || fail "juniper-$name: tshark about $output: $said"
        # What tshark read behind the Juniper header of each input frame, and what starts the
        # anonymised frame.
        behind="$(tshark -n -r "$input" -T fields -e frame.protocols 2>/dev/null | sed 's/^juniper://; s/:.*//')"
        first="$(tshark -n -r "$output" -T fields -e frame.protocols 2>/dev/null | sed 's/:.*//')"
        [ "$behind" = "$first" ] ||
          fail "juniper-$name: $(basename "$output") reads as [$(echo $first)], its input held [$(echo $behind)] behind the Juniper header"
        rm -f "$output"
      done
    done
  else
    echo "skip juniper: no Juniper capture in $CORPUS"
  fi

  # quoted_verdicts FILE: one line per frame that holds an ICMP error quoting a whole ICMP message
  # (Ethernet or raw IP): the frame's number and 1 where the quoted checksum is right, 0 where not.
  quoted_verdicts() {
    editcap -F pcap "$1" "$WORK/quoted.pcap" 2>/dev/null
    perl -e '
      binmode STDIN;
      local $/; my $file = <STDIN>;
      my ($magic) = unpack("V", $file);
      my $le = $magic == 0xa1b2c3d4 || $magic == 0xa1b23c4d;
      my $u32 = $le ? "V" : "N";
      my $link = unpack($u32, substr($file, 20, 4));
      sub sum16 { my ($d) = @_; $d .= "\0" if length($d) % 2; my $s = 0; $s += $_ for unpack("n*", $d);
        $s = ($s & 0xffff) + ($s >> 16) while $s > 0xffff; return $s }
      my ($at, $number) = (24, 0);
      while ($at + 16 <= length($file)) {
        my $size = unpack($u32, substr($file, $at + 8, 4));
        my $frame = substr($file, $at + 16, $size);
        $at += 16 + $size; $number++;
        my $ip = 0;
        if ($link == 1) {
          $ip = 14; my $type = unpack("n", substr($frame, 12, 2));
          while ($type == 0x8100 || $type == 0x88a8) { $type = unpack("n", substr($frame, $ip + 2, 2)); $ip += 4 }
          next unless $type == 0x0800 || $type == 0x86dd;
        } elsif ($link != 101 && $link != 228 && $link != 229) { next }
        next if length($frame) < $ip + 48;
        my $v6 = (ord(substr($frame, $ip, 1)) >> 4) == 6;
        my ($icmp, $protocol) = $v6 ? ($ip + 40, ord(substr($frame, $ip + 6, 1)))
                                    : ($ip + 4 * (ord(substr($frame, $ip, 1)) & 15), ord(substr($frame, $ip + 9, 1)));
        next unless $protocol == ($v6 ? 58 : 1);
        my $error = ord(substr($frame, $icmp, 1));
        next unless $v6 ? $error < 128 : ($error == 3 || $error == 4 || $error == 5 || $error == 11 || $error == 12);
        my $quote = $icmp + 8;
        next if length($frame) < $quote + 28;
        my ($message, $length, $pseudo);
        if ($v6) {
          next unless ord(substr($frame, $quote + 6, 1)) == 58;
          $length = unpack("n", substr($frame, $quote + 4, 2));
          $message = $quote + 40;
          $pseudo = substr($frame, $quote + 8, 32) . pack("NxxxC", $length, 58);
        } else {
          next unless ord(substr($frame, $quote + 9, 1)) == 1;
          my $header = 4 * (ord(substr($frame, $quote, 1)) & 15);
          $length = unpack("n", substr($frame, $quote + 2, 2)) - $header;
          $message = $quote + $header;
          $pseudo = "";
        }
        next if $length < 8 || length($frame) < $message + $length;  # cut short: not whole
        my $right = sum16($pseudo . substr($frame, $message, $length)) == 0xffff ? 1 : 0;
        print "$number $right\n";
      }' <"$WORK/quoted.pcap"
  }
  QUOTED="$WORK/quoted-in"
  mkdir -p "$QUOTED"
  quoted_inputs=()
  while read -r capture; do
    [ -n "$capture" ] || continue
    cp "$capture" "$QUOTED/$(basename "$capture")"
    quoted_inputs+=("$QUOTED/$(basename "$capture")")
  done < <(corpus_with 'icmpv6:ipv6:icmpv6|:icmp:ip:icmp')
  checked=0
  if [ "${#quoted_inputs[@]}" -gt 0 ]; then
    run quoted 0 "${quoted_inputs[@]}" "$TASKS/anonymise.task" /autorun /exit
    for input in "${quoted_inputs[@]}"; do
      output="${input%.*}_anon.pcapng"
      [ -f "$output" ] || { fail "quoted: $output was not written" "$WORK/quoted.err"; continue; }
      before="$(quoted_verdicts "$input")"
      after="$(quoted_verdicts "$output")"
      [ "$before" = "$after" ] ||
        fail "quoted: $(basename "$input"): the quoted checksums (frame, right 1 or wrong 0) were [$(echo $before)], are [$(echo $after)]"
      [ -z "$before" ] || checked=$((checked + $(echo "$before" | wc -l)))
    done
  fi
  [ "$checked" -gt 0 ] || echo "skip quoted: no ICMP error quoting a whole ICMP message in $CORPUS"
else
  echo "skip juniper and quoted: no corpus at $CORPUS, or no tshark and editcap"
fi

# Damage that cost frames (a capture cut in its last record, a PCAPng file whose second section
# is of a version no reader knows): each file ended with a warning, in every task. Its task line
# does not count it as completed (exit 1), and the log line that ends it says the same, never
# "Completed processing file ... with 0 errors".
WARNED="$WORK/warned-in"
mkdir -p "$WARNED"
make_pcap "$WARNED/whole.pcap" 30 100
head -c -20 "$WARNED/whole.pcap" >"$WARNED/cut.pcap"
rm "$WARNED/whole.pcap"
perl -e '
  binmode STDOUT;
  sub block { my ($type, $body) = @_; $body .= "\0" x ((4 - length($body) % 4) % 4);
    return pack("VV", $type, 12 + length($body)) . $body . pack("V", 12 + length($body)) }
  my $udp = pack("CCnnnCCnNN", 0x45, 0, 40, 1, 0, 64, 17, 0, 0x0a000001, 0x0a000002) . pack("nnnn", 40000, 40001, 20, 0) . ("x" x 12);
  my $frame = pack("H12H12n", "020000000002", "020000000001", 0x0800) . $udp;
  for my $major (1, 2) {
    my $time = (1700000000 + 100 * $major) * 1000000;
    print block(0x0A0D0D0A, pack("VvvVV", 0x1A2B3C4D, $major, 0, 0xffffffff, 0xffffffff)),
          block(1, pack("vvV", 1, 0, 65535)),
          block(6, pack("VVVVV", 0, int($time / 4294967296), $time % 4294967296, length($frame), length($frame)) . $frame);
  }' >"$WARNED/newer.pcapng"
run warned 1 /smartdebug "$WORK/warned/run.sil" "$WARNED/cut.pcap" "$WARNED/newer.pcapng" \
  "$TASKS/edit.task" "$TASKS/anonymise.task" "$TASKS/extract.task" "$TASKS/merge.task" /autorun /exit
for task in edit anonymise extract merge; do
  for file in cut.pcap newer.pcapng; do
    task_line="$(grep "^Task \"$task\"" "$WORK/warned.err" || true)"
    [[ "$task_line" == *"\"$WARNED/$file\" ended with a warning: Error: \"$WARNED/$file\": "* ]] ||
      fail "warned: the line of task $task does not say that $file ended with a warning" "$WORK/warned.err"
  done
done
for file in cut.pcap newer.pcapng; do
  ended="$(grep -cF "Ended processing file \"$WARNED/$file\" with a warning: Error: \"$WARNED/$file\": " "$WORK/warned/run.sil" || true)"
  [ "$ended" -eq 4 ] || fail "warned: $ended of 4 tasks end $file with a warning on the log" "$WORK/warned/run.sil"
  if grep -qF "Completed processing file \"$WARNED/$file\"" "$WORK/warned/run.sil"; then
    fail "warned: the log calls $file completed" "$WORK/warned/run.sil"
  fi
done

# An input that gives no frame for its damage (cut inside its first record) leaves no output and
# is a failed file, named with what the reader found.
CUT="$WORK/cut-in"
mkdir -p "$CUT"
make_pcap "$CUT/whole.pcap" 3 100
head -c 34 "$CUT/whole.pcap" >"$CUT/cut.pcap"
rm "$CUT/whole.pcap"
run cut-first-record 1 "$CUT/cut.pcap" "$TASKS/edit.task" "$TASKS/anonymise.task" /autorun /exit
for task in edit anonymise; do
  expect_line cut-first-record "Task \"$task\": 0 of 1 files completed; \"$CUT/cut.pcap\" failed: Error: \"$CUT/cut.pcap\": frame 1 at offset 24: truncated: record header of 16 bytes, 10 bytes left in the file; reading stopped here; no frame could be read, nothing written"
done
left="$(find "$CUT" -name '*.pcapng')"
[ -z "$left" ] || fail "cut-first-record: an output was left: $left"

# sondrel killed while it saves a database leaves its one temporary file, which the next scan
# removes; a temporary file of the same database that another run holds (its lock, taken here by
# perl's flock as a run at work takes it) stays, however old its time looks.
SONDREL="$(dirname "$CORVANE")/sondrel"
if [ ! -x "$SONDREL" ]; then
  echo "skip sondrel: no sondrel beside $CORVANE"
elif ! command -v flock >/dev/null; then
  echo "skip sondrel: no flock program (package util-linux) to see the lock taken"
else
  SCANNED="$WORK/sondrel-in"
  mkdir -p "$SCANNED"
  make_pcap "$SCANNED/big.pcap" 2000 100
  code=0
  (cd "$SCANNED" && VVD_TEST_STOP_PROBE=database-bytes:1:kill "$SONDREL" scan big.pcap >"$WORK/sondrel-killed.out" 2>"$WORK/sondrel-killed.err") ||
    code=$?
  if [ "$code" -eq 137 ]; then echo "ok   sondrel-killed: exit $code"; else fail "sondrel-killed: exit $code, expected 137" "$WORK/sondrel-killed.err"; fi
  nested="$(find "$SCANNED" -name '*.tmp.*.tmp*')"
  [ -z "$nested" ] || fail "sondrel-killed: a temporary file of a temporary file was left: $nested"
  killed_left=("$SCANNED"/big.db.vivuvidare-*.tmp)
  [ "${#killed_left[@]}" -eq 1 ] && [ -f "${killed_left[0]}" ] ||
    fail "sondrel-killed: not one temporary database left: $(ls "$SCANNED")"
  [ ! -e "$SCANNED/big.db" ] || fail "sondrel-killed: the database stands under its name"
  held="$SCANNED/big.db.vivuvidare-Ru9n1n.tmp"
  echo "SQLite format 3, being written" >"$held"
  touch -d '2 days ago' "$held"
  # One process holds it (flock(2), as the programs lock their temporary files), ended by its id.
  perl -e 'use Fcntl ":flock"; open(my $f, "<", $ARGV[0]) or die; flock($f, LOCK_EX) or die; sleep 600' "$held" &
  holder=$!
  # The lock is taken once flock runs its command.
  for _ in $(seq 1 200); do
    if ! flock -n "$held" true; then break; fi
    sleep 0.02
  done
  code=0
  (cd "$SCANNED" && "$SONDREL" scan big.pcap >"$WORK/sondrel-next.out" 2>"$WORK/sondrel-next.err") || code=$?
  if [ "$code" -eq 0 ]; then echo "ok   sondrel-next: exit $code"; else fail "sondrel-next: exit $code, expected 0" "$WORK/sondrel-next.err"; fi
  [ -f "$SCANNED/big.db" ] || fail "sondrel-next: no database written"
  [ ! -e "${killed_left[0]}" ] || fail "sondrel-next: the killed run's temporary database stays: ${killed_left[0]}"
  [ "$(cat "$held" 2>/dev/null)" = "SQLite format 3, being written" ] ||
    fail "sondrel-next: the temporary database another run holds was removed or changed"
  kill "$holder" 2>/dev/null || true
  wait "$holder" 2>/dev/null || true
  code=0
  (cd "$SCANNED" && "$SONDREL" scan big.pcap >"$WORK/sondrel-after.out" 2>"$WORK/sondrel-after.err") || code=$?
  [ "$code" -eq 0 ] || fail "sondrel-after: exit $code, expected 0" "$WORK/sondrel-after.err"
  [ ! -e "$held" ] || fail "sondrel-after: the temporary database let go of stays"
  left="$(find "$SCANNED" -name '*.tmp*')"
  [ -z "$left" ] || fail "sondrel-after: temporary files left: $left"
fi

[ "$failures" -eq 0 ]
