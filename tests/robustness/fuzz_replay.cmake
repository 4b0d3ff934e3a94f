# The fuzz targets without libFuzzer: each replays its seed corpus (fuzz/corpus/N/) through a small
# main, in every normal build (also under the sanitizers and, for Windows, under wine).
include(${PROJECT_SOURCE_DIR}/fuzz/targets.cmake)

set(zel_replay_targets ${zel_fuzz_engine_targets})
if(TARGET ZelCompress)
  list(APPEND zel_replay_targets ${zel_fuzz_interface_targets})
endif()

foreach(name ${zel_replay_targets})
  add_executable(${name}_fuzz_replay ${PROJECT_SOURCE_DIR}/fuzz/${name}_fuzz.cpp ${PROJECT_SOURCE_DIR}/fuzz/replay_main.cpp)
  target_include_directories(${name}_fuzz_replay PRIVATE ${zel_fuzz_include_dirs})
  target_link_libraries(${name}_fuzz_replay PRIVATE zel_engine)
  if(name IN_LIST zel_fuzz_interface_targets)
    target_link_libraries(${name}_fuzz_replay PRIVATE ZelCompress)
    if(WIN32)
      # Beside ZelCompress.dll, where the loader looks first.
      set_target_properties(${name}_fuzz_replay PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${ZEL_WINDOWS_BIN_DIR})
    endif()
  endif()
  # Inputs that once failed a property stay in fuzz/regressions/N/ and replay with the seeds.
  set(inputs ${PROJECT_SOURCE_DIR}/fuzz/corpus/${name})
  if(EXISTS ${PROJECT_SOURCE_DIR}/fuzz/regressions/${name})
    list(APPEND inputs ${PROJECT_SOURCE_DIR}/fuzz/regressions/${name})
  endif()
  add_test(NAME fuzz_replay.${name} COMMAND ${name}_fuzz_replay ${inputs})
endforeach()

# Writes the seed corpus (scripts/make_fuzz_seeds.sh runs it); not a test.
add_executable(zel_fuzz_seeds ${PROJECT_SOURCE_DIR}/fuzz/make_seeds.cpp)
target_link_libraries(zel_fuzz_seeds PRIVATE zel_engine zel_test_support)
