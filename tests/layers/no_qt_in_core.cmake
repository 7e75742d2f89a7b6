# Fails when a layer breaks the direction of the arrows: a file of the
# toolkit-free layers (decoder, export, serial, reading) includes a Qt header,
# or a file below the window program includes one of its headers.  The core
# layers may include only the project headers of the layers under them; the
# command-line tools may include any layer but app/.
# Run as: cmake -DROOT=<source dir> -P no_qt_in_core.cmake
cmake_minimum_required(VERSION 3.25)
set(offenders "")

# Project headers each core layer may include.
set(allowed_decoder decoder)
set(allowed_export export decoder)
set(allowed_serial serial)
set(allowed_reading reading decoder serial)

function(check_project_includes source allowed)
  file(STRINGS "${source}" includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*[A-Za-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*([A-Za-z_]+)/.*" "\\2" folder
                         "${line}")
    if(IS_DIRECTORY "${ROOT}/${folder}" AND NOT folder IN_LIST allowed)
      set(offenders "${offenders};${source}: ${line}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

foreach(layer decoder export serial reading)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|Qt[A-Za-z]*/)")
    if(includes)
      list(APPEND offenders "${source}: ${includes}")
    endif()
    check_project_includes("${source}" "${allowed_${layer}}")
  endforeach()
endforeach()

# The tools use every layer but the window program.
file(GLOB_RECURSE sources "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*app/")
  if(includes)
    list(APPEND offenders "${source}: ${includes}")
  endif()
endforeach()

list(FILTER offenders EXCLUDE REGEX "^$")
if(offenders)
  string(REPLACE ";" "\n" offenders "${offenders}")
  message(FATAL_ERROR "Includes against the direction of the layers:\n${offenders}")
endif()
message(STATUS "decoder, export, serial and reading include no Qt header and no header of a "
               "layer above them; tools include no header of app/")
