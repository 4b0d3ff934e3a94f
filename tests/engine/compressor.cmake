add_executable(compressor_test ${CMAKE_CURRENT_LIST_DIR}/compressor_test.cpp)
target_link_libraries(compressor_test PRIVATE zel_engine zel_test_support GTest::gtest_main)
zel_add_gtest(compressor_test)

add_executable(compressor_roundtrip_test ${CMAKE_CURRENT_LIST_DIR}/compressor_roundtrip_test.cpp)
target_link_libraries(compressor_roundtrip_test PRIVATE zel_engine zel_test_support GTest::gtest_main)
zel_add_gtest(compressor_roundtrip_test)

add_executable(compressor_session_test ${CMAKE_CURRENT_LIST_DIR}/compressor_session_test.cpp)
target_link_libraries(compressor_session_test PRIVATE zel_engine zel_test_support GTest::gtest_main)
zel_add_gtest(compressor_session_test LABELS threads)
if(ZEL_SANITIZED)
  target_compile_definitions(compressor_roundtrip_test PRIVATE ZEL_SANITIZED=1)
endif()
