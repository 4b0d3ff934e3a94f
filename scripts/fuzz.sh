#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, ASan + UBSan) and runs each for a given time,
# all at once, each on its own core. New inputs go to a working corpus beside the build; the seed
# corpus in fuzz/corpus/ is read, never written. Any crash, leak, timeout or failed property fails
# the script and leaves the input in the artifacts folder (replay it: <target>_fuzz FILE).
#
# --m32 builds the targets for 32-bit x86 instead (the fuzz32 preset), without SSE2 as the
# Windows DLL is built: that build alone takes the engine's 32-bit paths (the scalar recent-pair
# chain and 4-byte scoring in the match finder, the 32-bit bit buffer and copy words in the
# expander), which otherwise run only the seeds, under wine.
#
#   scripts/fuzz.sh --time 1800              every target for 30 minutes
#   scripts/fuzz.sh --time 600 expand        one target for 10 minutes
#   scripts/fuzz.sh --ci                     about a minute each, as CI runs it
#   scripts/fuzz.sh --m32 --time 180         the 32-bit build's targets for 3 minutes
#   options: --build-dir DIR (default build/fuzz, build/fuzz32 with --m32),
#            --keep-going (do not stop at the first finding)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
preset=fuzz
build_dir=
extra=()
targets=()
usage() { sed -n '2,/^set -euo/{/^set -euo/d;s/^# \{0,1\}//;p}' "scripts/${0##*/}"; }
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) usage; exit 0 ;;
    --time) seconds=$2; shift 2 ;;
    --ci) seconds=60; shift ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --m32) preset=fuzz32; shift ;;
    --keep-going) extra+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

build_dir=${build_dir:-build/${preset}}
cmake --preset "${preset}" -B "${build_dir}" >/dev/null
cmake --build "${build_dir}" -j "$(nproc)"
if [ ${#targets[@]} -eq 0 ]; then
  for binary in "${build_dir}"/fuzz/*_fuzz; do targets+=("$(basename "${binary}" _fuzz)"); done
fi

# Inputs long enough for several blocks where blocks matter; the match finder's pattern fills
# one window.
max_len_of() {
  case "$1" in
    expand) echo 8192 ;;
    match_finder) echo 9000 ;;
    *) echo 16384 ;;
  esac
}

logs="${build_dir}/fuzz-logs"
mkdir -p "${logs}" "${build_dir}/fuzz-artifacts"
# Findings of this run are the artifacts newer than this stamp (with --keep-going the fuzzer
# itself exits with 0 after a crash).
stamp="${build_dir}/fuzz-artifacts/.run-start"
touch "${stamp}"
pids=()
for target in "${targets[@]}"; do
  mkdir -p "${build_dir}/fuzz-corpus/${target}"
  "${build_dir}/fuzz/${target}_fuzz" -max_total_time="${seconds}" -max_len="$(max_len_of "${target}")" \
    -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 "${extra[@]}" \
    -artifact_prefix="${build_dir}/fuzz-artifacts/${target}-" \
    "${build_dir}/fuzz-corpus/${target}" "fuzz/corpus/${target}" $(ls -d "fuzz/regressions/${target}" 2>/dev/null) >"${logs}/${target}.log" 2>&1 &
  pids+=($!)
done
echo "fuzzing ${targets[*]} for ${seconds} s each; logs in ${logs}/"

failed=0
for i in "${!targets[@]}"; do
  target=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  findings=$(find "${build_dir}/fuzz-artifacts" -name "${target}-*" -newer "${stamp}")
  if [ "${status}" = 0 ] && [ -z "${findings}" ]; then
    # The last status line: "#N DONE cov: ..." normally, "#N: cov: ..." in fork mode.
    echo "${target}: $(grep -E '^#[0-9]+(:|[[:space:]]+DONE)' "${logs}/${target}.log" | tail -1)"
  else
    failed=1
    echo "${target}: FAILED" >&2
    grep -E 'ERROR|property failed|SUMMARY|Test unit written' "${logs}/${target}.log" | head -8 >&2 || true
    [ -z "${findings}" ] || echo "${findings}" >&2
  fi
done
exit "${failed}"
