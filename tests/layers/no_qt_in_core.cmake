# Fails when a layer breaks the direction of the arrows: a file of the
# toolkit-free layers (decoder, export, serial, reading, archive) includes a Qt
# header, or a file below the window program includes one of its headers.  The
# core layers may include only the project headers of the layers under them
# (archive/ only decoder/, and no layer under it includes archive/); the
# command-line tools may include any layer but app/.  A layer whose folder does
# not exist yet is checked all the same: its name is known here, so that an
# include of it from below is caught the day it appears.
# Run as: cmake -DROOT=<source dir> -P no_qt_in_core.cmake
cmake_minimum_required(VERSION 3.25)
set(offenders "")

# Project headers each core layer may include.
set(allowed_decoder decoder)
set(allowed_export export decoder)
set(allowed_serial serial)
set(allowed_reading reading decoder serial)
set(allowed_archive archive decoder)

# Every folder of the tree that holds a layer, present or not.
set(layer_folders decoder export serial reading archive print app tools)

function(check_project_includes source allowed)
  file(STRINGS "${source}" includes
       REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*[A-Za-z_]+/")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"](\\.\\./)*([A-Za-z_]+)/.*" "\\2" folder
                         "${line}")
    if((folder IN_LIST layer_folders OR IS_DIRECTORY "${ROOT}/${folder}")
       AND NOT folder IN_LIST allowed)
      set(offenders "${offenders};${source}: ${line}" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

foreach(layer decoder export serial reading archive)
  file(GLOB_RECURSE sources "${ROOT}/${layer}/*.h" "${ROOT}/${layer}/*.cpp")
  foreach(source IN LISTS sources)
    file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](Q[A-Za-z]|Qt[A-Za-z]*/)")
    if(includes)
      list(APPEND offenders "${source}: ${includes}")
    endif()
    check_project_includes("${source}" "${allowed_${layer}}")
  endforeach()
endforeach()

# The print layer paints with Qt GUI only: no widgets and no printer classes
# (the command line runs it on the offscreen platform), and of the project
# only the decoder under it.
set(widget_headers "QtWidgets/|QtPrintSupport/|QApplication|QWidget|QDialog|QMainWindow|QPrinter|QPrintDialog|QPrintPreview|QMessageBox|QLabel|QAbstractButton|QPushButton|QStyle")
file(GLOB_RECURSE sources "${ROOT}/print/*.h" "${ROOT}/print/*.cpp")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*<(${widget_headers})")
  if(includes)
    list(APPEND offenders "${source}: ${includes}")
  endif()
  check_project_includes("${source}" "print;decoder")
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
message(STATUS "decoder, export, serial, reading and archive include no Qt header and no "
               "header of a layer above them; print no widget or printer header; tools "
               "include no header of app/")
