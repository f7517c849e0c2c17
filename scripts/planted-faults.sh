#!/usr/bin/env bash
# scripts/planted-faults.sh [--build DIR] [--jobs N] [--baseline] [--list] [--remove] [FAULT...]
#
# Plants small wrong changes into the code, one at a time, and checks that the corpus test that
# guards each one fails and names what the fault harmed. Run it before stopping work on the
# decoders, the readers, the sanitiser, the edit or their corpus tests; it is not part of CI (it
# builds and runs the long corpus tests once a fault).
#
# Each fault is a patch in scripts/planted-faults/ (the table below: patch, the build target and
# the ctest tests that guard it, and a pattern the failing test's output must hold: what the
# fault harmed, such as the capture and frame or the conversation). For each fault the script
#   applies the patch (git apply) to a worktree of its own, builds the guarding test program,
#   runs its tests with ctest on the corpus (CORPUS_DIR, default ../shared/corpus beside this
#   tree, or beside the main tree of which this tree is a worktree), then undoes the patch;
# and prints a table: fault, guarding test, caught, what it named (the first lines), time.
# A fault is caught when its tests fail and their output holds the pattern. The exit code is 0
# when every fault chosen was caught, 1 when one was not, 2 when the script could not judge one
# (a patch that no longer applies, a build that fails: mend the patch, the fault is not caught
# by that).
#
# The faults are planted into a git worktree of their own in the build folder (detached at the
# tree's HEAD, with the tree's uncommitted changes of tracked files applied; files git does not
# track are not there), never into this tree: this tree is left as it was, whatever happens.
# The build folder (--build, default build/planted-faults) holds that worktree (source/) with its
# sanitizer build (source/build/asan, kept between runs, so that a later run builds only what
# changed, and served by the compiler cache) and the test logs (logs/); it carries the mark file
# .vivuvidare-planted-faults, and a folder without it is never used. --remove removes the
# worktree and the build folder and ends.
#
#   --jobs N      build and ctest jobs (default 4: the corpus tests are heavy)
#   --baseline    runs each guarding test once without a fault first; a test that fails then
#                 makes its faults "not judged"
#   --list        prints the faults and ends
#   FAULT...      the faults to plant, by number or name (default: all)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
PATCHES="$ROOT/scripts/planted-faults"
MARK=".vivuvidare-planted-faults"

# The faults: number, name, patch, the build target and the ctest tests (a regular expression)
# that guard it, a pattern (grep -E) of the failing output that names what the fault harmed, and
# what the fault does.
NUMBERS=() NAMES=() PATCH=() TARGET=() TESTS=() PATTERN=() WHAT=()
fault() {
  NUMBERS+=("$1") NAMES+=("$2") PATCH+=("$3") TARGET+=("$4") TESTS+=("$5") PATTERN+=("$6") WHAT+=("$7")
}
fault 1 udp-refuses-port-53 udp-refuses-port-53.patch test_desktop_summary_corpus_test '^desktop/SummaryCorpus\.' \
  'a difference without a named reason: .*:53([^0-9]|$)' \
  "UDP refuses sound headers on port 53: DNS conversations vanish from the summary's lists"
fault 2 ipv4-misreads-udp ipv4-misreads-udp-protocol.patch test_desktop_summary_corpus_test '^desktop/SummaryCorpus\.' \
  'a difference without a named reason: .*ip\.proto 17' \
  "IPv4 reads UDP's protocol number as one no parser reads: UDP conversations vanish from the summary's lists"
fault 3 pcap-drops-records pcap-reader-drops-every-50th-record.patch test_loader_pcap_corpus_test '^loader/PcapCorpus\.' \
  'first difference at frame 50:' \
  "the PCAP reader drops every 50th record"
fault 4 sanitiser-udp-ipv6 sanitiser-leaves-udp-over-ipv6-checksum.patch test_anonymization_sanitize_corpus_test \
  '/SanitizeCorpus\.' 'frame [0-9]+.*udp\.checksum\.status' \
  "the sanitiser keeps the old UDP checksum over IPv6 where it replaced addresses and ports"
fault 5 vlan-keeps-a-tag vlan-removal-keeps-a-tag.patch test_tasks_edit_vlan_corpus_test '^tasks/EditVLANCorpus\.' \
  'frame [0-9]+: tshark still reads a VLAN tag outside a tunnel' \
  "the edit's VLAN removal keeps the last tag of plain tagged IP frames"

usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; }

BUILD="$ROOT/build/planted-faults"
JOBS=4
BASELINE=0
LIST=0
REMOVE=0
CHOSEN=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) BUILD="$2"; shift 2 ;;
    --jobs) JOBS="$2"; shift 2 ;;
    --baseline) BASELINE=1; shift ;;
    --list) LIST=1; shift ;;
    --remove) REMOVE=1; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "unknown option $1" >&2; usage >&2; exit 2 ;;
    *) CHOSEN+=("$1"); shift ;;
  esac
done
BUILD="$(mkdir -p "$(dirname "$BUILD")" && cd "$(dirname "$BUILD")" && pwd)/$(basename "$BUILD")"
SOURCE="$BUILD/source"
# The build lies where a tree's own sanitizer build lies (build/asan below the tree), so that the
# compiler cache, which takes paths relative to the tree, serves it what the other trees built.
BINARY="$SOURCE/build/asan"
LOGS="$BUILD/logs"

if [ "$LIST" -eq 1 ]; then
  for i in "${!NUMBERS[@]}"; do
    printf '%s  %-20s %-26s %s\n' "${NUMBERS[$i]}" "${NAMES[$i]}" "${TESTS[$i]}" "${WHAT[$i]}"
  done
  exit 0
fi

# The build folder is ours only when it carries the mark (or does not exist yet).
if [ -e "$BUILD" ] && [ ! -e "$BUILD/$MARK" ]; then
  echo "$BUILD exists and is no folder of this script (no $MARK in it): not used" >&2
  exit 2
fi
if [ "$REMOVE" -eq 1 ]; then
  if [ -e "$BUILD" ]; then
    git -C "$ROOT" worktree remove --force "$SOURCE" 2>/dev/null || true
    rm -rf "$BUILD"
    git -C "$ROOT" worktree prune
  fi
  echo "removed $BUILD"
  exit 0
fi

SELECTED=()  # indexes into the table
for i in "${!NUMBERS[@]}"; do
  if [ ${#CHOSEN[@]} -eq 0 ]; then SELECTED+=("$i"); continue; fi
  for wanted in "${CHOSEN[@]}"; do
    if [ "$wanted" = "${NUMBERS[$i]}" ] || [ "$wanted" = "${NAMES[$i]}" ]; then SELECTED+=("$i"); fi
  done
done
if [ ${#SELECTED[@]} -eq 0 ]; then
  echo "no fault matches: ${CHOSEN[*]} (--list names them)" >&2
  exit 2
fi

# The corpus beside this tree, or beside the main tree of which this one is a worktree.
if [ -z "${CORPUS_DIR:-}" ]; then
  CORPUS_DIR="$(cd "$ROOT/.." && pwd)/shared/corpus"
  main="$(dirname "$(git -C "$ROOT" rev-parse --path-format=absolute --git-common-dir)")"
  [ -d "$CORPUS_DIR" ] || CORPUS_DIR="$(cd "$main/.." && pwd)/shared/corpus"
fi
export CORPUS_DIR
[ -d "$CORPUS_DIR" ] || { echo "no corpus at $CORPUS_DIR (CORPUS_DIR)" >&2; exit 2; }
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export CCACHE_BASEDIR="$SOURCE"
export CCACHE_NOHASHDIR=1
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# The worktree: made once, then brought to this tree's HEAD and its uncommitted changes at
# every run (a run killed with a fault in it leaves nothing that survives this).
mkdir -p "$BUILD" "$LOGS"
touch "$BUILD/$MARK"
exec 9>"$BUILD/$MARK"
flock -n 9 || { echo "another run of this script uses $BUILD" >&2; exit 2; }
HEAD="$(git -C "$ROOT" rev-parse HEAD)"
# Only a worktree whose top is the folder itself: a folder below this tree would otherwise answer
# for this tree.
if [ "$(git -C "$SOURCE" rev-parse --show-toplevel 2>/dev/null)" != "$SOURCE" ]; then
  rm -rf "$SOURCE"
  git -C "$ROOT" worktree prune
  git -C "$ROOT" worktree add --detach --quiet "$SOURCE" "$HEAD"
fi
git -C "$SOURCE" checkout --quiet --force --detach "$HEAD"
git -C "$SOURCE" clean -fdq
LOCAL_CHANGES="$LOGS/local-changes.diff"
git -C "$ROOT" diff HEAD --binary >"$LOCAL_CHANGES"
if [ -s "$LOCAL_CHANGES" ]; then
  git -C "$SOURCE" apply --whitespace=nowarn "$LOCAL_CHANGES"
  echo "planting into HEAD ${HEAD:0:12} with this tree's uncommitted changes"
fi
untracked="$(git -C "$ROOT" ls-files --others --exclude-standard -- src tests scripts CMakeLists.txt cmake | head -5)"
[ -n "$untracked" ] && echo "note: files git does not track are not in the planted tree, such as: $(echo $untracked)"

# Undoes the fault in place, whatever ends the script.
PLANTED=""
undo() {
  if [ -n "$PLANTED" ]; then
    git -C "$SOURCE" apply -R "$PATCHES/$PLANTED" 2>/dev/null ||
      echo "could not undo $PLANTED in $SOURCE; the next run resets it" >&2
    PLANTED=""
  fi
}
trap undo EXIT
trap 'undo; trap - INT; kill -INT $$' INT
trap 'undo; trap - TERM; kill -TERM $$' TERM

if [ ! -f "$BINARY/CMakeCache.txt" ]; then
  cmake -S "$SOURCE" -B "$BINARY" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" -DVVD_SANITIZE=ON -DVVD_BUILD_TESTS=ON -DVVD_BUILD_BENCH=ON >"$LOGS/configure.log" 2>&1 ||
    { echo "configuring $BINARY failed: $LOGS/configure.log" >&2; exit 2; }
fi

# Builds the target and runs the tests; the ctest output goes to the log. Returns ctest's code,
# or 125 when the build failed.
build_and_test() {
  local target="$1" tests="$2" log="$3"
  if ! cmake --build "$BINARY" -j "$JOBS" --target "$target" >"$log.build" 2>&1; then
    return 125
  fi
  local code=0
  ctest --test-dir "$BINARY" -R "$tests" -j "$JOBS" --output-on-failure --timeout 7200 >"$log" 2>&1 || code=$?
  if ! grep -q "tests passed\|tests failed" "$log"; then code=124; fi
  return $code
}

declare -A BASE  # ctest regex -> "passed" / "failed"
if [ "$BASELINE" -eq 1 ]; then
  for i in "${SELECTED[@]}"; do
    target="${TARGET[$i]}"; tests="${TESTS[$i]}"
    [ -n "${BASE[$tests]:-}" ] && continue
    echo "baseline: $tests"
    code=0
    build_and_test "$target" "$tests" "$LOGS/baseline-$target.log" || code=$?
    BASE[$tests]=$([ $code -eq 0 ] && echo passed || echo failed)
    [ $code -eq 0 ] || echo "  fails without a fault: $LOGS/baseline-$target.log"
  done
fi

ROW_FAULT=() ROW_TESTS=() ROW_CAUGHT=() ROW_NAMED=() ROW_TIME=()
worst=0
for i in "${SELECTED[@]}"; do
  number="${NUMBERS[$i]}"; name="${NAMES[$i]}"; patch="${PATCH[$i]}"
  target="${TARGET[$i]}"; tests="${TESTS[$i]}"; pattern="${PATTERN[$i]}"
  log="$LOGS/$number-$name.log"
  started=$(date +%s)
  echo "fault $number ($name): ${WHAT[$i]}"
  caught="no"; named=""
  if [ "${BASE[$tests]:-}" = "failed" ]; then
    caught="not judged"; named="the test fails without the fault"
    worst=2
  elif ! git -C "$SOURCE" apply --check "$PATCHES/$patch" 2>"$log.patch"; then
    caught="not judged"; named="the patch no longer applies: $(head -1 "$log.patch")"
    worst=2
  else
    git -C "$SOURCE" apply "$PATCHES/$patch"
    PLANTED="$patch"
    code=0
    build_and_test "$target" "$tests" "$log" || code=$?
    undo
    if [ $code -eq 125 ]; then
      caught="not judged"; named="the build with the fault failed: $log.build"
      worst=2
    elif [ $code -eq 124 ]; then
      caught="not judged"; named="ctest ran no test: $log"
      worst=2
    elif [ $code -eq 0 ]; then
      named="the tests passed"
      [ $worst -lt 1 ] && worst=1
    elif grep -Eq -- "$pattern" "$log"; then
      caught="yes"
      named="$(grep -E -m 3 -- "$pattern" "$log" | cut -c1-240)"
    else
      named="the tests failed without naming it (/$pattern/ not in $log)"
      [ $worst -lt 1 ] && worst=1
    fi
  fi
  seconds=$(( $(date +%s) - started ))
  ROW_FAULT+=("$number $name") ROW_TESTS+=("$tests") ROW_CAUGHT+=("$caught") ROW_NAMED+=("$named")
  ROW_TIME+=("${seconds} s")
  echo "  caught: $caught (${seconds} s)"
done

echo
printf '%-26s %-28s %-11s %-7s %s\n' "fault" "guarding tests" "caught" "time" "what it named (first lines)"
for r in "${!ROW_FAULT[@]}"; do
  first=1
  while IFS= read -r line; do
    if [ $first -eq 1 ]; then
      printf '%-26s %-28s %-11s %-7s %s\n' "${ROW_FAULT[$r]}" "${ROW_TESTS[$r]}" "${ROW_CAUGHT[$r]}" "${ROW_TIME[$r]}" "$line"
      first=0
    else
      printf '%-26s %-28s %-11s %-7s %s\n' "" "" "" "" "$line"
    fi
  done <<<"${ROW_NAMED[$r]}"
done
echo "logs: $LOGS"
exit $worst
