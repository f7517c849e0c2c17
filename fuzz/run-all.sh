#!/usr/bin/env bash
# run-all.sh BUILD_FUZZ_DIR: runs every fuzz target for FUZZ_SECONDS (default 15) on its seeds,
# as many at once as there are processors. Seeds: fuzz/seeds/<target>/ when present, plus the
# corpus folders listed in fuzz/seeds/<target>.dirs (paths relative to the corpus root, one a
# line); a listed folder that does not exist is warned of, since the target then starts from less
# than it should (a checkout not beside shared/corpus).
#
# A finding fails the run. libFuzzer writes the input that showed it into FUZZ_FINDINGS (default
# BUILD_FUZZ_DIR/findings, in the build tree, never removed by this script) as
# <target>-crash-<sha1> (or -leak-, -timeout-, -oom-); the failure text names each such file and
# prints it as base64 too, so that a finding of a run whose build tree is gone (CI) can be
# reproduced from the log alone:
#   base64 -d > input <<'EOF' ... EOF;  BUILD_FUZZ_DIR/<target> input
set -euo pipefail
BIN="$(cd "$1" && pwd)"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
# Absolute: a target may change its working folder (the command line target reads in a folder of
# its own).
CORPUS="${CORPUS_DIR:-$HERE/../../shared/corpus}"
[ -d "$CORPUS" ] && CORPUS="$(cd "$CORPUS" && pwd)"
export CORPUS
export SECONDS_EACH="${FUZZ_SECONDS:-15}"
export HERE
FINDINGS="${FUZZ_FINDINGS:-$BIN/findings}"
mkdir -p "$FINDINGS"
FINDINGS="$(cd "$FINDINGS" && pwd)"
export FINDINGS
# The inputs a run adds to its seeds: of no use once it ends.
WORK="$(mktemp -d)"
export WORK
trap 'rm -rf "$WORK"' EXIT

# Prints the inputs libFuzzer wrote for a finding of this run (named in its log), each as its
# path and its bytes in base64.
print_findings() {
  local name="$1" log="$2"
  local kept=0
  local file
  while IFS= read -r file; do
    [ -f "$file" ] || continue
    kept=1
    echo "fuzz: $name: input kept as $file ($(stat -c %s "$file") bytes), base64:"
    echo "-----BEGIN $name INPUT-----"
    base64 -w 76 "$file"
    echo "-----END $name INPUT-----"
  done < <(sed -n 's/.*Test unit written to \(.*\)$/\1/p' "$log")
  [ "$kept" -eq 1 ] || echo "fuzz: $name: libFuzzer kept no input (see the log above)"
}
export -f print_findings

run_one() {
  local target="$1"
  local name
  name="$(basename "$target")"
  local dirs=("$WORK/$name")
  mkdir -p "$WORK/$name"
  [ -d "$HERE/seeds/$name" ] && dirs+=("$HERE/seeds/$name")
  if [ -f "$HERE/seeds/$name.dirs" ]; then
    local rel
    while IFS= read -r rel; do
      [ -n "$rel" ] || continue
      if [ -d "$CORPUS/$rel" ]; then
        dirs+=("$CORPUS/$rel")
      else
        echo "fuzz: warning: $name: seed folder \"$CORPUS/$rel\" (fuzz/seeds/$name.dirs) does not exist;" \
             "set CORPUS_DIR to the corpus root" >&2
      fi
    done < "$HERE/seeds/$name.dirs"
  fi
  local log="$WORK/$name.log"
  if "$target" -max_total_time="$SECONDS_EACH" -max_len=70000 -rss_limit_mb=4096 -timeout=25 \
       -artifact_prefix="$FINDINGS/$name-" -print_final_stats=1 "${dirs[@]}" >"$log" 2>&1; then
    echo "fuzz: $name ok ($(grep -m1 -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$') runs)"
  else
    # One block per target: the lines of targets running side by side do not mix.
    {
      echo "fuzz: $name FAILED; the input that showed it is kept in $FINDINGS and printed below as base64"
      tail -n 60 "$log"
      print_findings "$name" "$log"
    } > "$WORK/$name.report"
    cat "$WORK/$name.report"
    return 1
  fi
}
export -f run_one

targets=()
for target in "$BIN"/*_fuzz; do [ -x "$target" ] && targets+=("$target"); done
[ ${#targets[@]} -eq 0 ] && { echo "fuzz: no targets"; exit 0; }
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run_one "$@"' _ {}
