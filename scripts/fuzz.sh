#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, ASan + UBSan) and runs each for a given time,
# all at once, each on its own core. New inputs go to a working corpus beside the build; the seed
# corpus in fuzz/corpus/ is read, never written. Any crash, leak, timeout or failed property fails
# the script and leaves the input in the artifacts folder (replay it: <target>_fuzz FILE).
#
#   scripts/fuzz.sh --time 1800              every target for 30 minutes
#   scripts/fuzz.sh --time 600 expand        one target for 10 minutes
#   scripts/fuzz.sh --ci                     about a minute each, as CI runs it
#   options: --build-dir DIR (default build/fuzz), --keep-going (do not stop at the first finding)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
build_dir=build/fuzz
extra=()
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --time) seconds=$2; shift 2 ;;
    --ci) seconds=60; shift ;;
    --build-dir) build_dir=$2; shift 2 ;;
    --keep-going) extra+=(-fork=1 -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1); shift ;;
    -*) echo "unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1"); shift ;;
  esac
done

cmake --preset fuzz -B "${build_dir}" >/dev/null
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
