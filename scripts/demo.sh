#!/usr/bin/env bash
# demo.sh: builds zelcompress and runs it on a real file end to end: compress, list, test, extract, compare.
#
#   scripts/demo.sh [FILE]     FILE defaults to the GPL-3 text that Debian installs
# Run scripts/setup.sh once first on a new machine.
set -euo pipefail

# FILE is named from the caller's directory, so it is read and made absolute before the cd.
input=${1:-/usr/share/common-licenses/GPL-3}
[ -r "$input" ] || { echo "demo: cannot read $input" >&2; exit 1; }
input=$(realpath "$input")
cd "$(dirname "$0")/.."

echo "== building zelcompress (release preset)"
cmake --preset release >/dev/null
cmake --build --preset release --target zelcompress -j "$(nproc)" >/dev/null
zel=$PWD/build/release/tools/zelcompress/zelcompress
"$zel" --version

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
name=$(basename "$input")
cp "$input" "$work/$name"
cd "$work"
# The copy as the commands name it: a FILE named like an option (-notes) is still a file to them.
file=./$name

for parameters in "" "--mode text" "--mode text --dict 1024"; do
  echo
  echo "== zelcompress ${parameters:-(defaults: binary, 4096)} $name"
  rm -f "$file.zel"
  # -f: a FILE that is itself a .zel file is compressed again, as any other.
  # shellcheck disable=SC2086
  "$zel" -v -f $parameters "$file"
  original=$(wc -c < "$file")
  packed=$(wc -c < "$file.zel")
  # An empty FILE has no ratio: there is nothing to divide by.
  awk -v o="$original" -v p="$packed" 'BEGIN {
    printf "   %d bytes -> %d bytes", o, p
    if (o > 0) printf ", ratio %.1f%% (%.2f:1)", 100 * p / o, o / p
    print ""
  }'
  "$zel" -l "$file.zel" | sed 's/^/   /'
  "$zel" -tv "$file.zel"
  mv "$file" "$file.orig"
  "$zel" -d "$file.zel"
  if cmp "$file" "$file.orig"; then
    echo "   round trip exact: $name is byte for byte the original ($(md5sum < "$file" | cut -c1-32))"
  else
    echo "   ROUND TRIP FAILED" >&2
    exit 1
  fi
  rm "$file.orig"
done

echo
echo "== streaming: cat $name | zelcompress | zelcompress -d | cmp"
# Not `pipeline && echo`: set -e does not stop at a failing command on the left of &&, so a
# broken stream would only have lost its "exact" line.
if ! cat "$file" | "$zel" | "$zel" -d | cmp - "$file"; then
  echo "   STREAMING ROUND TRIP FAILED" >&2
  exit 1
fi
echo "   exact"
echo
echo "== a cut stream is refused and leaves nothing behind"
# In a directory of its own, so that whatever FILE is called, cut.zel is all there should be.
cd "$(mktemp -d "$work/cut.XXXXXX")"
"$zel" -c "../$name" > whole.zel
# Half the stream: a fixed count would leave a short stream whole.
head -c $(($(wc -c < whole.zel) / 2)) whole.zel > cut.zel
rm whole.zel
set +e
"$zel" -d cut.zel
status=$?
set -e
files=$(ls | tr '\n' ' ')
echo "   exit status $status; files now: $files"
if [ "$status" = 0 ] || [ "$files" != "cut.zel " ]; then
  echo "   A CUT STREAM WAS TAKEN: exit status $status, files $files" >&2
  exit 1
fi
