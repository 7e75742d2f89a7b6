# The distribution's hardening flags for an optimised build without a
# sanitizer: the programs parse files and serial data from outside.  The flags
# are those dpkg-buildflags gives with every hardening feature on (fortified
# functions, stack protector and clash protection, control-flow protection,
# format checks, read-only relocations bound at start); its other flags
# (optimisation, debug information) stay the build type's.
option(TARNIK_HARDENING "Build with the hardening flags of dpkg-buildflags" ON)

function(tarnik_hardening_flags variable output)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                          ${DPKG_BUILDFLAGS} --get ${variable}
                  OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  set(kept "")
  if(status EQUAL 0)
    separate_arguments(flags UNIX_COMMAND "${flags}")
    foreach(flag IN LISTS flags)
      if(flag MATCHES "^(-D_FORTIFY_SOURCE=|-fstack-protector|-fstack-clash-protection|-fcf-protection|-Wformat|-Werror=format-security|-Wl,-z,)")
        list(APPEND kept ${flag})
      endif()
    endforeach()
  endif()
  set(${output} ${kept} PARENT_SCOPE)
endfunction()

string(TOUPPER "${CMAKE_BUILD_TYPE}" tarnik_build_type)
if(TARNIK_HARDENING AND TARNIK_SANITIZE STREQUAL "" AND NOT TARNIK_FUZZ
   AND NOT tarnik_build_type STREQUAL "DEBUG")
  find_program(DPKG_BUILDFLAGS dpkg-buildflags)
  if(DPKG_BUILDFLAGS)
    tarnik_hardening_flags(CPPFLAGS tarnik_cppflags)
    tarnik_hardening_flags(CXXFLAGS tarnik_cxxflags)
    tarnik_hardening_flags(LDFLAGS tarnik_ldflags)
    add_compile_options(${tarnik_cppflags} ${tarnik_cxxflags})
    add_link_options(${tarnik_ldflags})
    message(STATUS "Hardening: ${tarnik_cppflags} ${tarnik_cxxflags} ${tarnik_ldflags}")
  else()
    message(STATUS "Hardening: dpkg-buildflags not found, built without its flags")
  endif()
endif()
