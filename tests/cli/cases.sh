# cases.sh: the zelcompress cases, one row each, run by run_case.sh natively and under wine.
#
#   row NAME EXIT STDERR COMMAND [CHECK]
#
# COMMAND runs in a fresh copy of the fixtures (text.txt, bin.dat, empty, big.dat of 5 MB, and
# the streams good.zel = text.txt compressed, cut.zel, damaged.zel, badmode.zel, baddict.zel,
# short.zel, zero.zel (0 bytes), trailing.zel); `zel` is the tool under test, `zel_small` the build with a
# 64 KiB byte budget for Compress and Extract. EXIT is COMMAND's exit status; STDERR an extended
# regular expression that standard error must match, or '' for an empty standard error. CHECK
# runs afterwards and must succeed; `unchanged` says the directory is exactly as before (inputs
# untouched, nothing left behind), `added_only F...` that only F... were added, `round_trip HEX
# F...` that each F.zel has header bytes HEX and expands back to F. row_native rows need a
# POSIX process (signals, terminals, limits, device paths, mount namespaces, which the wine server
# does not share) and are skipped under wine; row_windows rows need Windows names (devices such
# as NUL) and run only under wine. A command
# that exits with 77 could not run on this machine: the case is skipped.

# Round trips of every mode and dictionary size; the default is the library's own: binary, 4096.
row roundtrip_default     0 '' 'zel text.txt bin.dat empty big.dat' 'round_trip 0006 text.txt bin.dat empty big.dat'
row roundtrip_binary_1024 0 '' 'zel --mode binary --dict 1024 text.txt bin.dat empty big.dat' 'round_trip 0004 text.txt bin.dat empty big.dat'
row roundtrip_binary_2048 0 '' 'zel --mode binary --dict 2048 text.txt bin.dat empty big.dat' 'round_trip 0005 text.txt bin.dat empty big.dat'
row roundtrip_binary_4096 0 '' 'zel --mode=binary --dict=4096 text.txt bin.dat empty big.dat' 'round_trip 0006 text.txt bin.dat empty big.dat'
row roundtrip_text_1024   0 '' 'zel --mode text --dict 1024 text.txt bin.dat empty big.dat' 'round_trip 0104 text.txt bin.dat empty big.dat'
row roundtrip_text_2048   0 '' 'zel --mode text --dict 2048 text.txt bin.dat empty big.dat' 'round_trip 0105 text.txt bin.dat empty big.dat'
row roundtrip_text_4096   0 '' 'zel --mode text text.txt bin.dat empty big.dat' 'round_trip 0106 text.txt bin.dat empty big.dat'
row empty_stream          0 '' 'zel empty' 'test "$(od -An -tx1 empty.zel | tr -d " \n")" = 000601ff'
row_native keeps_mode_and_time 0 '' 'chmod 640 text.txt && zel -k text.txt' \
  'test -f text.txt && test ! text.txt.zel -ot text.txt && test ! text.txt.zel -nt text.txt && test "$(stat -c %a text.txt.zel)" = 640'
# Root compressing another user's file: the output, which replaces it under --rm, stays theirs.
row_native keeps_owner    0 '' '[ "$(id -u)" = 0 ] || exit 77; chown 65534:65534 text.txt && chmod 600 text.txt &&
   zel --rm text.txt && stat -c %u:%g text.txt.zel > owner.zel && zel -d --rm text.txt.zel' \
  'test "$(cat owner.zel)" = 65534:65534 && test "$(stat -c %u:%g:%a text.txt)" = 65534:65534:600'
# A place named with -o is the caller's: root writing there does not hand the input's owner a file.
row_native owner_not_given_with_o 0 '' '[ "$(id -u)" = 0 ] || exit 77; chown 65534:65534 text.txt && zel -o out.zel text.txt' \
  'test "$(stat -c %u:%g out.zel)" = 0:0 && cmp out.zel good.zel'
row remove_input          0 '' 'zel --rm text.txt && zel -d --rm text.txt.zel' 'unchanged'
row decompress_named      0 '' 'zel -d -o plain good.zel' 'cmp plain text.txt && added_only plain'

# Standard input and output, and the streaming routes: all give the same stream as Compress.
row stdin_pipeline        0 '' 'cat big.dat | zel | zel -d > back' 'cmp back big.dat'
row stdin_dash            0 '' 'zel - < bin.dat > b.zel && zel -dc - < b.zel > back' 'cmp back bin.dat && zel -c bin.dat | cmp - b.zel'
row stdin_text_mode       0 '' 'cat text.txt | zel --mode text --dict 2048 > t.zel' 'header t.zel 0105 && zel -d < t.zel | cmp - text.txt'
row stdin_to_output_file  0 '' 'zel -o out.zel < text.txt' 'cmp out.zel good.zel'
row stdin_from_the_middle  0 '' '{ printf "fourteen bytes" && cat good.zel; } > led.zel &&
   { dd bs=14 count=1 of=/dev/null status=none && zel -d > back; } < led.zel' 'cmp back text.txt'
row stdout_keeps_input    0 '' 'zel -c text.txt > t.zel' 'cmp t.zel good.zel && added_only t.zel'
row stdin_in_pieces       0 '' '{ head -c 100 good.zel; sleep 0.3; tail -c +101 good.zel; } | zel -d > back' 'cmp back text.txt'
row route_handles         0 'big.dat: through Compress on the file handles' 'zel -vv big.dat'
row route_over_budget     0 'big.dat: through PipeCompress on the descriptors' 'zel_small -vv -c big.dat > small.zel' \
  'zel -c big.dat | cmp - small.zel && zel_small -dc small.zel | cmp - big.dat'
row_native verbose_sizes_unpositioned 0 'text.txt: .* bytes\)' \
  'zel -v -c text.txt > /dev/null && echo old > log && zel -v -c text.txt >> log' \
  'test "$(grep -c "(`wc -c < text.txt` -> `wc -c < good.zel` bytes)" "$STDERR")" = 2'
# A pipe has no position to count by: the size is what was written into it.
row verbose_sizes_pipe    0 'text.txt: .* bytes\)' 'zel -v -c text.txt | cat > out.zel' \
  'grep -q "(`wc -c < text.txt` -> `wc -c < good.zel` bytes)" "$STDERR" && cmp out.zel good.zel && added_only out.zel'
# A handle opened for appending only (as Go's and Rust's append modes open one) writes at the end
# whatever its position, so the position does not tell what was written.
row_windows verbose_sizes_appending 0 'text.txt: .* bytes\)' \
  'echo old > log && $prefix "$(dirname "$tool")/zel_test_append_stdout.exe" log "$(winepath -w "$tool")" -v -c text.txt' \
  'grep -q "(`wc -c < text.txt` -> `wc -c < good.zel` bytes)" "$STDERR" && tail -c +5 log | cmp - good.zel && added_only log'
# Written after other output in the file, the handle route's size is still that of the stream alone.
row_native verbose_sizes_positioned 0 'text.txt: through Compress on the file handles' '{ echo old; zel -vv -c text.txt; } > log' \
  'grep -q "^zelcompress: text.txt: $(ratio $(wc -c < good.zel) $(wc -c < text.txt)) ($(wc -c < text.txt) -> $(wc -c < good.zel) bytes)$" "$STDERR"'
# The same through cmd's `>>`, whose handle writes at its position, which is past the old text.
row_windows verbose_sizes_positioned_by_cmd 0 'text.txt: through Compress on the file handles' \
  'echo old > log && $prefix cmd /c "$(winepath -w "$tool") -vv -c text.txt >> log"' \
  'grep -q "(`wc -c < text.txt` -> `wc -c < good.zel` bytes)" "$STDERR" && tail -c +5 log | cmp - good.zel && added_only log'
row route_engine          0 'text.txt: through the engine.s CompressStream' 'zel -vv --mode text text.txt' \
  'zel -vv -d < text.txt.zel 2> err | cmp - text.txt && grep -q "through the engine.s ExpandStream" err'
row route_sessions        0 '\(stdin\): through a compress session' 'cat big.dat | zel -vv > b.zel' \
  'cmp b.zel <(zel -c big.dat) && cat b.zel | zel -vv -d 2> err | cmp - big.dat && grep -q "through an expand session" err'
# tie: the same 16 bytes after 00 far back, after C2 nearer, and at the very end, so the byte past the
# end of input, which the working block holds, decides its last match: a block left over from big.dat shows.
row same_bytes_per_file   0 '' \
  'printf "KLMNOPQRSTUVWXYZ\0#KLMNOPQRSTUVWXYZ\302%%KLMNOPQRSTUVWXYZ" > tie && zel big.dat tie text.txt bin.dat' \
  'cmp text.txt.zel good.zel && zel -c bin.dat | cmp - bin.dat.zel && zel -c tie | cmp - tie.zel'

# -t and -l.
row test_good             0 'good.zel: OK, [0-9]+ bytes' 'zel -tv good.zel' 'grep -q "OK, $(wc -c < text.txt) bytes" "$STDERR" && unchanged'
row test_cut              1 'cut.zel: stream is truncated: the input ended before the end marker' 'zel -t cut.zel' 'unchanged'
row test_damaged          1 'damaged.zel: stream is truncated' 'zel -t damaged.zel' 'unchanged'
row test_bad_mode         1 'badmode.zel: not a compressed stream: bad mode in the header' 'zel -t badmode.zel' 'unchanged'
row test_bad_dictionary   1 'baddict.zel: not a compressed stream: bad dictionary size in the header' 'zel -t baddict.zel' 'unchanged'
row test_short            1 'short.zel: not a compressed stream: too short' 'zel -t short.zel' 'unchanged'
row test_empty            1 'zero.zel: not a compressed stream: too short' 'zel -t zero.zel' 'unchanged'
row test_goes_on          1 '^zelcompress: cut.zel: stream is truncated' 'zel -t good.zel cut.zel bin.dat good.zel' \
  'test "$(grep -c . "$STDERR")" = 2 && grep -q "bin.dat: not a compressed stream" "$STDERR"'
row list_default          0 '' 'zel -l good.zel > listing' \
  'test "$(wc -l < listing)" = 2 && grep -Eq "^binary +4096 +$(wc -c < good.zel) +$(wc -c < text.txt) +$(ratio $(wc -c < good.zel) $(wc -c < text.txt)) +$(wc -c < good.zel) +good.zel" listing'
row list_text_1024        0 '' 'zel --mode text --dict 1024 -c big.dat > b.zel && cat good.zel | zel -l b.zel - > listing' \
  'grep -Eq "^text +1024 +$(wc -c < b.zel) +$(wc -c < big.dat) " listing && grep -Eq "^binary +4096 .*\(stdin\)" listing &&
   packed=$(($(wc -c < b.zel) + $(wc -c < good.zel))) plain=$(($(wc -c < big.dat) + $(wc -c < text.txt))) &&
   grep -Eq "^total +$packed +$plain +$(ratio $packed $plain) .*\(2 files\)" listing'
row list_long_path        0 '' \
  'd=$(printf "d%.0s" $(seq 200)) && mkdir -p $d/$d/$d && cp good.zel $d/$d/$d/ && zel -l $d/$d/$d/good.zel good.zel > listing' \
  'test "$(wc -l < listing)" = 4 && grep -Eq "  (d{200}/){3}good.zel" listing && grep -Eq "^binary .*  good.zel" listing'
row list_trailing         0 '' 'zel -l trailing.zel > listing' \
  'grep -Eq "^binary +4096 +$(wc -c < trailing.zel) +$(wc -c < text.txt) +[0-9.]+% +$(wc -c < good.zel) +trailing.zel" listing'
row list_bad              1 'cut.zel: stream is truncated' 'zel -l cut.zel > listing' 'test "$(wc -l < listing)" = 1'
row_native list_disk_full  1 '^zelcompress: \(stdout\): the disk is full$' 'zel -l good.zel > /dev/full' 'unchanged'
# The Windows runtime's stdio writes at once into a character device such as /dev/full (as onto
# a console) and only marks the stream when that fails; a flush of the empty buffer says nothing.
row stdio_to_failing_device 1 '^zelcompress: \(stdout\): ' \
  'zel -l good.zel > /dev/full; a=$?; zel -V > /dev/full; b=$?; zel --help > /dev/full; echo $a $b $? > statuses; exit $a' \
  'test "$(cat statuses)" = "1 1 1" && test "$(grep -c "^zelcompress: (stdout): " "$STDERR")" = 3 && added_only statuses'
row trailing_warning      0 '^zelcompress: trailing.zel: 14 bytes after the end marker were ignored \(the stream is [0-9]+ bytes\)' \
  'zel -d trailing.zel' 'cmp trailing text.txt && grep -q "(the stream is $(wc -c < good.zel) bytes)" "$STDERR"'
row trailing_pipe         0 '\(stdin\): 14 bytes after the end marker were ignored' 'cat trailing.zel | zel -d > back' 'cmp back text.txt'
row trailing_quiet        0 '' 'zel -tq trailing.zel'
row trailing_kept_by_rm   0 'trailing.zel: kept \(--rm\), since the bytes after its end marker are not in the output' \
  'zel -d --rm trailing.zel' 'cmp trailing text.txt && added_only trailing'
row trailing_kept_quietly 0 '' 'zel -dq --rm trailing.zel' 'cmp trailing text.txt && added_only trailing'
# A file still being written to (a log) grows while it is read: --rm must not remove what the
# output lacks. The tool is held still once its output is under way, while the file grows.
row_native rm_keeps_changed_input 0 '^zelcompress: grown.dat: kept \(--rm\), since it changed while it was read' \
  'while_paused "echo \"one more line\" >> grown.dat" --rm' \
  'test "$(tail -c 14 grown.dat)" = "one more line" &&
   zel -dc grown.dat.zel | cmp - <(for i in 1 2 3 4; do cat big.dat; done) && added_only grown.dat grown.dat.zel'
# Rewritten in place, at the same size, the input has changed all the same.
row_native rm_keeps_rewritten_input 0 '^zelcompress: grown.dat: kept \(--rm\), since it changed while it was read' \
  'while_paused "printf X | dd of=grown.dat bs=1 seek=100 conv=notrunc status=none" --rm' \
  'test "$(head -c 101 grown.dat | tail -c 1)" = X && added_only grown.dat grown.dat.zel'
# The output's name taken while the tool ran: without -f it is not replaced, and the run fails.
row_native output_made_meanwhile 1 '^zelcompress: grown.dat.zel: already exists; use -f to overwrite$' \
  'while_paused "echo old > grown.dat.zel"' \
  'test "$(cat grown.dat.zel)" = old && added_only grown.dat grown.dat.zel'
# Where the tool cannot be stopped (under wine), the name is taken while it waits on its pipe: the
# rename into place must not replace it, nor leave the temporary file behind when it fails.
row_windows output_made_meanwhile_pipe 1 '^zelcompress: out.zel: already exists; use -f to overwrite' \
  '{ head -c 100000 big.dat
     wait_for_temporary out.zel 500 0.02 && echo old > out.zel
   } | zel -o out.zel' \
  'test "$(cat out.zel)" = old && added_only out.zel'

# The long spellings of the short options, each doing what its short one does.
row long_options          0 '' 'echo old > text.txt.zel && zel --compress --keep --force --quiet text.txt &&
   zel --decompress --stdout text.txt.zel > back && zel --uncompress --to-stdout text.txt.zel > back2 &&
   zel --test --verbose text.txt.zel 2> tested && zel --list text.txt.zel > listing && zel --version > version' \
  'cmp text.txt.zel good.zel && cmp back text.txt && cmp back2 text.txt && grep -q "text.txt.zel: OK" tested &&
   grep -q "^binary  4096 .* text.txt.zel" listing && grep -q "^zelcompress " version &&
   added_only text.txt.zel back back2 tested listing version'

# Refusals and failures: nothing partial is ever left, inputs stay as they were.
row refuse_overwrite      1 'text.txt.zel: already exists; use -f to overwrite' 'echo old > text.txt.zel && zel text.txt' \
  'test "$(cat text.txt.zel)" = old && added_only text.txt.zel'
row force_overwrite       0 '' 'echo old > text.txt.zel && zel -f text.txt' 'cmp text.txt.zel good.zel && added_only text.txt.zel'
row force_overwrite_stdout 0 '' 'echo old > text.txt.zel && zel -f text.txt >> text.txt.zel' 'cmp text.txt.zel good.zel && added_only text.txt.zel'
row refuse_overwrite_d    1 'good: already exists' 'echo old > good && zel -d good.zel' 'test "$(cat good)" = old && added_only good'
row decompress_truncated  1 'cut.zel: stream is truncated: the input ended before the end marker' 'zel -d cut.zel' 'unchanged'
row decompress_bad_header 1 'badmode.zel: not a compressed stream: bad mode' 'zel -d --rm badmode.zel' 'unchanged'
row decompress_garbage    1 'garbage.zel: not a compressed stream' 'cp text.txt garbage.zel && zel -d garbage.zel' 'added_only garbage.zel'
row decompress_pipe_cut   1 '\(stdin\): stream is truncated' 'zel -d < cut.zel > /dev/null'
row small_budget_cut      1 'cut.zel: stream is truncated' 'zel_small -d cut.zel' 'unchanged'
row unknown_suffix        1 'text.txt: unknown suffix \(not \.zel\) -- use -o FILE or -c' 'zel -d text.txt' 'unchanged'
row already_suffixed      1 'good.zel: already has the .zel suffix' 'zel good.zel' 'unchanged'
row missing_input         1 'nosuch: No such file or directory' 'zel nosuch text.txt' 'added_only text.txt.zel'
row empty_name            1 "^zelcompress: '': No such file or directory" 'zel "" text.txt' 'added_only text.txt.zel'
row missing_output_dir    1 '^zelcompress: nosuch/out.zel: cannot create the output: No such file or directory' \
  'zel -o nosuch/out.zel text.txt' 'unchanged'
row output_is_input       1 'text.txt: is the input file -- skipped' 'zel -d -f -o text.txt text.txt' 'unchanged'
# Another spelling of the input's name is the input all the same: refused before any work.
row output_is_input_spelled 1 '^zelcompress: ./text.txt: is the input file -- skipped' \
  'zel -f --rm -o ./text.txt text.txt' 'unchanged'
row_windows output_is_input_case 1 '^zelcompress: TEXT.TXT: is the input file -- skipped' \
  'zel -f --rm -o TEXT.TXT text.txt' 'unchanged'
row_native output_names_stdout 0 '' 'zel -f -o /proc/self/fd/1 text.txt > out.zel' 'cmp out.zel good.zel && added_only out.zel'
row_native stdout_is_input 1 '^zelcompress: \(stdout\): is the input file -- skipped$' \
  '(ulimit -f 4096; zel -c text.txt >> text.txt || zel -d < good.zel >> good.zel)' 'unchanged'
row_native stdin_is_output 1 '^zelcompress: text.txt: is the input file -- skipped$' \
  'zel -f -o text.txt < text.txt || zel -d -f -o good.zel < good.zel' \
  'test "$(grep -c "is the input file -- skipped$" "$STDERR")" = 2 && unchanged'
# The same through handles that cmd opened, which wine, unlike bash's descriptors, tells apart.
row_windows stdout_is_input_by_cmd 1 '^zelcompress: \(stdout\): is the input file -- skipped' \
  '$prefix cmd /c "$(winepath -w "$tool") -c text.txt >> text.txt"' 'unchanged'
row_windows stdin_is_output_by_cmd 1 '^zelcompress: text.txt: is the input file -- skipped' \
  '$prefix cmd /c "$(winepath -w "$tool") -f -o text.txt < text.txt"' 'unchanged'
# A closed descriptor: under wine the program still finds a standard handle in its place.
row_native stdout_closed  1 '^zelcompress: \(stdout\): standard output is closed$' 'zel -c text.txt >&-' 'unchanged'
row_native stdout_closed_by_name 1 '^zelcompress: /proc/self/fd/1: standard output is closed$' \
  'zel -f -o /proc/self/fd/1 text.txt >&-' 'unchanged'
row_native stdin_closed   1 '^zelcompress: \(stdin\): standard input is closed$' 'zel bin.dat - <&- > out.zel' \
  'test ! -s out.zel && added_only bin.dat.zel out.zel'
row unicode_names         0 '' 'cp text.txt "données 数据.txt" && zel "données 数据.txt" && zel -d -o "back ü.txt" "données 数据.txt.zel"' \
  'cmp "données 数据.txt.zel" good.zel && cmp "back ü.txt" text.txt'
# A backslash is a separator on Windows only: on POSIX it is part of the name.
row_native backslash_name 0 '' 'cp text.txt "a\b" && zel "a\b" && zel -d -o "c\d" "a\b.zel"' \
  'cmp "a\b.zel" good.zel && cmp "c\d" text.txt && no_temporaries'
# A device by its reserved name is written into, as /dev/null is elsewhere: no file, nothing left.
row_windows device_names 0 '' 'zel -d -o NUL good.zel && zel -f -o nul text.txt' 'unchanged'
# A drive-relative name (Z:out.zel, Z: being the drive of the current directory) is in that
# drive's current directory: the temporary file goes there too, named after out.zel alone (a
# colon inside a name would make an NTFS stream of it). The input ends once it has been seen.
row_windows drive_relative_names 0 '' \
  '{ head -c 100000 big.dat
     for i in $(seq 500); do ls .out.zel.tmp-* > /dev/null 2>&1 && { touch seen; break; }; sleep 0.02; done
   } | zel -o Z:out.zel && zel Z:text.txt && zel -d -o Z:back Z:text.txt.zel && rm seen' \
  'zel -dc out.zel | cmp - <(head -c 100000 big.dat) && cmp text.txt.zel good.zel && cmp back text.txt &&
   added_only out.zel text.txt.zel back'
# The console by its name, and standard output sent there by name: opened for writing only, which
# the console's mode cannot be read through, it is a terminal all the same. Under wine the console
# is script's terminal, its lines drawn with escape sequences (taken out here).
row_windows no_terminal_by_device_name 1 '^zelcompress: CON: compressed data not written to a terminal' \
  'printf "%s\n" "$prefix \"$tool\" -o CON text.txt" "$prefix cmd /c \"$(winepath -w "$tool") -c text.txt > CON\"" > console.sh &&
   script -qec "bash console.sh" /dev/null < /dev/null > tty.out; s=$?
   sed "s/\x1b\[[0-9;?]*[A-Za-z]//g" tty.out | grep -a zelcompress >&2; exit $s' \
  'test "$(grep -c "compressed data not written to a terminal" "$STDERR")" = 2 && rm tty.out console.sh && unchanged'
# Names on the console: its code page is not UTF-8, so the tool's messages and -l's rows reach it
# as UTF-16, and a name outside the ASCII range shows as it is (on script's terminal, in UTF-8).
row_windows console_names 0 '' \
  'cp good.zel données.zel && printf "%s\n" "$prefix \"$tool\" -tv données.zel" "$prefix \"$tool\" -l données.zel" > console.sh &&
   LC_ALL=C.UTF-8 script -qec "bash console.sh" /dev/null < /dev/null > tty.out' \
  'perl -pe "s/\e\[(\d*)C/\" \" x (\$1 || 1)/ge; s/\e\[[0-9;?]*[A-Za-z]//g; s/\r//g" tty.out > shown &&
   grep -q "^zelcompress: données.zel: OK, $(wc -c < text.txt) bytes" shown && grep -Eq "^binary +4096 .* données.zel$" shown'
# Windows names ignore case: a .ZEL file is a .zel file, to expand and not to compress again.
row_windows suffix_in_capitals 1 '^zelcompress: BACK.ZEL: already has the .zel suffix' \
  'cp good.zel BACK.ZEL && zel -d BACK.ZEL && zel BACK.ZEL' 'cmp BACK text.txt && added_only BACK.ZEL BACK'
# A read-only input goes under --rm as it does on POSIX, where only the directory is asked.
row_windows remove_read_only_input 0 '' \
  'chmod a-w text.txt && zel --rm text.txt && chmod a-w text.txt.zel && zel -d --rm text.txt.zel' 'unchanged'
# The output's time is the input's to the 100 ns that Windows keeps, not cut to the second: one a
# fraction of a second older than its input would look out of date to make.
row_windows keeps_time_exactly 0 '' \
  'touch -d @1577934245.678901234 text.txt && zel text.txt && zel -d -o back text.txt.zel' \
  'test "$(date -r text.txt.zel +%s.%N)" = 1577934245.678901200 && test "$(date -r back +%s.%N)" = 1577934245.678901200 &&
   added_only text.txt.zel back'
row directory_input       1 'sub: is a directory -- skipped' 'mkdir sub && zel sub' 'unchanged'
# A read that fails on standard input is a failed run, not the end of the input and an empty stream.
row_native stdin_read_fails 1 '^zelcompress: \(stdin\): reading the input failed: Is a directory$' 'mkdir sub && zel -c < sub > out.zel' \
  'test ! -s out.zel'
row disk_full_stdout      1 '\(stdout\): the disk is full' 'zel -c big.dat > /dev/full' 'unchanged'
row disk_full_pipe        1 '\(stdout\): the disk is full' 'cat big.dat | zel > /dev/full' 'unchanged'
row disk_full_expand      1 '\(stdout\): the disk is full' 'zel -dc good.zel > /dev/full' 'unchanged'
row_native disk_full_device 1 '/dev/full: the disk is full' 'zel -o /dev/full text.txt' 'unchanged'
# A network file system may tell only at the close that what was written could not be stored:
# standard output's failing close must not end in success, for data as for a listing.
row_native stdout_close_fails 1 '^zelcompress: \(stdout\): writing the output failed: Input/output error$' \
  'with_failing_close "$tool" -c text.txt > out.zel; s=$?; with_failing_close "$tool" -l good.zel > listing && exit 3; exit $s' \
  'test "$(grep -c "writing the output failed" "$STDERR")" = 2 && cmp out.zel good.zel && grep -q "^binary " listing &&
   added_only out.zel listing'
# The same for the output file: a close that fails leaves nothing in place and fails the run.
row_native output_close_fails 1 '^zelcompress: text.txt.zel: cannot put the output in place: Input/output error$' \
  'with_failing_temp_close "$tool" text.txt' 'unchanged'
row_native long_name      0 '' 'long=$(printf "n%.0s" $(seq 240)) && cp text.txt $long && zel $long && zel -dc $long.zel | cmp - text.txt'
row_native disk_full_file 1 'tiny/big.dat.zel: the disk is full' 'on_tiny_disk "$tool -o tiny/big.dat.zel big.dat"' \
  'test "$(cat leftovers)" = "" && unchanged_but leftovers'
row_native disk_full_file_pipe 1 'tiny/out.zel: the disk is full' 'on_tiny_disk "cat big.dat | $tool --mode text -o tiny/out.zel"' \
  'test "$(cat leftovers)" = "" && unchanged_but leftovers'
row_native file_too_large 1 'big.dat.zel: writing the output failed' '(ulimit -f 200; zel big.dat)' 'unchanged'
row_native file_too_large_pipe 1 'out.zel: writing the output failed: File too large' '(ulimit -f 200; cat big.dat | zel -o out.zel)' 'unchanged'
row_native unwritable_dir 1 'text.txt.zel: cannot create the output: Permission denied' \
  'mkdir ro && cp text.txt ro/ && chmod 555 ro
   as_nobody "$tool" -t good.zel 2> /dev/null || { chmod 755 ro; exit 77; }  # the build is out of its reach
   as_nobody "$tool" ro/text.txt; s=$?; chmod 755 ro; exit $s' \
  'test -z "$(ls -A ro | grep -v "^text.txt$")"'
# An input that cannot be removed under --rm fails the run, though its output is in place.
row_native rm_fails 1 '^zelcompress: ro/text.txt: cannot remove the input: Permission denied$' \
  'mkdir ro w && cp text.txt ro/ && chmod 555 ro && chmod 777 w
   as_nobody "$tool" -t good.zel 2> /dev/null || { chmod 755 ro; exit 77; }  # the build is out of its reach
   as_nobody "$tool" --rm -o w/out.zel ro/text.txt; s=$?; chmod 755 ro; exit $s' \
  'test -f ro/text.txt && cmp w/out.zel good.zel'
# No thread to be had for a library call (a process limit reached): the file fails cleanly and
# leaves nothing behind, where an uncaught exception aborted the tool over its temporary file.
row_native no_thread      1 '^zelcompress: text.txt: no thread could be started for the library call: Resource temporarily unavailable$' \
  'mkdir w && cp text.txt w/ && chmod 777 w && cd w &&
   as_nobody "$tool" -t ../good.zel 2> /dev/null || exit 77  # the build is out of its reach
   as_nobody bash -c "ulimit -u 1 && exec \"\$0\" \"\$@\"" "$tool" text.txt' \
  'test "$(ls -A w)" = text.txt'
row_native interrupt      130 'interrupted; no output was kept' \
  'set -m; { head -c 100000 big.dat; sleep 3; } | zel -o out.zel &
   for i in $(seq 100); do ls .out.zel.tmp-* > /dev/null 2>&1 && break; sleep 0.05; done
   ls .out.zel.tmp-* > /dev/null || exit 3; sleep 0.2; kill -INT %1; wait %1' 'unchanged'
row_native interrupt_stdout 130 '\(stdin\): interrupted; what was written to \(stdout\) stays there' \
  'set -m; { head -c 300000 big.dat; sleep 3; } | zel > out.zel &
   for i in $(seq 100); do test -s out.zel && break; sleep 0.05; done
   test -s out.zel || exit 3; kill -INT %1; wait %1' 'test -s out.zel'
row_native interrupt_file 130 'huge.dat: interrupted; no output was kept' \
  'for i in $(seq 20); do cat big.dat; done > huge.dat; set -m; zel huge.dat &
   for i in $(seq 200); do ls .huge.dat.zel.tmp-* > /dev/null 2>&1 && break; sleep 0.02; done
   kill -INT %1; wait %1' 'unchanged_but huge.dat'
# A reader that has stopped reading: the signal must end the write it blocks, not wait for it.
row_native interrupt_stalled_reader 143 'big.dat: interrupted; what was written to p stays there' \
  'mkfifo p || exit 1; "$tool" -o p big.dat & pid=$!
   exec 3< p; sleep 0.3; kill -TERM $pid
   running() { ps -o stat= -p $pid | grep -qv Z; }  # an ended tool waits as a zombie
   for i in $(seq 40); do running || break; sleep 0.05; done
   running && { cat <&3 > /dev/null; wait $pid; exit 3; }
   wait $pid' 'rm p && unchanged'
# Standard error a pipe nobody reads: -vv's line ends the tool by SIGPIPE, after the output is in place.
row_native stderr_broken_pipe 141 '' \
  'python3 -c "import os, signal, sys
read_end, write_end = os.pipe(); os.close(read_end); os.dup2(write_end, 2)
signal.signal(signal.SIGPIPE, signal.SIG_DFL); os.execv(sys.argv[1], sys.argv[1:])" "$tool" -vv text.txt' \
  'cmp text.txt.zel good.zel && added_only text.txt.zel'
row_native no_terminal_output 1 'compressed data not written to a terminal' \
  'script -qec "'"$tool"' -c text.txt" /dev/null > tty.out; s=$?; grep -a zelcompress tty.out >&2; exit $s' 'rm tty.out && unchanged'
row_native no_terminal_by_path 1 '/dev/tty: compressed data not written to a terminal' \
  'script -qec "'"$tool"' -o /dev/tty text.txt" /dev/null > tty.out; s=$?; grep -a zelcompress tty.out >&2; exit $s' \
  'rm tty.out && unchanged'
row_native no_terminal_input_by_path 1 '/dev/tty: compressed data not read from a terminal' \
  'script -qec "'"$tool"' -t /dev/tty" /dev/null < /dev/null > tty.out; s=$?; grep -a zelcompress tty.out >&2; exit $s' \
  'rm tty.out && unchanged'
row_native progress_bar   0 '' \
  'script -qec "{ head -c 300000 big.dat; sleep 1.5; cat big.dat; } | '"$tool"' -o out.zel" /dev/null > tty.out' \
  'grep -aq "B/s" tty.out && zel -dc out.zel > back && { head -c 300000 big.dat; cat big.dat; } | cmp - back'
row_native progress_quiet 0 '' \
  'script -qec "{ head -c 300000 big.dat; sleep 1.5; cat big.dat; } | '"$tool"' -q -o out.zel" /dev/null > tty.out' \
  'test ! -s tty.out && zel -dc out.zel > back && { head -c 300000 big.dat; cat big.dat; } | cmp - back'

# scripts/demo.sh on a file named like an option: every command takes it as a name. On a .zel
# file, compressed again as any other. On an empty file: no ratio of nothing (mawk's inf, or
# gawk's fatal division by zero).
row_native demo_option_like_name 0 'cut.zel: stream is truncated' 'cp text.txt ./-notes && demo ./-notes' \
  'test "$(grep -c "round trip exact" demo.out)" = 3 && grep -qx "   exact" demo.out && cmp ./-notes text.txt'
row_native demo_zel_suffix 0 'cut.zel: stream is truncated' 'cp good.zel g.zel && demo g.zel' \
  'test "$(grep -c "round trip exact" demo.out)" = 3 && grep -qx "   exact" demo.out && cmp g.zel good.zel'
row_native demo_empty_file 0 'cut.zel: not a compressed stream: too short' 'demo empty' \
  'test "$(grep -c "round trip exact" demo.out)" = 3 && grep -qx "   0 bytes -> 4 bytes" demo.out'
# scripts/make_corpus.py takes its one argument for the output folder: --help, or an option it
# does not know, must get the usage, not 48 MiB of corpus in a folder named after the option.
row make_corpus_help 0 '' 'python3 "$source_dir/scripts/make_corpus.py" --help > help.txt' \
  'grep -q "make_corpus.py \[OUTPUT_DIR\]" help.txt && added_only help.txt'
row make_corpus_unknown_option 2 '^usage: .*make_corpus.py' 'python3 "$source_dir/scripts/make_corpus.py" --smal out' \
  'unchanged'
# The Python benchmark's --help needs no built package, and a mistyped option is not a file name.
row bench_py_help 0 '' 'python3 "$source_dir/python/benchmarks/bench.py" --help > help.txt' \
  'grep -q "bench.py \[FILE\] \[--reps N\]" help.txt && added_only help.txt'
row bench_py_unknown_option 2 '^usage: .*bench.py' 'python3 "$source_dir/python/benchmarks/bench.py" --rpes 3' 'unchanged'
# A CSV with no figures (a run stopped before its first) gets a one-line error, not a traceback.
row bench_report_no_rows 1 '^bench_report: .*empty.csv holds no measurements' \
  'echo file,codec,operation,mb_per_s > empty.csv && python3 "$source_dir/scripts/bench_report.py" empty.csv' 'added_only empty.csv'
# The shell scripts answer --help with their usage and build nothing; test.sh names a mistyped
# suite (before any suite runs) instead of handing it to cmake as a preset.
row test_sh_help 0 '' 'bash "$source_dir/scripts/test.sh" --help > help.txt' \
  'grep -q "scripts/test.sh release asan" help.txt && added_only help.txt'
row test_sh_unknown_suite 2 '^unknown suite relase' 'bash "$source_dir/scripts/test.sh" relase' 'unchanged'
row fuzz_sh_help 0 '' 'bash "$source_dir/scripts/fuzz.sh" --help > help.txt' \
  'grep -q "scripts/fuzz.sh --ci" help.txt && added_only help.txt'
row make_fuzz_seeds_help 0 '' 'bash "$source_dir/scripts/make_fuzz_seeds.sh" --help > help.txt' \
  'grep -q "make_fuzz_seeds.sh \[BUILD_DIR\]" help.txt && added_only help.txt'

# Bad input end to end: whatever the bytes, a clear result, no crash, no hang, and output only
# after success. `expect_outcome F` checks one run of `zel -d F.zel` (status in $s, messages
# in err): success leaves F, failure one of the stream messages and no F.
row bad_cut_every_byte    0 '' \
  'head -c 200 text.txt > small && zel --mode text small && size=$(wc -c < small.zel)
   for ((n = 0; n < size; n++)); do
     head -c $n small.zel > cut.zel
     zel -d cut.zel 2> err; s=$?
     if ((n <= 4)); then want="not a compressed stream: too short"; else want="stream is truncated"; fi
     [ $s = 1 ] && grep -q "^zelcompress: cut.zel: $want" err && [ ! -e cut ] ||
       { echo "cut at $n of $size: status $s: $(cat err)" >&2; exit 1; }
   done; no_temporaries'
row bad_random_streams    0 '' \
  'for seed in $(seq 1 30); do
     python3 -c "import random, sys; r = random.Random($seed)
sys.stdout.buffer.write(bytes([$seed % 2, 4 + $seed % 3]) + r.randbytes(r.randrange(3, 3000)))" > g.zel
     zel -d g.zel 2> err; s=$?
     expect_outcome g || { echo "seed $seed" >&2; exit 1; }
   done; no_temporaries'
row bad_damaged_middle    0 '' \
  'size=$(wc -c < good.zel)
   for pos in 2 3 100 1000 $((size / 2)) $((size - 10)) $((size - 2)); do
     for byte in "\x00" "\xff" "\x5a"; do
       cp good.zel d.zel && printf "$byte" | dd of=d.zel bs=1 seek=$pos conv=notrunc status=none
       zel -d d.zel 2> err; s=$?
       expect_outcome d || { echo "byte $byte at $pos" >&2; exit 1; }
     done
   done; no_temporaries'

# Usage errors exit with 2 and do nothing.
row usage_unknown_option  2 'The following argument was not expected: --bogus' 'zel --bogus text.txt' 'unchanged'
# The parser reads -9 as a negative number, a file name: a gzip user's level must not compress the rest.
row usage_digit_option    2 'The following argument was not expected: -9' 'zel -9 --rm text.txt' 'unchanged'
row digit_names           0 '' 'cp text.txt ./-1 && zel -o -9.zel -- -1 && zel -do-2 -- -9.zel' 'cmp ./-9.zel good.zel && cmp ./-2 text.txt'
row usage_output_many     2 '-o takes one input only' 'zel -o x.zel text.txt bin.dat' 'unchanged'
row usage_output_empty    2 'the file name after -o is empty' 'zel -o "" text.txt' 'unchanged'
row usage_output_equals_nothing 2 'the file name after -o is empty' 'zel --output= text.txt < bin.dat' 'unchanged'
row usage_dictionary      2 '--dict' 'zel --dict 3000 text.txt' 'unchanged'
row usage_mode            2 '--mode' 'zel --mode fast text.txt' 'unchanged'
row usage_two_operations  2 'choose one of -z, -d, -t and -l' 'zel -d -t good.zel' 'unchanged'
row usage_mode_expanding  2 'expanding reads them from the stream' 'zel -d --mode text good.zel' 'unchanged'
row usage_rm_stdout       2 '--rm does not go with writing to standard output' 'zel --rm -c text.txt' 'unchanged'
row help                  0 '' 'zel -h > out' 'grep -q -- "--decompress" out && grep -q "Exit status" out'
# --help promises no more than the tool keeps: a cut stream expanded to standard output leaves
# what it gave there, and -f is also what lets compressed data be read from a terminal.
row help_promises         1 'cut.zel: stream is truncated' 'zel --help > help.txt && zel -dc cut.zel > out' \
  'test -s out && tr -s " \r\n" "   " < help.txt > help.line &&
   grep -q "What went to standard output or a device before a failure stays there" help.line &&
   grep -Eq -- "--force +Overwrite outputs; write compressed data to a terminal or read it from one;" help.line'
row man_page_options      0 '' 'zel --help > help.txt' \
  'sed "s/\\\\-/-/g" "$source_dir/tools/zelcompress/zelcompress.1" > manual.txt
   for o in $(grep -oE -- "--[a-z][a-z-]*" help.txt | sort -u); do
     grep -q -- "$o" manual.txt || { echo "the manual lacks $o" >&2; exit 1; }
   done'
row version               0 '' 'zel -V > out' 'grep -Eq "^zelcompress 1\.0\.0, ZelCompress library 1\.0" out'
