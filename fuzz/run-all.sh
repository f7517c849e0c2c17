#!/usr/bin/env bash
# run-all.sh BUILD_FUZZ_DIR: runs every fuzz target for FUZZ_SECONDS (default 15) on its seeds,
# as many at once as there are processors. Seeds: fuzz/seeds/<target>/ when present, plus the
# corpus folders listed in fuzz/seeds/<target>.dirs (paths relative to the corpus root, one a
# line). A finding fails the run and prints the target's log.
set -euo pipefail
BIN="$1"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Absolute: a target may change its working folder (the command line target reads in a folder of
# its own).
CORPUS="${CORPUS_DIR:-$HERE/../../shared/corpus}"
[ -d "$CORPUS" ] && CORPUS="$(cd "$CORPUS" && pwd)"
export CORPUS
export SECONDS_EACH="${FUZZ_SECONDS:-15}"
export HERE
WORK="$(mktemp -d)"
export WORK
trap 'rm -rf "$WORK"' EXIT

run_one() {
  local target="$1"
  local name
  name="$(basename "$target")"
  local dirs=("$WORK/$name")
  mkdir -p "$WORK/$name"
  [ -d "$HERE/seeds/$name" ] && dirs+=("$HERE/seeds/$name")
  if [ -f "$HERE/seeds/$name.dirs" ]; then
    while IFS= read -r rel; do
      [ -n "$rel" ] && [ -d "$CORPUS/$rel" ] && dirs+=("$CORPUS/$rel")
    done < "$HERE/seeds/$name.dirs"
  fi
  if "$target" -max_total_time="$SECONDS_EACH" -max_len=70000 -rss_limit_mb=4096 -timeout=25 \
       -artifact_prefix="$WORK/$name-" -print_final_stats=1 "${dirs[@]}" >"$WORK/$name.log" 2>&1; then
    echo "fuzz: $name ok ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$WORK/$name.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz: $name FAILED"
    tail -n 60 "$WORK/$name.log"
    return 1
  fi
}
export -f run_one

targets=()
for target in "$BIN"/*_fuzz; do [ -x "$target" ] && targets+=("$target"); done
[ ${#targets[@]} -eq 0 ] && { echo "fuzz: no targets"; exit 0; }
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {}
