# SPDX-License-Identifier: MIT
# Every test of the build has a time limit of its own: a test added with add_test alone, not
# through the helpers in pi_tests.cmake, would wait as long as CTest's default of 1500 s.
execute_process(
  COMMAND ${CTEST} --show-only=json-v1
  WORKING_DIRECTORY ${BUILD_DIR}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE json
  ERROR_VARIABLE err
  TIMEOUT 60)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ctest --show-only failed (${result}): ${err}")
endif()
string(JSON count LENGTH "${json}" tests)
set(unlimited)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON name GET "${json}" tests ${i} name)
  string(JSON properties ERROR_VARIABLE none GET "${json}" tests ${i} properties)
  if(NOT properties MATCHES "\"name\" *: *\"TIMEOUT\"")
    list(APPEND unlimited ${name})
  endif()
endforeach()
if(unlimited)
  message(FATAL_ERROR "tests without a TIMEOUT: ${unlimited}")
endif()
