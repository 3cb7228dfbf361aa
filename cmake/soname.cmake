# tolva_soname(VAR NAME DIRS): the file name under which the dynamic loader
# finds the shared library libNAME.so (its SONAME, as a link against it
# would record), found in DIRS or the usual places; VAR_PATH is that file's
# path, and the path is added to TOLVA_OPENED_LIBRARIES.
function(tolva_soname var name dirs)
  find_library(TOLVA_LIB_${name} NAMES ${name} HINTS ${dirs} NO_CACHE REQUIRED)
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${TOLVA_LIB_${name}} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
  string(REGEX MATCH "SONAME +([^ \n]+)" match "${dump}")
  if(NOT rc EQUAL 0 OR NOT CMAKE_MATCH_1)
    message(FATAL_ERROR "no SONAME in ${TOLVA_LIB_${name}} (objdump: ${CMAKE_OBJDUMP})")
  endif()
  set(${var} ${CMAKE_MATCH_1} PARENT_SCOPE)
  get_filename_component(dir ${TOLVA_LIB_${name}} DIRECTORY)
  set(${var}_PATH ${dir}/${CMAKE_MATCH_1} PARENT_SCOPE)
  set(TOLVA_OPENED_LIBRARIES ${TOLVA_OPENED_LIBRARIES} ${dir}/${CMAKE_MATCH_1} PARENT_SCOPE)
  message(STATUS "lib${name}: opened as ${CMAKE_MATCH_1}")
endfunction()
