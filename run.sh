#!/usr/bin/env bash
# ./run.sh [program] [args...]: installs what is missing, builds a Release tree and runs a program
# (corvane by default). ./run.sh bench NAME [args...] runs a benchmark program of bench/.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
ensure_packages

# test.sh builds this tree with the tests switched on; here they are off, so only the programs
# and benchmarks are built.
BUILD="$ROOT/build/release"
configure_build "$BUILD" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_TESTS=OFF -DVVD_BUILD_BENCH=ON
cmake --build "$BUILD" -j "$JOBS" >/dev/null

PROGRAMS=(corvane sondrel mervix stampel)
available() {
  local found=() p
  for p in "${PROGRAMS[@]}"; do [ -x "$BUILD/bin/$p" ] && found+=("$p"); done
  echo "${found[*]:-none}"
}

program="${1:-corvane}"
[ $# -gt 0 ] && shift
if [ "$program" = "bench" ]; then
  name="${1:-}"
  [ $# -gt 0 ] && shift
  if [ -z "$name" ] || [ ! -x "$BUILD/bench/$name" ]; then
    echo "Benchmarks: $(cd "$BUILD/bench" 2>/dev/null && ls -- *_bench 2>/dev/null | tr '\n' ' ')"
    exit 1
  fi
  exec "$BUILD/bench/$name" "$@"
fi
if [ ! -x "$BUILD/bin/$program" ]; then
  echo "Program '$program' is not available. Programs available: $(available)"
  exit 1
fi
exec "$BUILD/bin/$program" "$@"
