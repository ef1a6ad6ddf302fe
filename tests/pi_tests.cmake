# SPDX-License-Identifier: MIT
# How tests are added here: every test gets a time limit, so that a hang fails its test within
# minutes instead of running out CI's time, and every Qt Test function is a test of its own, so
# that a failure names the behaviour.

# The limits fit the normal build; the sanitizer builds run several times slower.
set(PI_TEST_TIMEOUT 120 CACHE STRING "Seconds a test may run before CTest stops it")
if(PI_SANITIZE OR PI_TSAN)
  set(pi_test_time_scale 5)
else()
  set(pi_test_time_scale 1)
endif()

function(pi_test_timeout out seconds)
  if(NOT seconds)
    set(seconds ${PI_TEST_TIMEOUT})
  endif()
  math(EXPR scaled "${seconds} * ${pi_test_time_scale}")
  set(${out} ${scaled} PARENT_SCOPE)
endfunction()

# pi_add_test(NAME name COMMAND command... [TIMEOUT seconds] [LABELS label...]
#             [PROPERTIES name value...])
function(pi_add_test)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "NAME;TIMEOUT" "COMMAND;LABELS;PROPERTIES")
  pi_test_timeout(timeout "${arg_TIMEOUT}")
  add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
  set_tests_properties(${arg_NAME} PROPERTIES TIMEOUT ${timeout} ${arg_PROPERTIES})
  if(arg_LABELS)
    set_tests_properties(${arg_NAME} PROPERTIES LABELS "${arg_LABELS}")
  endif()
endfunction()

# pi_discover_tests(target [FILTER gtest-filter] [TIMEOUT seconds] [LABELS label...]
#                   [PROPERTIES name value...])
# Each GoogleTest test of the program as a test of its own.
function(pi_discover_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "FILTER;TIMEOUT" "LABELS;PROPERTIES")
  pi_test_timeout(timeout "${arg_TIMEOUT}")
  pi_test_timeout(discovery 60)
  set(filter)
  if(arg_FILTER)
    set(filter TEST_FILTER "${arg_FILTER}")
  endif()
  set(labels)
  if(arg_LABELS)
    set(labels LABELS "${arg_LABELS}")
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${discovery} ${filter}
    PROPERTIES TIMEOUT ${timeout} ${labels} ${arg_PROPERTIES})
endfunction()

# pi_discover_qt_tests(target [TIMEOUT seconds] [LABELS label...] [ENVIRONMENT var=value...]
#                      [PROPERTIES name value...])
# Each test function of a Qt Test program as a test of its own, named program.function. The
# functions are listed by the program itself (-functions) after each build, as GoogleTest's
# discovery does, so a new function needs no line here.
function(pi_discover_qt_tests target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "TIMEOUT" "LABELS;ENVIRONMENT;PROPERTIES")
  pi_test_timeout(timeout "${arg_TIMEOUT}")
  pi_test_timeout(discovery 60)
  set(functions_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_functions.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${target}> -DOUTPUT=${functions_file}
            -DTIMEOUT=${discovery} -P ${PROJECT_SOURCE_DIR}/tests/list_qt_functions.cmake
    BYPRODUCTS ${functions_file}
    VERBATIM)

  # The properties written out as arguments of the set_tests_properties call in CTest's script.
  set(properties "TIMEOUT ${timeout}")
  if(arg_LABELS)
    string(APPEND properties " LABELS [==[${arg_LABELS}]==]")
  endif()
  if(arg_ENVIRONMENT)
    string(APPEND properties " ENVIRONMENT [==[${arg_ENVIRONMENT}]==]")
  endif()
  set(rest ${arg_PROPERTIES})
  while(rest)
    list(POP_FRONT rest name value)
    string(APPEND properties " ${name} [==[${value}]==]")
  endwhile()
  file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[${functions_file}]==])
  include([==[${functions_file}]==])
  foreach(function IN LISTS functions)
    add_test(${target}.\${function} [==[$<TARGET_FILE:${target}>]==] \${function})
    set_tests_properties(${target}.\${function} PROPERTIES ${properties})
  endforeach()
else()
  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
