# What the Windows build (the windows preset, cmake/mingw64.cmake) takes from
# the build machine instead of find_package: Debian ships GoogleTest as
# sources and nlohmann/json as a header, but neither for mingw-w64.  The
# host's /usr/include is never on a Windows target's include path: only the
# json headers are linked into a folder of their own.
if(TARNIK_BUILD_TESTS)
  set(gtest_force_shared_crt ON CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # GoogleTest's own CMake names its targets GTest::gtest and GTest::gtest_main too.
  if(NOT TARGET GTest::gtest)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

set(tarnik_json_headers ${CMAKE_BINARY_DIR}/host_headers)
file(MAKE_DIRECTORY ${tarnik_json_headers})
if(NOT EXISTS ${tarnik_json_headers}/nlohmann)
  file(CREATE_LINK /usr/include/nlohmann ${tarnik_json_headers}/nlohmann SYMBOLIC)
endif()
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${tarnik_json_headers})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
