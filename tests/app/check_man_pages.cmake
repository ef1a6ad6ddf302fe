# SPDX-License-Identifier: MIT
# Formats each manual page as groff and man do and fails on any warning of either.
# Called with -DGROFF=... -DMAN=... (may be empty) -DPAGES=page;page...
function(check_quiet)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE result OUTPUT_QUIET ERROR_VARIABLE warnings)
  if(NOT result EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${ARGN}: exit ${result}\n${warnings}")
  endif()
endfunction()

foreach(page ${PAGES})
  if(NOT EXISTS ${page})
    message(FATAL_ERROR "no manual page ${page}")
  endif()
  check_quiet(${GROFF} -ww -z -k -Kutf8 -man ${page})
  if(MAN)
    check_quiet(${MAN} --warnings -E UTF-8 -l ${page})
  endif()
endforeach()
