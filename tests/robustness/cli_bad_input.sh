# cli_bad_input.sh: bad input through zelcompress, end to end: rows in the format of tests/cli/cases.sh.
#
# Run by tests/cli/run_case.sh on the same fixtures (good.zel is text.txt compressed). Every bad
# stream is expanded to a file with `zel -d`; expect_failure checks that the tool exits with 1
# (not a signal, not a hang), says the documented message, and leaves the directory exactly as
# it was: no output file, partial or whole, and no temporary file.

# expect_failure FILE PATTERN: zel -d FILE fails cleanly with a message matching PATTERN. Uses
# shell builtins only around the tool, since rows call it hundreds of times.
expect_failure() {
  local file=$1 pattern=$2 status message=''
  local before=(*)
  timeout 60 "${zel_run[@]}" -d "$file" 2> err.out
  status=$?
  read -r -d '' message < err.out
  rm -f err.out
  [ "$status" = 1 ] || { echo "$file: exit status $status, expected 1: $message" >&2; return 1; }
  [[ $message =~ $pattern ]] || { echo "$file: message does not match $pattern: $message" >&2; return 1; }
  local after=(*)
  [ "${after[*]}" = "${before[*]}" ] || { echo "$file: left files behind: ${after[*]}" >&2; return 1; }
}

# expect_documented FILE: for streams whose outcome depends on what their bytes decode to (garbage,
# damage): either a clean failure with one of the stream messages, or success with the output
# `zel -dc` gives and no message. Prints ok or failed, for the row to count.
expect_documented() {
  local file=$1 status
  timeout 60 "${zel_run[@]}" -dc "$file" > expected.out 2> /dev/null
  status=$?
  if [ "$status" = 0 ]; then
    timeout 60 "${zel_run[@]}" -d "$file" 2> err.out || { cat err.out >&2; return 1; }
    [ ! -s err.out ] && cmp -s "${file%.zel}" expected.out || { echo "$file: -d and -dc differ" >&2; return 1; }
    rm -f "${file%.zel}" expected.out err.out
    echo ok
  else
    rm -f expected.out
    expect_failure "$file" 'not a compressed stream|stream is truncated' && echo failed
  fi
}

# The tool under test, for timeout (which cannot run the shell function zel).
zel_run=($prefix "$tool")

# Streams cut at every byte: PREFIX runs the tool under wine, where each start costs much more,
# so there every 13th cut is taken.
cut_step() { if [ -n "$prefix" ]; then echo 13; else echo 1; fi; }

row bad_one_to_four_bytes 0 '' \
  'for s in "\0" "\0\6" "\0\6\1" "\0\6\1\0" "\7\7\1\377" "\0\6\1\376"; do printf "$s" > s.zel; expect_failure s.zel "s.zel: not a compressed stream: too short" || exit 1; rm s.zel; done'
row bad_empty_stream_4_bytes 0 '' 'printf "\0\6\1\377" > e.zel && zel -d e.zel' 'test -f e && test ! -s e && added_only e e.zel'
row bad_headers 0 '' \
  'for h in "\0\3" "\1\7" "\0\0" "\1\2" "\2\7" "\377\377"; do { printf "$h"; tail -c +3 good.zel; } > h.zel;
     expect_failure h.zel "h.zel: not a compressed stream: bad dictionary size in the header" || exit 1; done;
   for h in "\2\6" "\377\4" "\2\5"; do { printf "$h"; tail -c +3 good.zel; } > h.zel;
     expect_failure h.zel "h.zel: not a compressed stream: bad mode in the header" || exit 1; done; rm h.zel' \
  'unchanged'
row bad_cut_at_every_byte 0 '' \
  'head -c 600 text.txt | zel -c > s.zel && size=$(wc -c < s.zel) && test "$size" -gt 100 &&
   for ((n = 0; n < size; n += $(cut_step))); do head -c $n s.zel > c.zel;
     if [ $n -le 4 ]; then m="c.zel: not a compressed stream: too short"; else m="c.zel: stream is truncated: the input ended before the end marker"; fi;
     expect_failure c.zel "$m" || { echo "cut at $n" >&2; exit 1; }; done; rm c.zel s.zel' \
  'unchanged'
row bad_cut_stdin 1 '\(stdin\): stream is truncated' 'head -c 1000 good.zel | zel -d > out'
row bad_random_garbage 0 '' \
  'python3 -c "import random,sys; r=random.Random(8); [open(\"rnd%d.zel\" % i, \"wb\").write(bytes([i % 2, 4 + i % 3]) * (i % 3 > 0) + r.randbytes(50 + 400 * i)) for i in range(12)]" &&
   for f in rnd*.zel; do expect_documented $f || exit 1; done > outcomes && rm rnd*.zel' \
  'grep -q failed outcomes && test "$(grep -c . outcomes)" = 12 && added_only outcomes'
row bad_damaged_middle 0 '' \
  'size=$(wc -c < good.zel) && for k in 1 2 3 4 5 6 7 8; do at=$((size * k / 9));
     python3 -c "import sys; d=bytearray(open(\"good.zel\",\"rb\").read()); d[$at] ^= 0x5A; d[$at + 1] = 0; open(\"d$k.zel\",\"wb\").write(d)";
     expect_documented d$k.zel || exit 1; rm d$k.zel; done > outcomes' \
  'test "$(grep -c . outcomes)" = 8 && added_only outcomes'
row bad_trailing_garbage 0 'trailing2.zel: 6000 bytes after the end marker were ignored' \
  '{ cat good.zel; head -c 6000 bin.dat; } > trailing2.zel && zel -d trailing2.zel' 'cmp trailing2 text.txt'
