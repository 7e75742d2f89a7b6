# Sanitizers for the whole build, chosen by the preset (asan, tsan).
if(TARNIK_SANITIZE STREQUAL "address")
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
elseif(TARNIK_SANITIZE STREQUAL "thread")
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
elseif(NOT TARNIK_SANITIZE STREQUAL "")
  message(FATAL_ERROR "Unknown TARNIK_SANITIZE value: ${TARNIK_SANITIZE}")
endif()

# libFuzzer targets: the code under test is instrumented with coverage too.
if(TARNIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "The fuzz build needs clang")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()

# Adds a libFuzzer executable; only in the fuzz build.
function(tarnik_add_fuzzer name)
  if(TARNIK_FUZZ)
    add_executable(${name} ${ARGN})
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY TARNIK_FUZZERS ${name})
  endif()
endfunction()
