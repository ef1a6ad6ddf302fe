# SPDX-License-Identifier: MIT
# Writes the test functions of a Qt Test program, as it lists them itself, into a CMake list for
# CTest. Run after each build of the program.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${PROGRAM} -functions
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT ${TIMEOUT})
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} -functions failed (${result}): ${err}")
endif()
string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*\\(\\)" listed "${out}")
set(functions)
foreach(entry IN LISTS listed)
  string(REPLACE "()" "" name "${entry}")
  list(APPEND functions ${name})
endforeach()
if(NOT functions)
  message(FATAL_ERROR "${PROGRAM} lists no test functions: ${out}")
endif()
file(WRITE ${OUTPUT} "set(functions ${functions})\n")
