# The registration of a binary's GoogleTest suites (tests/GtestSuites.cmake), run on
# the listing of a stand-in binary: a plain suite, parameterised and typed suites
# whose parameter texts hold ';' and '[', a disabled suite and one whose tests are all
# disabled, a suite with a timeout of its own; then a timeout for a suite the binary
# does not have, and a binary with no test, each of which must stop the build.
#   cmake -DSCRIPT=tests/GtestSuites.cmake -DWORK=<dir> -P GtestSuitesTest.cmake
cmake_minimum_required(VERSION 3.25)

set(BINARY ${WORK}/gtest_suites_stand_in)
set(OUT ${WORK}/gtest_suites_stand_in.cmake)

function(stand_in listing)
  file(WRITE ${BINARY} "#!/bin/sh\ncat <<'LISTING'\n${listing}LISTING\n")
  file(CHMOD ${BINARY} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
  file(REMOVE ${OUT})
endfunction()

function(register timeouts result errors)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DBINARY=${BINARY} -DOUT=${OUT} -DPREFIX=qemu/ -DLABELS=qemu
            -DTIMEOUT=300 -DWORKING_DIRECTORY=/w "-DSUITE_TIMEOUTS=${timeouts}" -P ${SCRIPT}
    RESULT_VARIABLE status ERROR_VARIABLE text)
  set(${result} ${status} PARENT_SCOPE)
  set(${errors} "${text}" PARENT_SCOPE)
endfunction()

function(expect_test name filter timeout)
  file(READ ${OUT} script)
  set(wanted "add_test([==[qemu/${name}]==] [==[${BINARY}]==] [==[--gtest_filter=${filter}]==])\n"
             "set_tests_properties([==[qemu/${name}]==] PROPERTIES LABELS [==[qemu]==] "
             "TIMEOUT ${timeout} WORKING_DIRECTORY [==[/w]==])\n")
  string(JOIN "" wanted ${wanted})
  string(FIND "${script}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no test qemu/${name} running ${filter} in ${timeout} s:\n${script}")
  endif()
endfunction()

stand_in("QemuBoot.
  EndsThroughTheDxeIplWithASoundReport
  ReportIsWellFormed
Table/QemuMachines.
  Boots/m16M_qemu32  # GetParam() = (16, \"a;b\", [x)
Typed/QemuTyped/0.  # TypeParam = std::array<int, 2>; [
  Works
DISABLED_QemuOff.
  Boots
QemuHalfOff.
  DISABLED_Boots
QemuSoak.
  TenThousandRequests
")
register("QemuSoak;900" status errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "registration failed: ${errors}")
endif()
expect_test(QemuBoot QemuBoot.* 300)
expect_test(Table/QemuMachines Table/QemuMachines.* 300)
expect_test(Typed/QemuTyped/0 Typed/QemuTyped/0.* 300)
expect_test(QemuSoak QemuSoak.* 900)
file(READ ${OUT} script)
string(REGEX MATCHALL "add_test\\(" added "${script}")
list(LENGTH added count)
if(NOT count EQUAL 4)
  message(FATAL_ERROR "four suites to run, not ${count}:\n${script}")
endif()

register("QemuRenamed;900" status errors)
if(status EQUAL 0 OR NOT errors MATCHES "suite QemuRenamed," OR NOT errors MATCHES "does not have")
  message(FATAL_ERROR "a timeout for a suite that is not there was taken: ${status} ${errors}")
endif()

stand_in("Running main() from gtest_main.cc\n")
register("" status errors)
if(status EQUAL 0 OR NOT errors MATCHES "has no test to run")
  message(FATAL_ERROR "a binary without tests was taken: ${status} ${errors}")
endif()
