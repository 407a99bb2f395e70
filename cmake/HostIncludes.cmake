# A part of the host tools includes the headers of its own folder and of the parts
# it links, directly or through another, and none above it; only tools/board reads
# a board's headers (the host learns the board from its description there).
#
# Included, it defines host_includes_check, which the build calls for each part as
# it is defined. Run as a script it checks them all again, for the test that
# catches an include added since the build was configured:
#   cmake -DPEI_ROOT=<source> -DHOST_PARTS=<folder>=<reach>,<reach>|... -P HostIncludes.cmake

if(CMAKE_SCRIPT_MODE_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

# A FATAL_ERROR for the first include in Folder's sources outside Reaches.
function(host_includes_check root folder reaches)
  file(GLOB files ${root}/${folder}/*.h ${root}/${folder}/*.cc)
  foreach(file ${files})
    file(STRINGS ${file} includes REGEX "^#include \"(tools|boards)/")
    foreach(line ${includes})
      string(REGEX REPLACE "^#include \"([^\"]*)/[^/\"]+\".*" "\\1" included "${line}")
      if(included MATCHES "^boards/" AND NOT folder STREQUAL "tools/board")
        message(FATAL_ERROR "${file}: ${line}: only tools/board reads a board's headers")
      elseif(included MATCHES "^tools/" AND NOT included IN_LIST reaches)
        message(FATAL_ERROR "${file}: ${line}: ${folder} does not link that part")
      endif()
    endforeach()
  endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  string(REPLACE "|" ";" parts "${HOST_PARTS}")
  foreach(part ${parts})
    string(REPLACE "=" ";" fields "${part}")
    list(GET fields 0 folder)
    list(GET fields 1 reaches)
    string(REPLACE "," ";" reaches "${reaches}")
    host_includes_check(${PEI_ROOT} ${folder} "${reaches}")
  endforeach()
endif()
