# The fuzz targets, shared by fuzz/CMakeLists.txt (libFuzzer builds) and the seed replay tests.
# Each name N is fuzz/N_fuzz.cpp with its seeds in fuzz/corpus/N/. The exports target needs the
# library interface, so it is listed only where that target exists.
set(zel_fuzz_engine_targets expand roundtrip match_finder session compress_reference)
set(zel_fuzz_interface_targets exports)

# The include paths a fuzz target's sources need: the engine's come with zel_engine.
set(zel_fuzz_include_dirs ${PROJECT_SOURCE_DIR}/fuzz ${PROJECT_SOURCE_DIR}/tests/support)
