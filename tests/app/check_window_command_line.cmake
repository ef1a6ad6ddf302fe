# SPDX-License-Identifier: MIT
# The window program's command line, without a display: --help and --version print and exit
# wherever they stand, Qt's own options are known, anything else is a wrong call (exit 2).
# Called with -DPROGRAM=... -DVERSION=... -DWORK_DIR=... (a scratch folder of its own)
set(version "pi-rechner (Pi-Rechner) ${VERSION}\nCopyright (C) 2026 die Autoren von Pi-Rechner\nLizenz MIT <https://opensource.org/licenses/MIT>: freie Software, ohne Garantie.\n")
set(more "Mehr mit »pi-rechner --help«.\n")

# Each case: the exit code, standard output and standard error, then the arguments.
function(expect exit out err)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=DISPLAY --unset=WAYLAND_DISPLAY --unset=QT_QPA_PLATFORM
            ${PROGRAM} ${ARGN}
    RESULT_VARIABLE result OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr TIMEOUT 30)
  if(NOT result STREQUAL exit OR NOT stdout STREQUAL out OR NOT stderr STREQUAL err)
    message(SEND_ERROR "pi-rechner ${ARGN}: exit ${result}, not ${exit}\n"
                       "stdout: [${stdout}], not [${out}]\nstderr: [${stderr}], not [${err}]")
  endif()
endfunction()

expect(0 "${version}" "" --version)
expect(0 "${version}" "" -V)
expect(0 "${version}" "" -platform offscreen --version)
expect(0 "${version}" "" --unknown -V)
expect(2 "" "pi-rechner: unbekannte Option '--unknown'\n${more}" --unknown)
expect(2 "" "pi-rechner: unbekannte Option '-x'\n${more}" -x)
expect(2 "" "pi-rechner: unbekannte Option '-colour'\n${more}" -colour=red)
expect(2 "" "pi-rechner: Option -style braucht einen Wert\n${more}" -style)
expect(2 "" "pi-rechner: unerwartetes Argument 'pi.txt'\n${more}" pi.txt)

execute_process(COMMAND ${PROGRAM} --help RESULT_VARIABLE result OUTPUT_VARIABLE help TIMEOUT 30)
if(NOT result EQUAL 0 OR NOT help MATCHES "^Aufruf: pi-rechner" OR
   NOT help MATCHES "»man pi-rechner«\\.\n$")
  message(SEND_ERROR "pi-rechner --help: exit ${result}\n${help}")
endif()

# A window ended from outside (here by the time limit) leaves nothing in the temporary folder:
# Qt's settings have no folder of the run to be removed at its end.
set(tmp ${WORK_DIR}/tmp)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${tmp} ${WORK_DIR}/runtime)
file(CHMOD ${WORK_DIR}/runtime DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TMPDIR=${tmp} XDG_RUNTIME_DIR=${WORK_DIR}/runtime
          QT_QPA_PLATFORM=offscreen ${PROGRAM}
  TIMEOUT 3 RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
file(GLOB left ${tmp}/*)
if(left)
  message(SEND_ERROR "the window left behind: ${left}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
