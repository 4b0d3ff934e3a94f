# The zelcompress tests: every row of cases.sh is one CTest test, run natively or, in the
# Windows build, on zelcompress.exe under wine.

# One CTest test per row of a case table (`row NAME ...`, `row_native NAME ...` or `row_windows NAME ...` lines of a shell
# file), each run by run_case.sh on the fixtures below. Only the names are taken here: the rows
# themselves hold semicolons, CMake's list separator.
function(zel_add_cli_cases table)
  file(READ ${table} text)
  string(REGEX MATCHALL "\nrow(_native|_windows)? +[a-z0-9_]+" rows "\n${text}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
  foreach(row ${rows})
    string(REGEX REPLACE "^\nrow(_native|_windows)? +" "" case "${row}")
    add_test(NAME cli.${case}
      COMMAND bash ${zel_cli_dir}/run_case.sh ${case} ${zel_cli_work} "${zel_cli_prefix}" ${zel_cli_tools} ${table})
    set_tests_properties(cli.${case} PROPERTIES FIXTURES_REQUIRED zel_cli_fixtures SKIP_RETURN_CODE 77 LABELS cli)
  endforeach()
endfunction()

if(TARGET zelcompress)
  set(zel_cli_dir ${CMAKE_CURRENT_LIST_DIR})
  set(zel_cli_work ${CMAKE_CURRENT_BINARY_DIR}/cli)
  if(CMAKE_CROSSCOMPILING)
    string(JOIN " " zel_cli_prefix ${CMAKE_CROSSCOMPILING_EMULATOR})
  else()
    set(zel_cli_prefix "")
  endif()
  set(zel_cli_tools "$<TARGET_FILE:zelcompress>" "$<TARGET_FILE:zelcompress_small_budget>")

  if(WIN32)
    # Gives the tool a standard output that appends whatever its position (row verbose_sizes_appending).
    add_executable(zel_test_append_stdout ${zel_cli_dir}/append_stdout.c)
    target_link_libraries(zel_test_append_stdout PRIVATE shell32)
    set_target_properties(zel_test_append_stdout PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
  endif()

  add_test(NAME cli.fixtures
    COMMAND bash ${zel_cli_dir}/run_case.sh --setup ${zel_cli_work} "${zel_cli_prefix}" ${zel_cli_tools})
  set_tests_properties(cli.fixtures PROPERTIES FIXTURES_SETUP zel_cli_fixtures LABELS cli)

  zel_add_cli_cases(${zel_cli_dir}/cases.sh)
endif()
