#!/usr/bin/env bash
# run-all.sh BUILD_FUZZ_DIR: runs every fuzz target for FUZZ_SECONDS (default 20) on its seeds.
# Seeds: fuzz/seeds/<target>/ when present, plus the corpus folders listed in fuzz/seeds/<target>.dirs
# (paths relative to the corpus root, one a line). Findings fail the run.
set -euo pipefail
BIN="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
CORPUS="${CORPUS_DIR:-$HERE/../../shared/corpus}"
SECONDS_EACH="${FUZZ_SECONDS:-20}"
WORK="$(mktemp -d)"
trap 'rm -rf "$WORK"' EXIT
status=0
for target in "$BIN"/*_fuzz; do
  [ -x "$target" ] || continue
  name="$(basename "$target")"
  dirs=("$WORK/$name")
  mkdir -p "$WORK/$name"
  [ -d "$HERE/seeds/$name" ] && dirs+=("$HERE/seeds/$name")
  if [ -f "$HERE/seeds/$name.dirs" ]; then
    while IFS= read -r rel; do
      [ -n "$rel" ] && [ -d "$CORPUS/$rel" ] && dirs+=("$CORPUS/$rel")
    done < "$HERE/seeds/$name.dirs"
  fi
  echo "fuzz: $name for ${SECONDS_EACH}s"
  if ! "$target" -max_total_time="$SECONDS_EACH" -max_len=70000 -rss_limit_mb=4096 \
       -artifact_prefix="$WORK/" -print_final_stats=0 "${dirs[@]}" >"$WORK/$name.log" 2>&1; then
    echo "fuzz: $name FAILED"; tail -n 60 "$WORK/$name.log"; status=1
  fi
done
exit $status
