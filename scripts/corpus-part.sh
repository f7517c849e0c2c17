#!/usr/bin/env bash
# scripts/corpus-part.sh OUT_DIR PART [BUILD_DIR [CTEST_ARGS...]]
#
# Makes OUT_DIR a capture corpus of its own out of a part of the corpus (CORPUS, default
# ../shared/corpus beside this tree), so that the corpus tests can be run on captures other than
# the whole corpus, as they must pass on any captures:
#   PART = a folder or a file of the corpus, relative to its root (formats/gopacket): the captures
#          below it;
#   PART = K/N (1 <= K <= N): the K-th of N parts of every capture of the corpus, the captures
#          shuffled by CORPUS_PART_SEED (default 1) first; the N parts of one seed together are
#          the whole corpus, each capture in one of them;
#   PART = none: no capture of the corpus (with CORPUS_ADD).
# Each chosen capture is copied to the same path below OUT_DIR with what the independent reader
# saw of it (expected/<path>.frames, .protos and .err where they exist), the layout the tests read
# (CorpusRoot() / "expected" / (relative + ".frames")). Copies, not links: the tests take paths
# relative to the root, and a link would lead them back into the whole corpus.
# CORPUS_ADD=FOLDER adds captures never seen here (crafted ones, say): every file of FOLDER as
# protocols/added/<name>, its expected files made by tshark as the corpus's were (under TZ=UTC:
# .frames and .protos, and .err with tshark's exit code and messages when it complained).
#
# With BUILD_DIR, then runs the corpus tests of that build on OUT_DIR: ctest -L corpus (the test
# programs that read the corpus) with CORPUS_DIR=OUT_DIR and the further CTEST_ARGS (such as
# -R 'Corpus' or -j3). OUT_DIR is made by the script; it must not exist yet.
set -euo pipefail

if [ $# -lt 2 ]; then
  awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0" >&2
  exit 2
fi
OUT="$1"
PART="$2"
shift 2
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
CORPUS="${CORPUS:-$ROOT/../shared/corpus}"
SEED="${CORPUS_PART_SEED:-1}"

if [ ! -d "$CORPUS/expected" ]; then
  echo "corpus-part: no corpus at $CORPUS (no expected/ folder)" >&2
  exit 1
fi
CORPUS="$(cd "$CORPUS" && pwd)"
if [ -e "$OUT" ]; then
  echo "corpus-part: $OUT exists; give a new folder" >&2
  exit 1
fi

# Every capture of the corpus: the files of its groups, which are every top folder but expected/.
captures() {
  (cd "$CORPUS" && find . -mindepth 2 -type f ! -path './expected/*' | sed 's|^\./||' | LC_ALL=C sort)
}

if [ "$PART" = none ]; then
  chosen=""
elif [[ "$PART" =~ ^([0-9]+)/([0-9]+)$ ]]; then
  K="${BASH_REMATCH[1]}"
  N="${BASH_REMATCH[2]}"
  if [ "$N" -lt 1 ] || [ "$K" -lt 1 ] || [ "$K" -gt "$N" ]; then
    echo "corpus-part: part $PART: K/N with 1 <= K <= N" >&2
    exit 1
  fi
  # A fixed stream of bytes for shuf, made from the seed: the same seed gives the same order.
  chosen="$(captures | shuf --random-source=<(yes "corpus part seed $SEED") |
    awk -v k="$K" -v n="$N" '(NR - 1) % n == k - 1')"
else
  PART="${PART%/}"
  if [ ! -e "$CORPUS/$PART" ] || [[ "$PART" == expected* ]] || [[ "$PART" == /* ]] || [[ "$PART" == *..* ]]; then
    echo "corpus-part: $PART is no folder or capture of the corpus at $CORPUS" >&2
    exit 1
  fi
  chosen="$(captures | awk -v part="$PART" '$0 == part || index($0, part "/") == 1')"
fi
if [ -z "$chosen" ] && [ -z "${CORPUS_ADD:-}" ]; then
  echo "corpus-part: part $PART holds no capture" >&2
  exit 1
fi

mkdir -p "$OUT"
count=0
while IFS= read -r capture; do
  [ -n "$capture" ] || continue
  mkdir -p "$OUT/$(dirname "$capture")"
  cp "$CORPUS/$capture" "$OUT/$capture"
  for kind in frames protos err; do
    expected="expected/$capture.$kind"
    if [ -f "$CORPUS/$expected" ]; then
      mkdir -p "$OUT/$(dirname "$expected")"
      cp "$CORPUS/$expected" "$OUT/$expected"
    fi
  done
  count=$((count + 1))
done <<<"$chosen"
if [ -n "${CORPUS_ADD:-}" ]; then
  mkdir -p "$OUT/protocols/added" "$OUT/expected/protocols/added"
  for file in "$CORPUS_ADD"/*; do
    [ -f "$file" ] || continue
    name="$(basename "$file")"
    cp "$file" "$OUT/protocols/added/$name"
    expected="$OUT/expected/protocols/added/$name"
    status=0
    TZ=UTC tshark -n -r "$file" -T fields -e frame.time_epoch -e frame.cap_len -e frame.len \
      >"$expected.frames" 2>"$expected.stderr" || status=$?
    TZ=UTC tshark -n -r "$file" -T fields -e frame.protocols >"$expected.protos" 2>/dev/null || true
    grep -v '^Running as user' "$expected.stderr" >"$expected.messages" || true
    if [ "$status" -ne 0 ] || [ -s "$expected.messages" ]; then
      { echo "rc $status"; cat "$expected.messages"; } >"$expected.err"
    fi
    rm -f "$expected.stderr" "$expected.messages"
    count=$((count + 1))
  done
fi

# Read-only, as the corpus is (a test must copy what it changes); remove with chmod -R u+w first.
chmod -R a-w "$OUT"/*
echo "corpus-part: $count captures of $CORPUS ($PART) in $OUT"

if [ $# -ge 1 ]; then
  BUILD="$1"
  shift
  cd "$BUILD"
  CORPUS_DIR="$(cd "$OUT" && pwd)" ctest -L corpus --output-on-failure "$@"
fi
