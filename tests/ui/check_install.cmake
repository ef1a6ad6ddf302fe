# SPDX-License-Identifier: MIT
# Installs the build into a fresh prefix and checks that the programs, the desktop entry and the
# icons land where a desktop looks for them.
# Called with -DBUILD_DIR=... -DPREFIX=... -DBINDIR=... -DDATADIR=... -DMANDIR=...
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()

set(expected
  ${BINDIR}/pi-rechner
  ${BINDIR}/pi-digits
  ${DATADIR}/applications/${APP_ID}.desktop
  ${DATADIR}/metainfo/${APP_ID}.metainfo.xml
  ${DATADIR}/icons/hicolor/scalable/apps/pi-rechner.svg
  ${MANDIR}/man1/pi-digits.1
  ${MANDIR}/man1/pi-rechner.1
  ${MANDIR}/de/man1/pi-digits.1
  ${MANDIR}/de/man1/pi-rechner.1
  ${DATADIR}/bash-completion/completions/pi-digits
)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND expected ${DATADIR}/icons/hicolor/${size}x${size}/apps/pi-rechner.png)
endforeach()

foreach(path ${expected})
  if(NOT EXISTS ${PREFIX}/${path})
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
foreach(program pi-rechner pi-digits)
  file(GET_RUNTIME_DEPENDENCIES EXECUTABLES ${PREFIX}/${BINDIR}/${program}
       UNRESOLVED_DEPENDENCIES_VAR missing)
  if(missing)
    message(FATAL_ERROR "${program} needs libraries that are not found: ${missing}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
