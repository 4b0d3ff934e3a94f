# Robustness: faults found by fuzzing, bad input through the exports, many threads at once, and
# threads that come and go without leaving their blocks behind.
add_executable(fuzz_findings_test ${CMAKE_CURRENT_LIST_DIR}/fuzz_findings_test.cpp)
target_link_libraries(fuzz_findings_test PRIVATE zel_engine zel_test_support GTest::gtest_main)
zel_add_gtest(fuzz_findings_test)

# The exports over real files and memory: the native library only (the Windows build has its own
# tests of the DLL under wine).
if(TARGET ZelCompress AND NOT WIN32)
  add_executable(bad_input_test ${CMAKE_CURRENT_LIST_DIR}/bad_input_test.cpp)
  target_include_directories(bad_input_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/interface)
  target_link_libraries(bad_input_test PRIVATE ZelCompress zel_engine zel_test_support GTest::gtest_main)
  zel_add_gtest(bad_input_test)
endif()

if(TARGET ZelCompress AND NOT WIN32)
  add_executable(stress_test ${CMAKE_CURRENT_LIST_DIR}/stress_test.cpp)
  target_include_directories(stress_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/interface)
  target_link_libraries(stress_test PRIVATE ZelCompress zel_engine zel_test_support GTest::gtest_main)
  if(ZEL_SANITIZED)
    target_compile_definitions(stress_test PRIVATE ZEL_SANITIZED)
  endif()
  zel_add_gtest(stress_test LABELS threads)
endif()

if(TARGET ZelCompress AND NOT WIN32)
  add_executable(thread_leak_test ${CMAKE_CURRENT_LIST_DIR}/thread_leak_test.cpp)
  target_include_directories(thread_leak_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/interface)
  target_link_libraries(thread_leak_test PRIVATE ZelCompress zel_engine zel_test_support GTest::gtest_main)
  zel_add_gtest(thread_leak_test LABELS threads)

  # The same threads under valgrind's leak checker, where no sanitizer runs.
  find_program(ZEL_VALGRIND valgrind)
  if(ZEL_VALGRIND AND NOT ZEL_SANITIZED)
    add_test(NAME thread_leak_test.valgrind
      COMMAND ${ZEL_VALGRIND} --quiet --leak-check=full --errors-for-leak-kinds=definite,indirect
              --error-exitcode=1 $<TARGET_FILE:thread_leak_test>)
    set_tests_properties(thread_leak_test.valgrind PROPERTIES LABELS threads)
  endif()
endif()
