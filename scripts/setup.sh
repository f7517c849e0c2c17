# Shared set-up of test.sh and run.sh: installs missing Debian packages and configures builds.
# Sourced, not run.

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"
# Paths relative to the tree in the compiler cache, so that several checkouts share it.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$ROOT}"
# Debug information would tie each cached object to its checkout's folder otherwise.
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"

# Packages the build and the tests need (Debian 12 names).
PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  clang libclang-rt-14-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev nlohmann-json3-dev libssl-dev zlib1g-dev libcurl4-openssl-dev libspdlog-dev
  tzdata tshark
  qt6-base-dev xvfb xauth fonts-dejavu-core
)

# What only the bench scripts use besides (bench/timing.sh installs them): the peak memory of a run,
# and the peer of the anonymisation.
BENCH_PACKAGES=(time tcpreplay strace)

ensure_packages() {
  local missing=()
  local package
  for package in "${PACKAGES[@]}" "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [ "$(id -u)" -ne 0 ] && sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# configure_build DIR [cmake args...]
configure_build() {
  local dir="$1"
  shift
  cmake -S "$ROOT" -B "$dir" -G Ninja -Wno-dev "$@" >/dev/null
}
