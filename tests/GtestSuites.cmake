# Run after a GoogleTest binary is built (cmake -P): lists its tests and writes
# the CTest file that registers one test per suite, each running only that suite.
# Suites whose tests are all disabled are left out. A suite named in
# SUITE_TIMEOUTS that the binary does not have stops the build, so that a renamed
# suite cannot leave its setting behind.
#
# -DBINARY=path -DOUT=file -DPREFIX=text -DLABELS=list -DTIMEOUT=seconds
# -DWORKING_DIRECTORY=dir -DSUITE_TIMEOUTS="Suite;seconds;..."
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${BINARY}" --gtest_list_tests
  OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE status TIMEOUT 120)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${status}):\n${errors}")
endif()

# Suite lines stand at the start ("Suite." or "Prefix/Suite.  # TypeParam = ..."),
# their tests below them indented by two spaces. The lines are taken one by one,
# not as a list: a parameter's text may hold ';' or '['.
set(suites)
set(suite "")
while(NOT listing STREQUAL "")
  string(FIND "${listing}" "\n" end)
  if(end EQUAL -1)
    set(line "${listing}")
    set(listing "")
  else()
    string(SUBSTRING "${listing}" 0 ${end} line)
    math(EXPR end "${end} + 1")
    string(SUBSTRING "${listing}" ${end} -1 listing)
  endif()
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^  ([^ ]+)" AND NOT suite STREQUAL "")
    set(test "${CMAKE_MATCH_1}")
    if(NOT test MATCHES "^DISABLED_" AND NOT suite MATCHES "(^|/)DISABLED_")
      list(APPEND suites "${suite}")
    endif()
  endif()
endwhile()
list(REMOVE_DUPLICATES suites)
if(NOT suites)
  message(FATAL_ERROR "${BINARY} has no test to run")
endif()

set(timeouts ${SUITE_TIMEOUTS})
set(script "")
foreach(suite IN LISTS suites)
  set(seconds ${TIMEOUT})
  list(FIND timeouts "${suite}" at)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET timeouts ${at} seconds)
  endif()
  set(name "${PREFIX}${suite}")
  string(APPEND script
    "add_test([==[${name}]==] [==[${BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${name}]==] PROPERTIES LABELS [==[${LABELS}]==]"
    " TIMEOUT ${seconds} WORKING_DIRECTORY [==[${WORKING_DIRECTORY}]==])\n")
endforeach()

list(LENGTH timeouts count)
set(at 0)
while(at LESS count)
  list(GET timeouts ${at} suite)
  if(NOT suite IN_LIST suites)
    message(FATAL_ERROR "a timeout is set for the suite ${suite}, which ${BINARY} does not have")
  endif()
  math(EXPR at "${at} + 2")
endwhile()

file(WRITE "${OUT}" "${script}")
