#!/usr/bin/env bash
# run_case.sh: runs one row of the zelcompress case table (cases.sh), or makes the shared fixtures.
#
#   run_case.sh --setup WORK PREFIX TOOL SMALL_TOOL
#   run_case.sh NAME    WORK PREFIX TOOL SMALL_TOOL TABLE
#
# PREFIX runs the tool ("" natively, "wine" for zelcompress.exe); SMALL_TOOL is the build whose
# byte budget for Compress and Extract is 64 KiB. Each case runs in a fresh copy of the fixtures;
# its command's exit status and standard error are checked against the row, then its check.
set -uo pipefail
what=$1 work=$2 prefix=$3 tool=$4 small_tool=$5
export WINEDEBUG=-all
fixtures=$work/fixtures
source_dir=$(cd "$(dirname "$0")/../.." && pwd)

zel() { $prefix "$tool" "$@"; }
zel_small() { $prefix "$small_tool" "$@"; }

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$what" = --setup ]; then
  rm -rf "$fixtures" && mkdir -p "$fixtures" && cd "$fixtures" || exit 1
  if [ -r /usr/share/common-licenses/GPL-3 ]; then
    cp /usr/share/common-licenses/GPL-3 text.txt
  fi
  python3 - <<'PY' || exit 1
import os, random
rng = random.Random(20261222)
if not os.path.exists("text.txt"):
    words = "the of and to in a is that for it as was with be by on not he this are or his from".split()
    with open("text.txt", "w") as f:
        for line in range(900):
            f.write(" ".join(rng.choice(words) for _ in range(rng.randrange(3, 14))) + ".\n")
text = open("text.txt", "rb").read()
# Binary: random stretches, runs, counters and copies at every distance class.
parts = []
for _ in range(60):
    kind = rng.randrange(4)
    if kind == 0: parts.append(rng.randbytes(rng.randrange(1, 4000)))
    elif kind == 1: parts.append(bytes([rng.randrange(256)]) * rng.randrange(1, 3000))
    elif kind == 2: parts.append(b"".join(i.to_bytes(4, "little") for i in range(rng.randrange(1, 800))))
    else:
        so_far = b"".join(parts)
        if so_far:
            start = rng.randrange(len(so_far)); parts.append(so_far[start:start + rng.randrange(2, 600)])
open("bin.dat", "wb").write(b"".join(parts))
# Several MB: edited copies of the text and binary pieces, so matches, literals and long runs mix.
big = bytearray()
while len(big) < 5 * 1024 * 1024 + 12345:
    piece = bytearray(text if rng.random() < 0.6 else rng.randbytes(rng.randrange(100, 20000)))
    for _ in range(rng.randrange(0, 50)):
        piece[rng.randrange(len(piece))] = rng.randrange(256)
    big += piece
open("big.dat", "wb").write(big)
open("empty", "wb").close()
PY
  zel -c text.txt > good.zel || fail "cannot compress the fixture"
  size=$(wc -c < good.zel)
  head -c $((size - 3)) good.zel > cut.zel                      # the end marker is gone
  { head -c $((size - 3)) good.zel; printf '\0\0\0'; } > damaged.zel  # the end marker zeroed
  { printf '\002'; tail -c +2 good.zel; } > badmode.zel          # mode byte 2
  { printf '\000\007'; tail -c +3 good.zel; } > baddict.zel      # dictionary bits 7
  printf '\000\006\001' > short.zel
  : > zero.zel
  { cat good.zel; printf 'trailing bytes'; } > trailing.zel
  exit 0
fi

name=$what table=$6
native_only=0
found=0
row() {
  [ "$1" = "$name" ] || return 0
  found=1 expected_exit=$2 pattern=$3 command=$4 check=${5:-}
}
row_native() {
  [ "$1" = "$name" ] && native_only=1
  row "$@"
}
windows_only=0
row_windows() {
  [ "$1" = "$name" ] && windows_only=1
  row "$@"
}
# shellcheck source=cases.sh
source "$table"
[ $found = 1 ] || fail "no row named $name in $table"
[ $native_only = 1 ] && [ -n "$prefix" ] && { echo "native-only case"; exit 77; }
[ $windows_only = 1 ] && [ -z "$prefix" ] && { echo "Windows-only case"; exit 77; }

case_dir=$work/cases/$name
STDERR=$work/cases/$name.stderr
rm -rf "$case_dir" && mkdir -p "$case_dir" && cp -p "$fixtures"/* "$case_dir"/ && cd "$case_dir" || exit 1

# What the directory held before the command, file by file with its contents.
snapshot() { find . -type f | LC_ALL=C sort | xargs md5sum; }
before=$(snapshot)
# Checks for rows: nothing was added, removed or changed; only the named files were added.
unchanged() { [ "$(snapshot)" = "$before" ] || { diff <(echo "$before") <(snapshot) >&2; return 1; }; }
added_only() {
  local expected
  expected=$( { echo "$before" | awk '{print $2}'; for f in "$@"; do echo "./$f"; done; } | LC_ALL=C sort)
  [ "$(find . -type f | LC_ALL=C sort)" = "$expected" ] ||
    { diff <(echo "$expected") <(find . -type f | LC_ALL=C sort) >&2; return 1; }
  for f in $(echo "$before" | awk '{print $2}'); do
    [ -e "$f" ] || { echo "$f was removed" >&2; return 1; }
  done
  [ "$(echo "$before" | while read -r _ f; do md5sum "$f"; done)" = "$before" ] || { echo "an input changed" >&2; return 1; }
}
# Runs a command without root's right to write anywhere (as it is for everyone else).
as_nobody() { if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi; }
# unchanged_but F...: as unchanged, once the named files the case made for its checks are gone.
unchanged_but() { rm -f "$@" && unchanged; }
# on_tiny_disk COMMAND: runs COMMAND with a 64 KiB file system mounted on ./tiny (in a mount
# namespace of its own) and writes what is left on it to ./leftovers. 77 without namespaces.
on_tiny_disk() {
  mkdir tiny
  unshare -rm true 2>/dev/null || { rmdir tiny; exit 77; }
  unshare -rm bash -c 'mount -t tmpfs -o size=64k tmpfs tiny || exit 77; eval "$1"; s=$?; ls -A tiny > leftovers; exit $s' \
    on_tiny_disk "$1"
  local s=$?
  rmdir tiny
  return $s
}
# expect_outcome F: after `zel -d F.zel 2> err; s=$?`, either success and F is there (it is
# removed for the next run), or status 1, one stream message and no F.
expect_outcome() {
  case $s in
    0) [ -f "$1" ] && rm "$1" ;;
    1) [ ! -e "$1" ] && grep -Eq "^zelcompress: $1.zel: (stream is truncated|not a compressed stream)" err ||
         { cat err >&2; return 1; } ;;
    *) echo "status $s" >&2; cat err >&2; return 1 ;;
  esac
}
# demo FILE: runs scripts/demo.sh on FILE, output in ./demo.out, with the tool under test where
# the demo's build would put it and a cmake that does nothing standing in for that build.
demo() {
  mkdir -p demo/scripts demo/build/release/tools/zelcompress bin && cp "$source_dir/scripts/demo.sh" demo/scripts/ &&
    ln -sf "$tool" demo/build/release/tools/zelcompress/zelcompress && printf '#!/bin/sh\n' > bin/cmake &&
    chmod +x bin/cmake && PATH=$PWD/bin:$PATH bash demo/scripts/demo.sh "$1" > demo.out
}
# with_failing_close COMMAND...: runs COMMAND with each close of descriptor 1 failing with EIO
# once done, as a network file system's may when it could not store what was written.
# with_failing_temp_close COMMAND...: the same for each close of a temporary output file (a name
# holding ".tmp-"). The interposer is built for the tool's word size; 77 when it cannot be built.
with_failing_close() { ZEL_TEST_FAILING_CLOSE=stdout with_close_interposer "$@"; }
with_failing_temp_close() { ZEL_TEST_FAILING_CLOSE=temp with_close_interposer "$@"; }
with_close_interposer() {
  local shim=$work/close_interposer.so bits=64
  [ "$(head -c 5 "$tool" | tail -c 1 | od -An -tu1 | tr -d ' ')" = 1 ] && bits=32
  if [ ! -f "$shim" ]; then
    printf '%s\n' '#define _GNU_SOURCE' '#include <dlfcn.h>' '#include <errno.h>' '#include <stdio.h>' \
      '#include <stdlib.h>' '#include <string.h>' '#include <unistd.h>' 'int close(int fd) {' \
      '  int (*real_close)(int) = (int (*)(int))dlsym(RTLD_NEXT, "close");' \
      '  const char* which = getenv("ZEL_TEST_FAILING_CLOSE");' \
      '  char link[64], name[4096] = "";' '  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);' \
      '  ssize_t n = readlink(link, name, sizeof name - 1);' '  if (n > 0) name[n] = 0;' \
      '  int result = real_close(fd);' \
      '  int failing = which && (strcmp(which, "stdout") == 0 ? fd == 1 : strstr(name, ".tmp-") != NULL);' \
      '  if (failing && result == 0) { errno = EIO; return -1; }' '  return result;' '}' \
      > "$shim.$$.c" && cc -m$bits -shared -fPIC -o "$shim.$$" "$shim.$$.c" -ldl 2> /dev/null || exit 77
    # Rows run in parallel: each builds its own copy and renames it into place, so that none
    # preloads a file another row is still writing (the loader would skip it and go on).
    mv -f "$shim.$$" "$shim" && rm -f "$shim.$$.c" || exit 1
  fi
  LD_PRELOAD=$shim ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0 "$@"
}
# wait_for_temporary OUTPUT STEPS SECONDS: waits until the tool's temporary file for OUTPUT
# exists, looking up to STEPS times SECONDS apart; fails if it never came.
wait_for_temporary() {
  local i
  for i in $(seq "$2"); do
    ls ".$1.tmp-"* > /dev/null 2>&1 && return 0
    sleep "$3"
  done
  return 1
}
# while_paused ACTION ARGUMENT...: runs `zel ARGUMENT... grown.dat` in the background on
# grown.dat (big.dat four times, long enough to be caught in the middle), stops the tool once its
# temporary output exists, runs ACTION, lets the tool go on and gives its exit status.
while_paused() {
  local action=$1 i
  shift
  for i in 1 2 3 4; do cat big.dat; done > grown.dat
  set -m
  zel "$@" grown.dat &
  wait_for_temporary grown.dat.zel 300 0.01 || true
  kill -STOP %1 && eval "$action" && kill -CONT %1 && wait %1
}
no_temporaries() { [ -z "$(find . -name '.*.tmp-*')" ] || { echo "temporary files left" >&2; return 1; }; }
# ratio PART WHOLE: a listing's ratio column for those sizes, worked out apart from the tool.
ratio() { awk -v part="$1" -v whole="$2" 'BEGIN { printf "%.1f%%", 100 * part / whole }'; }
# header FILE HEX: the stream's first two bytes.
header() { [ "$(head -c 2 "$1" | od -An -tx1 | tr -d ' \n')" = "$2" ] || { echo "$1: header is not $2" >&2; return 1; }; }
# round_trip HEX FILE...: each FILE.zel has header HEX and expands back to FILE exactly.
round_trip() {
  local hex=$1 f
  shift
  mkdir -p orig
  for f in "$@"; do header "$f.zel" "$hex" || return 1; mv "$f" orig/; done
  zel -d "${@/%/.zel}" || return 1
  for f in "$@"; do cmp "$f" "orig/$f" || return 1; done
}

( eval "$command" ) 2> "$STDERR"
status=$?
[ "$status" = 77 ] && [ "$expected_exit" != 77 ] && { echo "this machine cannot run the case"; exit 77; }
[ "$status" = "$expected_exit" ] || { cat "$STDERR" >&2; fail "exit status $status, expected $expected_exit"; }
if [ -z "$pattern" ]; then
  [ ! -s "$STDERR" ] || { cat "$STDERR" >&2; fail "standard error should be empty"; }
else
  grep -Eq -- "$pattern" "$STDERR" || { cat "$STDERR" >&2; fail "standard error does not match: $pattern"; }
fi
if [ -n "$check" ]; then
  # Run as a command of its own: on the left of || the shell would ignore the set -e, and only
  # the check's last line would count.
  ( set -e; eval "$check" )
  [ $? = 0 ] || fail "check failed: $check"
fi
echo "ok: $name"
