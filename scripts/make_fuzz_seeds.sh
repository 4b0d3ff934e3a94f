#!/usr/bin/env bash
# Regenerates the fuzz targets' seed corpus in fuzz/corpus/ with the project's own compressor.
#
#   scripts/make_fuzz_seeds.sh [BUILD_DIR]   (default build/release, configured with the release preset)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  -h|--help) sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "scripts/${0##*/}"; exit 0 ;;
  -*) echo "unknown option $1" >&2; exit 2 ;;
esac
build_dir=${1:-build/release}

cmake --preset release -B "${build_dir}" >/dev/null
cmake --build "${build_dir}" --target zel_fuzz_seeds -j 4
rm -rf fuzz/corpus
"${build_dir}/tests/zel_fuzz_seeds" fuzz/corpus
