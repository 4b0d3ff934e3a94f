# Bad input through zelcompress, end to end: the rows of cli_bad_input.sh, run like the tool's own
# case table (tests/cli/) on its fixtures, natively and under wine.
if(TARGET zelcompress)
  file(READ ${CMAKE_CURRENT_LIST_DIR}/cli_bad_input.sh zel_bad_input_table)
  string(REGEX MATCHALL "\nrow(_native)? +[a-z0-9_]+" zel_bad_input_rows "\n${zel_bad_input_table}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/cli_bad_input.sh)
  foreach(zel_bad_input_row ${zel_bad_input_rows})
    string(REGEX REPLACE "^\nrow(_native)? +" "" zel_bad_input_case "${zel_bad_input_row}")
    add_test(NAME cli.${zel_bad_input_case}
      COMMAND bash ${zel_cli_dir}/run_case.sh ${zel_bad_input_case} ${zel_cli_work} "${zel_cli_prefix}" ${zel_cli_tools}
              ${CMAKE_CURRENT_LIST_DIR}/cli_bad_input.sh)
    set_tests_properties(cli.${zel_bad_input_case} PROPERTIES
      FIXTURES_REQUIRED zel_cli_fixtures SKIP_RETURN_CODE 77 LABELS cli)
  endforeach()
endif()
