# ZelCompressInstall.cmake: what `cmake --install` puts under the prefix, and the CMake and pkg-config packages.
#
# Installed layout (GNU directories):
#   include/compressor_api.h            the C contract: five exports, callback types, status codes
#   include/zelcompress.hpp             the header-only C++ layer
#   include/zelcompress/engine/*.h      the engine headers the C++ layer builds on
#   lib/libZelCompress.so.1.0 (.so.1, .so)   the library, SONAME libZelCompress.so.1
#   lib/libzel_engine.a                 the engine, for the C++ layer (modes and dictionary
#                                       sizes the exports do not offer, push sessions, stream
#                                       lengths); the .so keeps exporting the five names only
#   lib/cmake/ZelCompress/              find_package(ZelCompress 1.0 CONFIG):
#                                       ZelCompress::ZelCompress (library + engine + headers),
#                                       ZelCompress::Engine (the engine alone)
#   lib/pkgconfig/zelcompress.pc
#   bin/zelcompress, share/man/man1/zelcompress.1   (the tool's own install rules)
# On Windows: bin/ZelCompress.dll and bin/zelcompress.exe, lib/libZelCompress.dll.a (the import
# library) and lib/ZelCompress.def (to make an import library for another toolchain).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(zel_install_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/ZelCompress)

# Marks a source directory on a target's public include path as the build tree's only, so the
# exported target does not point into the sources.
function(zel_build_tree_only_include target directory)
  get_target_property(includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  set(marked)
  foreach(include IN LISTS includes)
    if(include STREQUAL directory)
      set(include "$<BUILD_INTERFACE:${directory}>")
    endif()
    list(APPEND marked "${include}")
  endforeach()
  set_target_properties(${target} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${marked}")
endfunction()

# The engine headers the C++ layer includes as "zelcompress/engine/...": in the build tree they
# are the sources themselves, seen through a link; installed, copies of them.
set(zel_engine_public_headers engine_io.h stream_format.h compressor.h expander.h compress_session.h
  expand_session.h)
set(zel_build_include_dir ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${zel_build_include_dir}/zelcompress)
file(CREATE_LINK ${PROJECT_SOURCE_DIR}/engine ${zel_build_include_dir}/zelcompress/engine SYMBOLIC)
target_include_directories(zel_engine INTERFACE
  $<BUILD_INTERFACE:${zel_build_include_dir}>
  $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
set_target_properties(zel_engine PROPERTIES EXPORT_NAME Engine)
list(TRANSFORM zel_engine_public_headers PREPEND ${PROJECT_SOURCE_DIR}/engine/)
install(FILES ${zel_engine_public_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/zelcompress/engine)

# The engine's own include directory is a build-tree convenience; installed users name the
# headers through zelcompress/engine/.
zel_build_tree_only_include(zel_engine ${PROJECT_SOURCE_DIR}/engine)
install(TARGETS zel_engine EXPORT ZelCompressTargets ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})

if(NOT TARGET ZelCompress)
  message(STATUS "install: no ZelCompress library target in this build; only the engine is installed")
else()
  if(NOT WIN32)
    # libZelCompress.so.1.0, SONAME libZelCompress.so.1: the major version is the ABI (the five
    # exports and the status values never change within it).
    set_target_properties(ZelCompress PROPERTIES VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR})
  endif()
  target_include_directories(ZelCompress INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  # Callers of the installed target get the engine too, for the C++ layer; a C program that
  # uses only the exports pulls nothing from the static archive.
  target_link_libraries(ZelCompress INTERFACE $<INSTALL_INTERFACE:ZelCompress::Engine>)
  zel_build_tree_only_include(ZelCompress ${PROJECT_SOURCE_DIR}/interface)
  install(TARGETS ZelCompress EXPORT ZelCompressTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/interface/compressor_api.h ${PROJECT_SOURCE_DIR}/interface/zelcompress.hpp
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
  if(WIN32)
    install(FILES ${PROJECT_SOURCE_DIR}/interface/ZelCompress.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
  endif()
endif()

install(EXPORT ZelCompressTargets NAMESPACE ZelCompress:: DESTINATION ${zel_install_cmake_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/ZelCompressConfig.cmake.in
  ${CMAKE_BINARY_DIR}/ZelCompressConfig.cmake INSTALL_DESTINATION ${zel_install_cmake_dir})
# Same major version: 1.x promises the five exports and the status values of 1.0.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/ZelCompressConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/ZelCompressConfig.cmake ${CMAKE_BINARY_DIR}/ZelCompressConfigVersion.cmake
  DESTINATION ${zel_install_cmake_dir})

# The .pc file finds the prefix from its own place (pkg-config's pcfiledir), so it stays true
# for `cmake --install --prefix DIR` and for a moved tree.
file(RELATIVE_PATH zel_pc_prefix_from_pcfiledir /p/${CMAKE_INSTALL_LIBDIR}/pkgconfig /p)
string(REGEX REPLACE "/$" "" zel_pc_prefix_from_pcfiledir "${zel_pc_prefix_from_pcfiledir}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelcompress.pc.in ${CMAKE_BINARY_DIR}/zelcompress.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/zelcompress.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
