# The installable package: the C++ layer's tests, and an install into a temporary prefix with
# both examples built and run against it.
if(NOT TARGET ZelCompress)
  return()
endif()

add_executable(package_cpp_layer_test ${CMAKE_CURRENT_LIST_DIR}/cpp_layer_test.cpp)
target_include_directories(package_cpp_layer_test PRIVATE ${PROJECT_SOURCE_DIR}/interface)
target_link_libraries(package_cpp_layer_test PRIVATE ZelCompress zel_engine zel_test_support GTest::gtest_main)
if(WIN32)
  # Beside ZelCompress.dll, which it imports.
  set_target_properties(package_cpp_layer_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
endif()
zel_add_gtest(package_cpp_layer_test LABELS threads)

# The layer in a program built without exceptions, where a stream that throws ends the program.
add_executable(package_cpp_layer_no_exceptions_test ${CMAKE_CURRENT_LIST_DIR}/no_exceptions_test.cpp)
target_include_directories(package_cpp_layer_no_exceptions_test PRIVATE ${PROJECT_SOURCE_DIR}/interface)
target_compile_options(package_cpp_layer_no_exceptions_test PRIVATE -fno-exceptions)
target_link_libraries(package_cpp_layer_no_exceptions_test PRIVATE ZelCompress zel_engine zel_test_support)
if(WIN32)
  set_target_properties(package_cpp_layer_no_exceptions_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
endif()
add_test(NAME package_cpp_layer_no_exceptions_test COMMAND package_cpp_layer_no_exceptions_test)

# A program with parts built with and without exceptions: each part gets the layer's behaviour it
# was built for. The part without exceptions comes first, so the linker meets its copies first.
add_executable(package_cpp_layer_mixed_exceptions_test ${CMAKE_CURRENT_LIST_DIR}/mixed_exceptions_part.cpp
  ${CMAKE_CURRENT_LIST_DIR}/mixed_exceptions_test.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/mixed_exceptions_part.cpp PROPERTIES COMPILE_OPTIONS -fno-exceptions)
target_include_directories(package_cpp_layer_mixed_exceptions_test PRIVATE ${PROJECT_SOURCE_DIR}/interface)
target_link_libraries(package_cpp_layer_mixed_exceptions_test PRIVATE ZelCompress zel_engine)
if(WIN32)
  set_target_properties(package_cpp_layer_mixed_exceptions_test PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
endif()
add_test(NAME package_cpp_layer_mixed_exceptions_test COMMAND package_cpp_layer_mixed_exceptions_test)

# The examples are built with this build's compilers and flags (a sanitizer's runtime included).
if(CMAKE_CROSSCOMPILING)
  set(zel_install_test_mode windows)
else()
  set(zel_install_test_mode native)
endif()
add_test(NAME package_install_and_examples
  COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/install_test.sh ${zel_install_test_mode} ${CMAKE_BINARY_DIR}
    ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_BINARY_DIR}/package_install_test ${CMAKE_INSTALL_LIBDIR})
set_tests_properties(package_install_and_examples PROPERTIES
  ENVIRONMENT "CC=${CMAKE_C_COMPILER};CXX=${CMAKE_CXX_COMPILER};CFLAGS=${CMAKE_C_FLAGS};CXXFLAGS=${CMAKE_CXX_FLAGS};LDFLAGS=${CMAKE_EXE_LINKER_FLAGS};ZEL_TOOLCHAIN=${CMAKE_TOOLCHAIN_FILE};ZEL_GENERATOR=${CMAKE_GENERATOR}"
  TIMEOUT 300)
