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

# measure NAME COMMAND...: one run with $out emptied first; appends "wall_seconds peak_kib
# cpu_seconds" (from /usr/bin/time -v; cpu = user + system of all threads) to $runs_dir/NAME.runs
# (a folder the caller makes and removes).
measure() {
  local name="$1" log="$runs_dir/$1.time"
  shift
  rm -f "$out"/*
  /usr/bin/time -v -o "$log" "$@" >/dev/null 2>&1 || true
  awk -F': ' '
    /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
    /Maximum resident set size/ { m = $2 }
    /User time \(seconds\)|System time \(seconds\)/ { c += $2 }
    END { printf "%.6f %d %.6f\n", w, m, c }' "$log" >> "$runs_dir/$name.runs"
}

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# column NAME N: the median of field N of NAME's runs.
column() { cut -d' ' -f"$2" "$runs_dir/$1.runs" | median; }

# ratio A B: the median of the run-by-run ratios of B's wall time to A's (how many times as fast A is).
ratio() { paste -d' ' "$runs_dir/$1.runs" "$runs_dir/$2.runs" | awk '{ print ($1 > 0 ? $4 / $1 : 0) }' | median; }
