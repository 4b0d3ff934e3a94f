# Bad input through zelcompress, end to end: the rows of cli_bad_input.sh, run like the tool's own
# case table (tests/cli/) on its fixtures, natively and under wine.
if(TARGET zelcompress)
  zel_add_cli_cases(${CMAKE_CURRENT_LIST_DIR}/cli_bad_input.sh)
endif()
