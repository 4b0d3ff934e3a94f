# The 32-bit ZelCompress.dll under wine: a program that loads it at run time, one linked with its
# import library, one that makes its load fail, one that ends while its threads use the heap, and
# the shape of the built DLL (export directory and import table).
if(WIN32)
  add_executable(dll_test ${CMAKE_CURRENT_LIST_DIR}/dll_test.cpp)
  target_link_libraries(dll_test PRIVATE zel_engine zel_test_support GTest::gtest)
  target_include_directories(dll_test PRIVATE ${PROJECT_SOURCE_DIR}/interface)
  # Beside the DLL, where LoadLibrary looks first.
  set_target_properties(dll_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
  add_dependencies(dll_test ZelCompress zel_test_attach_caller)
  # Loaded by dll_test before the library, so that its thread-attach code runs first.
  add_library(zel_test_attach_caller SHARED ${CMAKE_CURRENT_LIST_DIR}/attach_caller.cpp)
  target_include_directories(zel_test_attach_caller PRIVATE ${PROJECT_SOURCE_DIR}/interface)
  set_target_properties(zel_test_attach_caller PROPERTIES PREFIX "" RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
  target_link_options(zel_test_attach_caller PRIVATE -static)
  zel_add_gtest(dll_test LABELS threads)

  add_executable(dll_import_test ${CMAKE_CURRENT_LIST_DIR}/dll_import_test.cpp)
  target_link_libraries(dll_import_test PRIVATE ZelCompress)
  set_target_properties(dll_import_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
  add_test(NAME dll_import_test COMMAND dll_import_test)

  add_executable(dll_load_failure_test ${CMAKE_CURRENT_LIST_DIR}/dll_load_failure_test.cpp)
  set_target_properties(dll_load_failure_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
  add_dependencies(dll_load_failure_test ZelCompress)
  add_test(NAME dll_load_failure_test COMMAND dll_load_failure_test)

  # No C runtime, as in the DLL itself: the process's only libraries are KERNEL32 and the DLL.
  add_executable(dll_exit_test ${CMAKE_CURRENT_LIST_DIR}/dll_exit_test.cpp)
  set_target_properties(dll_exit_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
  target_compile_options(dll_exit_test PRIVATE -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector)
  target_link_options(dll_exit_test PRIVATE -nostdlib -Wl,--entry,_ExitTestStart@0)
  target_link_libraries(dll_exit_test PRIVATE kernel32)
  add_dependencies(dll_exit_test ZelCompress)
  add_test(NAME dll_exit_test COMMAND dll_exit_test)

  find_program(ZEL_OBJDUMP NAMES ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32-objdump i686-w64-mingw32-objdump REQUIRED)
  add_test(NAME dll_exports_and_imports
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${ZEL_OBJDUMP} -DDLL=$<TARGET_FILE:ZelCompress>
      -P ${CMAKE_CURRENT_LIST_DIR}/shape/check_dll_shape.cmake)
endif()
