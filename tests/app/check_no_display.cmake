# SPDX-License-Identifier: MIT
# Runs the window program with no display and no platform chosen: it must exit 1 and tell, in
# German, what is missing and how to get a display.
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
          ${PROGRAM}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE out
  ERROR_VARIABLE err
  TIMEOUT 30)
if(NOT result EQUAL 1)
  message(FATAL_ERROR "exit ${result}, not 1: ${err}")
endif()
if(NOT err MATCHES "Keine grafische Anzeige gefunden" OR NOT err MATCHES "xvfb-run")
  message(FATAL_ERROR "unexpected message: ${err}")
endif()
