#!/usr/bin/env bash
# Builds and runs every test suite: native release, ASan+UBSan, ThreadSanitizer (threaded tests),
# the 32-bit Windows build under wine, the fuzz targets' seed replay and short fuzz runs (64-bit,
# and 32-bit for the engine paths only the DLL takes), and the Python package. Run
# scripts/setup.sh once first on a new machine.
#
#   scripts/test.sh              all suites
#   scripts/test.sh release asan only those presets
set -euo pipefail
cd "$(dirname "$0")/.."

usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "scripts/${0##*/}"; }
suites=(release asan tsan windows fuzz fuzz32)
for arg in "$@"; do
  case "${arg}" in
    -h|--help) usage; exit 0 ;;
    release|asan|tsan|windows|fuzz|fuzz32) ;;
    *) echo "unknown suite ${arg} (the suites: ${suites[*]})" >&2; exit 2 ;;
  esac
done

presets=("$@")
if [ ${#presets[@]} -eq 0 ]; then
  presets=(release asan tsan windows)
  [ -x scripts/fuzz.sh ] && presets+=(fuzz fuzz32)
fi
jobs=$(nproc)

for preset in "${presets[@]}"; do
  echo "=== ${preset} ==="
  case "${preset}" in
    fuzz) scripts/fuzz.sh --ci; continue ;;
    fuzz32) scripts/fuzz.sh --m32 --ci; continue ;;
  esac
  cmake --preset "${preset}" >/dev/null
  cmake --build --preset "${preset}" -j "${jobs}"
  if [ "${preset}" = windows ]; then
    export WINEDEBUG=-all
  fi
  ctest --preset "${preset}" -j "${jobs}"
done
