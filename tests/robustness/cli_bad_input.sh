# cli_bad_input.sh: bad input through zelcompress, end to end: rows in the format of tests/cli/cases.sh.
#
# Run by tests/cli/run_case.sh on the same fixtures (good.zel is text.txt compressed). The tool's
# own table has the streams cut at every byte, random and damaged streams; these rows add every
# input of 1 to 4 bytes that matters, each bad header, and a trailer longer than a read block.
# expect_failure checks that `zel -d` exits with 1 (not a signal, not a hang), says the
# documented message, and leaves the directory exactly as it was: no output file, partial or
# whole, and no temporary file.

# The tool under test, for timeout (which cannot run the shell function zel).
zel_run=($prefix "$tool")

# expect_failure FILE PATTERN: zel -d FILE fails cleanly with a message matching PATTERN.
expect_failure() {
  local file=$1 pattern=$2 status message=''
  local before after
  before=$(LC_ALL=C ls -A)  # -A: a temporary file left behind starts with a dot
  timeout 60 "${zel_run[@]}" -d "$file" 2> err.out
  status=$?
  read -r -d '' message < err.out
  rm -f err.out
  [ "$status" = 1 ] || { echo "$file: exit status $status, expected 1: $message" >&2; return 1; }
  [[ $message =~ $pattern ]] || { echo "$file: message does not match $pattern: $message" >&2; return 1; }
  after=$(LC_ALL=C ls -A)
  [ "$after" = "$before" ] ||
    { echo "$file: the directory changed; new:" $(LC_ALL=C comm -13 <(echo "$before") <(echo "$after")) >&2; return 1; }
}

row robust_one_to_four_bytes 0 '' \
  'for s in "\0" "\0\6" "\0\6\1" "\0\6\1\0" "\7\7\1\377" "\0\6\1\376"; do printf "$s" > s.zel; expect_failure s.zel "s.zel: not a compressed stream: too short" || exit 1; rm s.zel; done'
row robust_empty_stream_4_bytes 0 '' 'printf "\0\6\1\377" > e.zel && zel -d e.zel' 'test -f e && test ! -s e && added_only e e.zel'
row robust_each_bad_header 0 '' \
  'for h in "\0\3" "\1\7" "\0\0" "\1\2" "\2\7" "\377\377"; do { printf "$h"; tail -c +3 good.zel; } > h.zel;
     expect_failure h.zel "h.zel: not a compressed stream: bad dictionary size in the header" || exit 1; done;
   for h in "\2\6" "\377\4" "\2\5"; do { printf "$h"; tail -c +3 good.zel; } > h.zel;
     expect_failure h.zel "h.zel: not a compressed stream: bad mode in the header" || exit 1; done; rm h.zel' \
  'unchanged'
row robust_trailing_block 0 'trailing2.zel: 6000 bytes after the end marker were ignored' \
  '{ cat good.zel; head -c 6000 bin.dat; } > trailing2.zel && zel -d trailing2.zel' 'cmp trailing2 text.txt'
