#!/usr/bin/env bash
# install_test.sh: installs the build into a temporary prefix, checks what landed there, and builds
# and runs both examples against it (with CMake's find_package and with pkg-config).
#
#   install_test.sh native|windows BUILD_DIR SOURCE_DIR WORK_DIR LIBDIR
#
# The environment gives the build's compilers and flags: CC, CXX, CFLAGS, CXXFLAGS, LDFLAGS, and
# for the windows build ZEL_TOOLCHAIN; ZEL_GENERATOR is the CMake generator.
set -euo pipefail
mode=$1 build_dir=$2 source_dir=$3 work=$4 libdir=$5
prefix=$work/prefix

fail() { echo "FAIL: $*" >&2; exit 1; }
expect_file() { [ -f "$1" ] || fail "not installed: ${1#"$prefix"/}"; }

rm -rf "$work"
mkdir -p "$work"
cmake --install "$build_dir" --prefix "$prefix" >"$work/install.log"

expect_file "$prefix/include/compressor_api.h"
expect_file "$prefix/include/zelcompress.hpp"
for header in engine_io.h stream_format.h compressor.h expander.h compress_session.h expand_session.h; do
  expect_file "$prefix/include/zelcompress/engine/$header"
done
expect_file "$prefix/$libdir/libzel_engine.a"
expect_file "$prefix/$libdir/cmake/ZelCompress/ZelCompressConfig.cmake"
expect_file "$prefix/$libdir/cmake/ZelCompress/ZelCompressConfigVersion.cmake"
expect_file "$prefix/$libdir/pkgconfig/zelcompress.pc"
expect_file "$prefix/share/man/man1/zelcompress.1"
# Nothing of the build tree leaks into the installed package files.
if grep -rl -e "$source_dir" -e "$build_dir" "$prefix/$libdir/cmake" "$prefix/$libdir/pkgconfig"; then
  fail "installed package files name the source or build tree"
fi

sample=$work/sample.txt
for i in $(seq 1 400); do echo "line $i of a sample text that the examples compress and extract again"; done >"$sample"
head -c 20000 "$prefix/$libdir/libzel_engine.a" >>"$sample"

export CFLAGS="${CFLAGS:-} -Wall -Wextra -Werror" CXXFLAGS="${CXXFLAGS:-} -Wall -Wextra -Werror"
generator=(-G "${ZEL_GENERATOR:-Ninja}")

# The installed headers compile on their own, pedantic warnings as errors, under every standard
# they serve: compressor_api.h from C89 and C++98 on, the C++ layer in C++20.
mkdir -p "$work/headers"
printf '#include <compressor_api.h>\n' >"$work/headers/api.c"
cp "$work/headers/api.c" "$work/headers/api.cpp"
printf '#include <zelcompress.hpp>\n' >"$work/headers/layer.cpp"
while read -r compiler standard file; do
  "$compiler" -std="$standard" -pedantic -Wall -Wextra -Werror -fsyntax-only -I"$prefix/include" "$work/headers/$file" ||
    fail "$file does not compile as $standard"
done <<EOF
${CC:-cc} c89 api.c
${CC:-cc} c99 api.c
${CC:-cc} c17 api.c
${CXX:-c++} c++98 api.cpp
${CXX:-c++} c++17 api.cpp
${CXX:-c++} c++20 api.cpp
${CXX:-c++} c++20 layer.cpp
EOF

build_example() {  # name, extra cmake arguments...
  local name=$1
  shift
  cmake -S "$source_dir/examples/$name" -B "$work/build-$name" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" "$@" \
    >"$work/configure-$name.log" || { cat "$work/configure-$name.log"; fail "configuring the $name example"; }
  cmake --build "$work/build-$name" >"$work/build-$name.log" || { cat "$work/build-$name.log"; fail "building the $name example"; }
}

if [ "$mode" = windows ]; then
  expect_file "$prefix/bin/ZelCompress.dll"
  expect_file "$prefix/bin/zelcompress.exe"
  expect_file "$prefix/$libdir/libZelCompress.dll.a"
  expect_file "$prefix/$libdir/ZelCompress.def"
  for name in c cpp; do
    build_example $name -DCMAKE_TOOLCHAIN_FILE="$ZEL_TOOLCHAIN"
    cp "$prefix/bin/ZelCompress.dll" "$sample" "$work/build-$name/"
    (cd "$work/build-$name" && WINEDEBUG=-all wine "./zel_${name}_example.exe" sample.txt) || fail "the $name example under wine"
    cmp "$work/build-$name/sample.txt" "$work/build-$name/sample.txt.out" || fail "the $name example's copy"
  done
  echo "windows install: DLL, import library, .def, headers; both examples built against it and run under wine"
  exit 0
fi

# The shared library: real file, SONAME link, development link; the SONAME itself.
expect_file "$prefix/$libdir/libZelCompress.so.1.0"
[ -L "$prefix/$libdir/libZelCompress.so.1" ] || fail "no libZelCompress.so.1 link"
[ -L "$prefix/$libdir/libZelCompress.so" ] || fail "no libZelCompress.so link"
soname=$(readelf -d "$prefix/$libdir/libZelCompress.so.1.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libZelCompress.so.1 ] || fail "SONAME is '$soname'"

# The installed tool runs from the prefix and finds the installed library.
expect_file "$prefix/bin/zelcompress"
resolved=$(ldd "$prefix/bin/zelcompress" | sed -n 's/.*libZelCompress.so.1 => \([^ ]*\).*/\1/p')
[ "$(readlink -f "$resolved")" = "$(readlink -f "$prefix/$libdir/libZelCompress.so.1.0")" ] ||
  fail "the installed tool loads '$resolved', not the installed library"
"$prefix/bin/zelcompress" -V | grep -q 'library 1.0' || fail "the installed tool's version"
"$prefix/bin/zelcompress" -c "$sample" | "$prefix/bin/zelcompress" -d | cmp - "$sample" || fail "the installed tool's round trip"

# Both examples through find_package(ZelCompress 1.0 CONFIG).
build_example c
build_example cpp
for name in c cpp; do
  mkdir -p "$work/run-$name"
  cp "$sample" "$work/run-$name/sample.txt"
  (cd "$work/run-$name" && "$work/build-$name/zel_${name}_example" sample.txt) || fail "the $name example"
  cmp "$work/run-$name/sample.txt" "$work/run-$name/sample.txt.out" || fail "the $name example's copy"
  # A file it cannot read is a failure it reports (status 1), not a crash.
  mkdir -p "$work/run-$name/directory"
  status=0
  (cd "$work/run-$name" && "$work/build-$name/zel_${name}_example" directory) 2>"$work/run-$name/directory.log" || status=$?
  [ "$status" = 1 ] || { cat "$work/run-$name/directory.log"; fail "the $name example on a directory: status $status"; }
done

# A newer major version than the package is refused.
mkdir -p "$work/version"
cat >"$work/version/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.16)
project(version_check C)  # a language, so that lib/<arch>/cmake is searched too
find_package(ZelCompress 2.0 CONFIG QUIET)
if(ZelCompress_FOUND)
  message(FATAL_ERROR "ZelCompress 2.0 was reported found")
endif()
find_package(ZelCompress 1.0 EXACT CONFIG REQUIRED)
EOF
cmake -S "$work/version" -B "$work/version/build" -DCMAKE_PREFIX_PATH="$prefix" >"$work/version.log" ||
  { cat "$work/version.log"; fail "the package's version check"; }

# pkg-config: the same programs built by hand from its flags, from a moved copy of the prefix
# (the .pc file finds its prefix from where it lies).
moved=$work/moved-prefix
cp -a "$prefix" "$moved"
export PKG_CONFIG_PATH=$moved/$libdir/pkgconfig
[ "$(pkg-config --modversion zelcompress)" = 1.0 ] || fail "pkg-config version"
read -r -a pc_cflags <<<"$(pkg-config --cflags zelcompress)"
read -r -a pc_libs <<<"$(pkg-config --libs zelcompress)"
read -r -a c_flags <<<"$CFLAGS"
read -r -a cxx_flags <<<"$CXXFLAGS"
read -r -a ld_flags <<<"${LDFLAGS:-}"
mkdir -p "$work/pkg-config"
"${CC:-cc}" "${c_flags[@]}" "${pc_cflags[@]}" "$source_dir/examples/c/zel_c_example.c" -o "$work/pkg-config/c" \
  "${ld_flags[@]}" "${pc_libs[@]}" || fail "building the C example with pkg-config"
"${CXX:-c++}" -std=c++20 "${cxx_flags[@]}" "${pc_cflags[@]}" "$source_dir/examples/cpp/zel_cpp_example.cpp" \
  -o "$work/pkg-config/cpp" "${ld_flags[@]}" "${pc_libs[@]}" || fail "building the C++ example with pkg-config"
# The C++ layer also serves programs built without exceptions.
"${CXX:-c++}" -std=c++20 -fno-exceptions "${cxx_flags[@]}" "${pc_cflags[@]}" "$source_dir/examples/cpp/zel_cpp_example.cpp" \
  -o "$work/pkg-config/cpp-no-exceptions" "${ld_flags[@]}" "${pc_libs[@]}" || fail "building the C++ example without exceptions"
cp "$sample" "$work/pkg-config/sample.txt"
for name in c cpp cpp-no-exceptions; do
  (cd "$work/pkg-config" && LD_LIBRARY_PATH=$moved/$libdir "./$name" sample.txt) || fail "the $name example built with pkg-config"
done
echo "install into $prefix: headers, library (SONAME $soname), engine, tool, man page, CMake and pkg-config packages;"
echo "both examples built and run through find_package and through pkg-config"
