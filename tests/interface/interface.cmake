# The native library interface: the .so's exports over real files, threads, the adapters over a
# scripted platform layer, and the shape of the built library.
if(NOT WIN32)
  # Linked after ZelCompress, so that its exit code runs after the library's.
  add_library(zel_test_late_exit SHARED ${CMAKE_CURRENT_LIST_DIR}/late_exit_hook.cpp)
  add_executable(interface_exports_test ${CMAKE_CURRENT_LIST_DIR}/exports_test.cpp)
  target_link_libraries(interface_exports_test PRIVATE ZelCompress zel_test_late_exit zel_engine zel_test_support
    GTest::gtest_main)
  zel_add_gtest(interface_exports_test LABELS threads)

  add_executable(interface_threads_test ${CMAKE_CURRENT_LIST_DIR}/threads_test.cpp)
  target_link_libraries(interface_threads_test PRIVATE ZelCompress zel_engine zel_test_support GTest::gtest_main)
  if(ZEL_SANITIZED)
    target_compile_definitions(interface_threads_test PRIVATE ZEL_SANITIZED)
  endif()
  zel_add_gtest(interface_threads_test LABELS threads)

  add_executable(interface_adapters_test ${CMAKE_CURRENT_LIST_DIR}/adapters_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scripted_platform.cpp)
  target_link_libraries(interface_adapters_test PRIVATE zel_interface_core zel_test_support GTest::gtest_main)
  zel_add_gtest(interface_adapters_test)

  # Loads the library itself with dlopen, so it must not be linked with it.
  add_executable(interface_load_test ${CMAKE_CURRENT_LIST_DIR}/load_test.cpp)
  target_link_libraries(interface_load_test PRIVATE zel_engine zel_test_support GTest::gtest_main ${CMAKE_DL_LIBS})
  target_include_directories(interface_load_test PRIVATE ${PROJECT_SOURCE_DIR}/interface)
  target_compile_definitions(interface_load_test PRIVATE ZEL_LIBRARY_PATH="$<TARGET_FILE:ZelCompress>"
    $<$<BOOL:${ZEL_SANITIZED}>:ZEL_SANITIZED>)
  add_dependencies(interface_load_test ZelCompress)
  zel_add_gtest(interface_load_test LABELS threads)

  find_program(ZEL_NM NAMES nm REQUIRED)
  add_test(NAME interface_so_exports_only_five_names
    COMMAND ${CMAKE_COMMAND} -DNM=${ZEL_NM} -DLIBRARY=$<TARGET_FILE:ZelCompress>
      -P ${CMAKE_CURRENT_LIST_DIR}/shape/check_so_exports.cmake)
endif()
