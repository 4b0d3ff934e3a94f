#!/usr/bin/env bash
# Builds the benchmark, makes the corpus, runs ZelCompress beside its peers and writes the CSVs,
# the chart and the markdown tables. Run scripts/setup.sh once first on a new machine.
#
#   scripts/bench.sh [--windows] [--reps N] [--out DIR] [--publish]
#
#   --windows   also build the 32-bit Windows preset and run its benchmark under wine
#               (ZelCompress's own rows: the engine and the DLL's Pipe* exports)
#   --reps N    interleaved repetitions per figure (default 7)
#   --out DIR   where the CSVs, logs, chart and tables go (default build/bench)
#   --publish   also copy the chart to docs/bench.png and put the tables into README.md, between
#               its bench:begin and bench:end marks
#
# Build trees: build/release and build/windows, as the presets say; BENCH_BUILD_ROOT moves them.
set -euo pipefail
# Paths the caller gives are named from the caller's directory; the defaults from the checkout's.
caller_dir=$PWD
from_caller() { case "$1" in /*) echo "$1" ;; *) echo "${caller_dir}/$1" ;; esac; }
cd "$(dirname "$0")/.."

windows=0
reps=7
out=build/bench
publish=0
usage() { echo "usage: scripts/bench.sh [--windows] [--reps N] [--out DIR] [--publish]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    --windows) windows=1 ;;
    --reps) [ $# -ge 2 ] || usage; reps="$2"; shift ;;
    --out) [ $# -ge 2 ] || usage; out=$(from_caller "$2"); shift ;;
    --publish) publish=1 ;;
    *) usage ;;
  esac
  shift
done
# Checked here, not first by zel_bench after the builds and the corpus.
case "${reps}" in '' | *[!0-9]*) usage ;; esac
case "${reps}" in *[1-9]*) ;; *) usage ;; esac
build_root=build
[ -z "${BENCH_BUILD_ROOT:-}" ] || build_root=$(from_caller "${BENCH_BUILD_ROOT}")
jobs=$(( $(nproc) < 4 ? $(nproc) : 4 ))
# An if, not $([ ... ] && echo ...): an assignment takes its substitution's status, and set -e
# would end the script on the false test whenever --windows is not given.
command="bash scripts/bench.sh"
if [ $windows = 1 ]; then command+=" --windows"; fi
command+=" --reps ${reps}"

build() {  # preset
  # The configure step's progress is noise on success, but on failure it is the part that names
  # what is missing (a peer library's package, say): the error itself says only "not found".
  local progress
  if ! progress=$(cmake --preset "$1" -B "${build_root}/$1"); then
    printf '%s\n' "${progress}" >&2
    exit 1
  fi
  cmake --build "${build_root}/$1" --target zel_bench -j "${jobs}"
}

echo "=== build"
build release
[ $windows = 1 ] && build windows

echo "=== corpus"
corpus="${build_root}/corpus"
mkdir -p "${out}"
python3 scripts/make_corpus.py "${corpus}" | tee "${out}/corpus.txt"
files=()
for name in text binary log mix random alphabet8 runs periods; do files+=("${corpus}/${name}"); done

# The machine may be shared: the 1-minute load average before and after goes beside the figures.
load_before=$(cut -d' ' -f1 /proc/loadavg)

# Without --windows one native run takes every file. With it, each file is measured natively and
# then under wine before the next file, so that the two figures the 32-bit ÷ native ratio divides
# lie minutes apart at most, not a whole run: a busy spell of a shared machine would otherwise
# fall on one side of the ratio only. The per-file CSVs are joined under one header.
native_bench="${build_root}/release/bench/zel_bench"
# Beside ZelCompress.dll when the library is built, else in bench/.
exe="${build_root}/windows/bin/zel_bench.exe"
[ -e "${exe}" ] || exe="${build_root}/windows/bench/zel_bench.exe"
join_csv() {  # out parts...
  local target=$1; shift
  head -n 1 "$1" > "${target}"
  for part in "$@"; do tail -n +2 "${part}" >> "${target}"; done
  rm -f "$@"
}
if [ $windows = 0 ]; then
  echo "=== native"
  "${native_bench}" --reps "${reps}" --csv "${out}/native.csv" "${files[@]}" | tee "${out}/native.txt"
else
  : > "${out}/native.txt"
  : > "${out}/windows.txt"
  native_parts=()
  windows_parts=()
  for file in "${files[@]}"; do
    name=$(basename "${file}")
    echo "=== native: ${name}"
    "${native_bench}" --reps "${reps}" --csv "${out}/native-${name}.csv" "${file}" | tee -a "${out}/native.txt"
    echo "=== windows (wine): ${name}"
    WINEDEBUG=-all wine "${exe}" --reps "${reps}" --csv "${out}/windows-${name}.csv" "${file}" | tee -a "${out}/windows.txt"
    native_parts+=("${out}/native-${name}.csv")
    windows_parts+=("${out}/windows-${name}.csv")
  done
  join_csv "${out}/native.csv" "${native_parts[@]}"
  join_csv "${out}/windows.csv" "${windows_parts[@]}"
fi

report_args=("${out}/native.csv")
[ $windows = 1 ] && report_args+=(--windows "${out}/windows.csv")

load_after=$(cut -d' ' -f1 /proc/loadavg)
report_args+=(--command "${command}" --note "1-minute load average ${load_before} before the run, ${load_after} after it")

echo "=== report"
/usr/bin/python3 scripts/bench_report.py "${report_args[@]}" \
  --png "${out}/bench.png" --markdown "${out}/bench.md"
if [ $publish = 1 ]; then
  mkdir -p docs
  cp "${out}/bench.png" docs/bench.png
  /usr/bin/python3 scripts/bench_report.py "${report_args[@]}" --readme README.md
fi
echo "wrote ${out}/native.csv$([ $windows = 1 ] && echo " ${out}/windows.csv") ${out}/bench.png ${out}/bench.md"
