#!/usr/bin/env bash
# scripts/corpus-index.sh check [CORPUS]
# scripts/corpus-index.sh write [CORPUS]
#
# The index of the capture corpus (tests/corpus-index.txt): one line a capture, its path, its size
# and the size of each file the independent reader left of it (expected/<path>.frames, .protos,
# .err), then a line for every other file of the corpus (INDEX.md and its scripts). CORPUS is the
# corpus to look at (default ../shared/corpus beside this tree, the tests' default).
#
# The corpus tests judge every file of their kind that the corpus they are given holds, whatever
# it holds; whether the corpus is whole is a question for the run: ./test.sh asks "check" of the
# default corpus before its tests (not of a corpus CORPUS_DIR names, which may be any captures).
# "check" ends with 1 and names the differences (a capture missing, cut or added, an expected file
# missing) when the corpus is not the one of the index; "write" writes the index anew from the
# corpus, for a new version of it.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
INDEX="$ROOT/tests/corpus-index.txt"
MODE="${1:-}"
CORPUS="${2:-$ROOT/../shared/corpus}"
if [ -d "$CORPUS" ]; then CORPUS="$(cd "$CORPUS" && pwd)"; fi

# The lines of the index for the corpus at $1, sorted.
listing() {
  (cd "$1" && find . -type f -printf '%P\t%s\n') | LC_ALL=C sort | awk -F'\t' '
    { size[$1] = $2; order[++n] = $1 }
    END {
      for (i = 1; i <= n; ++i) {
        path = order[i]
        if (path ~ /^expected\//) {
          capture = path
          sub(/^expected\//, "", capture)
          sub(/\.(frames|protos|err)$/, "", capture)
          if (capture in size && capture != path) continue  # on the line of its capture
          print path "\t" size[path]
          continue
        }
        line = path "\t" size[path]
        if (path ~ /\//)
          for (k = 1; k <= 3; ++k) {
            kind = k == 1 ? "frames" : k == 2 ? "protos" : "err"
            if (("expected/" path "." kind) in size) line = line "\t" kind ":" size["expected/" path "." kind]
          }
        print line
      }
    }'
}

case "$MODE" in
  write)
    [ -d "$CORPUS/expected" ] || { echo "corpus-index: no corpus at $CORPUS" >&2; exit 1; }
    {
      echo "# The capture corpus as the tests' default corpus holds it (scripts/corpus-index.sh):"
      echo "# path, size in bytes, and the sizes of the expected files of a capture."
      listing "$CORPUS"
    } >"$INDEX.new"
    mv "$INDEX.new" "$INDEX"
    echo "corpus-index: $(grep -vc '^#' "$INDEX") lines written to $INDEX"
    ;;
  check)
    if [ ! -d "$CORPUS" ]; then
      echo "corpus-index: no corpus at $CORPUS: the corpus tests would judge nothing" >&2
      exit 1
    fi
    differences="$(diff <(grep -v '^#' "$INDEX") <(listing "$CORPUS") || true)"
    if [ -n "$differences" ]; then
      echo "corpus-index: the corpus at $CORPUS is not the one of $INDEX" >&2
      echo "  (< as the index has it, > as the corpus has it; scripts/corpus-index.sh write for a new corpus):" >&2
      grep "^[<>]" <<<"$differences" | sed -n "1,40s/^/  /p" >&2
      echo "  $(grep -c '^[<>]' <<<"$differences") lines differ" >&2
      exit 1
    fi
    echo "corpus-index: the corpus at $CORPUS holds every file of the index ($(grep -vc '^#' "$INDEX") lines)"
    ;;
  *)
    sed -n '2,3s/^# //p' "$0" >&2
    exit 2
    ;;
esac
