#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev
  clang libclang-rt-14-dev llvm
  # The C and C++ runtimes clang -m32 links against (the fuzz32 preset); the i386 sanitizer and
  # libFuzzer runtimes come with libclang-rt-14-dev.
  libc6-dev-i386 lib32stdc++-12-dev
  valgrind
  zlib1g-dev libdeflate-dev liblz4-dev libzstd-dev
  python3 python3-dev python3-pytest pybind11-dev python3-pip python3-setuptools python3-wheel python3-venv
  python3-matplotlib
  g++-mingw-w64-i686
)

as_root=()
if [ "$(id -u)" != 0 ]; then as_root=(sudo); fi

missing_windows_runner() {
  ! dpkg -s wine32:i386 >/dev/null 2>&1 || ! command -v wine >/dev/null 2>&1
}

"${as_root[@]}" dpkg --add-architecture i386
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${packages[@]}"
if missing_windows_runner; then
  "${as_root[@]}" apt-get install -y -q --no-install-recommends wine wine32:i386
fi

# A wine prefix made once up front keeps the first test from paying for it (and from timing out).
if command -v wine >/dev/null 2>&1; then
  WINEDEBUG=-all wineboot -i >/dev/null 2>&1 || true
fi
