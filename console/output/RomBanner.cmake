# Composes the ROM version banner at build time (cmake -P), from the build
# settings it is given:
#   OUT         the header to write (PEI_ROM_VERSION_BANNER_TEXT in it)
#   VERSION     the firmware's version text (PEI_ROM_VERSION_BANNER)
#   MODEL       the model it is built for (PEI_ROM_MODEL)
#   BUILD_TYPE  the build type (CMAKE_BUILD_TYPE)
# The build date is the day of the build in UTC, or that of SOURCE_DATE_EPOCH when
# it is set, so that a build from the same sources and date gives the same image.
# The header is rewritten only when its text changes: what includes it is
# compiled again once a day at most.
cmake_minimum_required(VERSION 3.25)

foreach(input OUT VERSION MODEL BUILD_TYPE)
  if(NOT DEFINED ${input})
    message(FATAL_ERROR "RomBanner.cmake: ${input} is not given")
  endif()
endforeach()

# string(TIMESTAMP) takes SOURCE_DATE_EPOCH from the environment when it is set.
string(TIMESTAMP BUILD_DATE "%Y-%m-%d" UTC)

# One C string literal per line, each ending in a line feed.
function(banner_line text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  set(${out} "  \"${text}\\n\"" PARENT_SCOPE)
endfunction()

if(BUILD_TYPE STREQUAL "")
  set(BUILD_TYPE "unspecified")
endif()
banner_line("${VERSION}" VERSION_LINE)
banner_line("Model: ${MODEL}" MODEL_LINE)
banner_line("Build date: ${BUILD_DATE}" DATE_LINE)
banner_line("Build type: ${BUILD_TYPE}" TYPE_LINE)

set(TEXT "// The ROM version banner, composed by console/output/RomBanner.cmake from the build's
// settings when it was built. Written by the build: do not edit.
#pragma once

#define PEI_ROM_VERSION_BANNER_TEXT \\
${VERSION_LINE} \\
${MODEL_LINE} \\
${DATE_LINE} \\
${TYPE_LINE}
")

set(OLD "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" OLD)
endif()
if(NOT OLD STREQUAL TEXT)
  file(WRITE "${OUT}" "${TEXT}")
endif()
