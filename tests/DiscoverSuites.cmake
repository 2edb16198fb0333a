# Run after a GoogleTest executable is linked (palomir_test in tests/CMakeLists.txt): lists its
# tests and writes CTEST_FILE, which adds one CTest test per test suite, named after the suite, that
# runs the suite's tests in one process through RUN_SUITE. Each test listed in ALONE
# ("<suite>.<test>=<seconds>", joined by "|") is a CTest test of its own, named after it, with that
# limit and no other test beside it. Each test of a suite listed in OWN (joined by "|") is a CTest
# test of its own as well, run in a process of its own. Sets LIST to the names added.
#   cmake -D EXECUTABLE=... -D EXECUTOR=... -D WORKING_DIR=... -D RUN_SUITE=... -D SECONDS_PER_TEST=...
#         -D ALONE=... -D OWN=... -D LIST=... -D CTEST_FILE=... -P DiscoverSuites.cmake
cmake_minimum_required(VERSION 3.25)

# Listing the tests starts the executable (and its RUNNER) and nothing else.
set(discovery_seconds 60)
# What RUN_SUITE leaves CTest to end it with after its own limit.
set(margin_seconds 30)

execute_process(
  COMMAND ${EXECUTOR} ${EXECUTABLE} --gtest_list_tests
  WORKING_DIRECTORY ${WORKING_DIR}
  TIMEOUT ${discovery_seconds}
  OUTPUT_VARIABLE listing
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "Listing the tests of ${EXECUTABLE} failed (${result}):\n${listing}")
endif()

string(REPLACE "|" ";" alone_entries "${ALONE}")
set(alone_names)
foreach(entry IN LISTS alone_entries)
  string(REGEX REPLACE "=.*" "" name "${entry}")
  string(REGEX REPLACE ".*=" "" seconds "${entry}")
  list(APPEND alone_names ${name})
  set(alone_seconds_${name} ${seconds})
endforeach()

string(REPLACE "|" ";" own_suites "${OWN}")

# The listing: a line "<suite>." (with "  # TypeParam = ..." for a typed suite), then one indented
# line per test (with "  # GetParam() = ..." for a parameterised one).
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites)
set(suite)
foreach(line IN LISTS lines)
  if(line MATCHES "^  ")
    string(REGEX REPLACE " +#.*" "" test "${line}")
    string(STRIP "${test}" test)
    if("${suite}" STREQUAL "" OR test MATCHES "^DISABLED_")
      continue()
    endif()
    if("${suite}.${test}" IN_LIST alone_names)
      list(APPEND alone_of_${suite} ${suite}.${test})
    elseif(suite IN_LIST own_suites)
      list(APPEND own_of_${suite} ${suite}.${test})
    else()
      math(EXPR count_of_${suite} "${count_of_${suite}} + 1")
    endif()
  elseif(line MATCHES "^([^ #]+)\\.( +#.*)?$")
    set(suite ${CMAKE_MATCH_1})
    list(APPEND suites ${suite})
    set(count_of_${suite} 0)
    set(alone_of_${suite})
    set(own_of_${suite})
  else()
    set(suite "")
  endif()
  if(suite MATCHES "^DISABLED_")
    set(suite "")
  endif()
endforeach()

set(script "")
set(names)
# add_suite_test(<name> <seconds> <filter> [RUN_SERIAL])
macro(add_suite_test name seconds filter)
  math(EXPR ctest_seconds "${seconds} + ${margin_seconds}")
  set(command)
  foreach(argument IN ITEMS ${RUN_SUITE} ${seconds} ${EXECUTOR} ${EXECUTABLE} "--gtest_filter=${filter}")
    string(APPEND command " [==[${argument}]==]")
  endforeach()
  string(JOIN " " properties SKIP_RETURN_CODE 77 TIMEOUT ${ctest_seconds} ${ARGN})
  string(APPEND script
    "add_test([==[${name}]==]${command})\n"
    "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${WORKING_DIR}]==] ${properties})\n")
  list(APPEND names ${name})
endmacro()

list(REMOVE_DUPLICATES suites)
foreach(suite IN LISTS suites)
  if(count_of_${suite} GREATER 0)
    math(EXPR seconds "${SECONDS_PER_TEST} * ${count_of_${suite}}")
    set(filter "${suite}.*")
    if(alone_of_${suite})
      string(JOIN ":" others ${alone_of_${suite}})
      string(APPEND filter "-${others}")
    endif()
    add_suite_test(${suite} ${seconds} "${filter}")
  endif()
  foreach(test IN LISTS own_of_${suite})
    add_suite_test(${test} ${SECONDS_PER_TEST} ${test})
  endforeach()
  foreach(test IN LISTS alone_of_${suite})
    add_suite_test(${test} ${alone_seconds_${test}} ${test} RUN_SERIAL ON)
  endforeach()
endforeach()

string(JOIN ";" names_text ${names})
string(APPEND script "set(${LIST} [==[${names_text}]==])\n")
file(WRITE ${CTEST_FILE} "${script}")
