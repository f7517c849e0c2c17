#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# builds the Release tree with the tests, runs each fuzz target briefly, then every test.
# Non-zero exit on any failure.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/scripts/setup.sh"
ensure_packages

# The corpus tests judge every capture of the corpus they are given, whatever it holds: that the
# default corpus is whole is the run's question, answered by its index before anything is built.
# A corpus that CORPUS_DIR names (another one, or a part made by scripts/corpus-part.sh) is taken
# as it is.
if [ -z "${CORPUS_DIR:-}" ]; then
  "$ROOT/scripts/corpus-index.sh" check
else
  echo "Corpus tests on $CORPUS_DIR (CORPUS_DIR): not checked against tests/corpus-index.txt"
fi

export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

BUILD="$ROOT/build/asan"
configure_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DVVD_SANITIZE=ON -DVVD_BUILD_TESTS=ON -DVVD_BUILD_BENCH=ON
cmake --build "$BUILD" -j "$JOBS"

# The Release tree (run.sh's, with the tests added): at -O3 g++ warns where it does not at -O1,
# and warnings are errors, so it is built here whole, the tests included. None of it is run: the
# sanitizer run below tests the behaviour.
RELEASE="$ROOT/build/release"
configure_build "$RELEASE" -DCMAKE_BUILD_TYPE=Release -DVVD_BUILD_TESTS=ON -DVVD_BUILD_BENCH=ON
cmake --build "$RELEASE" -j "$JOBS"

# Fuzz targets: built with clang and run for a short time each on their seed corpus.
if ls "$ROOT"/fuzz/*_fuzz.cpp >/dev/null 2>&1 && command -v clang++ >/dev/null; then
  FUZZ="$ROOT/build/fuzz"
  CC=clang CXX=clang++ configure_build "$FUZZ" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" \
    -DVVD_BUILD_TESTS=OFF -DVVD_BUILD_FUZZ=ON -DVVD_BUILD_GUI=OFF
  cmake --build "$FUZZ" -j "$JOBS"
  "$ROOT/fuzz/run-all.sh" "$FUZZ/fuzz"
fi

# The desktop tests run offscreen; a real X server is only needed for scripts that use xvfb-run.
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
cd "$BUILD"
ctest -j "$JOBS" --output-on-failure --timeout 600
