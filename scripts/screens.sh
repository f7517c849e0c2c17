#!/usr/bin/env bash
# scripts/screens.sh OUTDIR: renders every window and dialog of corvane with fixture data to
# OUTDIR/<objectName>[-<state>].png, offscreen, for developers to look at what they changed.
# Builds the test-support program corvane_screens in the sanitizer tree of ./test.sh.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/setup.sh"
if [ $# -ne 1 ]; then
  echo "usage: scripts/screens.sh OUTDIR" >&2
  exit 2
fi
ensure_packages
OUT="$(mkdir -p "$1" && cd "$1" && pwd)"
BUILD="$ROOT/build/asan"
configure_build "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1" \
  -DVVD_SANITIZE=ON -DVVD_BUILD_TESTS=ON -DVVD_BUILD_BENCH=ON
cmake --build "$BUILD" -j "$JOBS" --target corvane_screens >/dev/null
export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
export LSAN_OPTIONS="suppressions=$ROOT/tests/desktop/lsan.supp:print_suppressions=0"
"$BUILD/bin/corvane_screens" --check "$OUT"
