# Shared head of the bench scripts that time a bench program against a Wireshark tool on the
# large captures: settings, the program, and the best-of timing. Sourced, not run.
#   size_mb (from $1, default 1024), runs (RUNS, default 3), corpus (CORPUS_DIR), large (LARGE_DIR)
source "$(dirname "${BASH_SOURCE[0]}")/../scripts/setup.sh"
ensure_packages

size_mb="${1:-1024}"
runs="${RUNS:-3}"
corpus="${CORPUS_DIR:-$ROOT/../shared/corpus}"
large="${LARGE_DIR:-/tmp/large}"

# bench_program TARGET [PATH]: PATH when given, else TARGET built in the Release tree (build/release).
# Called in $(...), where set -e does not hold: failures return explicitly.
bench_program() {
  local target="$1" given="${2:-}" build="$ROOT/build/release"
  if [ -n "$given" ]; then
    echo "$given"
    return
  fi
  configure_build "$build" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_BENCH=ON || return 1
  cmake --build "$build" --target "$target" -j "${BUILD_JOBS:-4}" >/dev/null || return 1
  find "$build" -name "$target" -type f -perm -u+x | head -n 1
}

# best_of COMMAND...: the shortest wall time of $runs runs, in seconds; $out is emptied before
# each run.
best_of() {
  local best="" i start end t
  for ((i = 0; i < runs; i++)); do
    rm -f "$out"/*
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    t=$(awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", a - b }')
    if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
  done
  echo "$best"
}
