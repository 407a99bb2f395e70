# The ROM version banner's composition (console/output/RomBanner.cmake), run as the build
# runs it: the lines in their order, texts that need escaping in C, the date of
# SOURCE_DATE_EPOCH, and a header left alone when its text has not changed.
#   cmake -DSCRIPT=console/output/RomBanner.cmake -DWORK=<dir> -P RomBannerTest.cmake
cmake_minimum_required(VERSION 3.25)

set(OUT ${WORK}/RomVersionBannerText.h)
file(REMOVE ${OUT})

function(compose epoch)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${epoch}
            ${CMAKE_COMMAND} -DOUT=${OUT} "-DVERSION=Board \"Q\" 2\\1" "-DMODEL=QEMU q35"
            -DBUILD_TYPE=Release -P ${SCRIPT}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "composing the banner failed: ${status}")
  endif()
endfunction()

function(expect_banner date)
  file(READ ${OUT} text)
  set(wanted "#define PEI_ROM_VERSION_BANNER_TEXT \\
  \"Board \\\"Q\\\" 2\\\\1\\n\" \\
  \"Model: QEMU q35\\n\" \\
  \"Build date: ${date}\\n\" \\
  \"Build type: Release\\n\"
")
  string(FIND "${text}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the banner is not\n${wanted}\nbut\n${text}")
  endif()
endfunction()

# 1700000000 is 2023-11-14 22:13:20 UTC; the day after starts at 1700006400.
compose(1700000000)
expect_banner(2023-11-14)
file(TIMESTAMP ${OUT} first "%s")
execute_process(COMMAND ${CMAKE_COMMAND} -E sleep 1.1)
compose(1700006399)
file(TIMESTAMP ${OUT} again "%s")
if(NOT first STREQUAL again)
  message(FATAL_ERROR "the header was rewritten although its text is the same")
endif()
compose(1700006400)
expect_banner(2023-11-15)
