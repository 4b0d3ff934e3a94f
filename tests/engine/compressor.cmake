add_executable(compressor_test ${CMAKE_CURRENT_LIST_DIR}/compressor_test.cpp)
target_link_libraries(compressor_test PRIVATE zel_engine zel_test_support GTest::gtest_main)
zel_add_gtest(compressor_test)
