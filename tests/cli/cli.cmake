# The zelcompress tests: every row of cases.sh is one CTest test, run natively or, in the
# Windows build, on zelcompress.exe under wine.
if(TARGET zelcompress)
  set(zel_cli_dir ${CMAKE_CURRENT_LIST_DIR})
  set(zel_cli_work ${CMAKE_CURRENT_BINARY_DIR}/cli)
  if(CMAKE_CROSSCOMPILING)
    string(JOIN " " zel_cli_prefix ${CMAKE_CROSSCOMPILING_EMULATOR})
  else()
    set(zel_cli_prefix "")
  endif()
  set(zel_cli_tools "$<TARGET_FILE:zelcompress>" "$<TARGET_FILE:zelcompress_small_budget>")

  add_test(NAME cli.fixtures
    COMMAND bash ${zel_cli_dir}/run_case.sh --setup ${zel_cli_work} "${zel_cli_prefix}" ${zel_cli_tools})
  set_tests_properties(cli.fixtures PROPERTIES FIXTURES_SETUP zel_cli_fixtures LABELS cli)

  # Only the names are taken here (the rows themselves hold semicolons, CMake's list separator).
  file(READ ${zel_cli_dir}/cases.sh zel_cli_table)
  string(REGEX MATCHALL "\nrow(_native)? +[a-z0-9_]+" zel_cli_rows "\n${zel_cli_table}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${zel_cli_dir}/cases.sh)
  foreach(zel_cli_row ${zel_cli_rows})
    string(REGEX REPLACE "^\nrow(_native)? +" "" zel_cli_case "${zel_cli_row}")
    add_test(NAME cli.${zel_cli_case}
      COMMAND bash ${zel_cli_dir}/run_case.sh ${zel_cli_case} ${zel_cli_work} "${zel_cli_prefix}" ${zel_cli_tools}
              ${zel_cli_dir}/cases.sh)
    set_tests_properties(cli.${zel_cli_case} PROPERTIES
      FIXTURES_REQUIRED zel_cli_fixtures SKIP_RETURN_CODE 77 LABELS cli)
  endforeach()
endif()
