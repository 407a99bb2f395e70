# The two targets every portable source is built for:
#   fw_<name>  the flash image: freestanding, no SSE/x87 from the compiler, no PIC;
#   sim_<name> the simulator: a hosted 32-bit Linux build with the sanitizers.
# Portable code never asks which one it is in; only platform/ia32 and sim/ differ.

set(FIRMWARE_COMPILE_OPTIONS
  -m32 -march=i686 -O2 -g
  # The agent's back-trace follows the saved EBP from frame to frame.
  -fno-omit-frame-pointer
  -ffreestanding -fno-pic -fno-stack-protector
  -fno-asynchronous-unwind-tables -fno-unwind-tables
  -mgeneral-regs-only -mno-red-zone
  -ffunction-sections -fdata-sections
  # A byte loop must stay a loop: the image's memset is built on FillMem.
  -fno-tree-loop-distribute-patterns
  -fno-strict-aliasing
  -Wall -Wextra -Werror=return-type
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics -fno-use-cxa-atexit>
)

option(PEI_SANITIZE "Build the simulator and its tests with ASan and UBSan" ON)
set(SIM_COMPILE_OPTIONS -m32 -g -O1 -fno-omit-frame-pointer -mstackrealign
  -fno-tree-loop-distribute-patterns -fno-strict-aliasing -Wall -Wextra)
set(SIM_LINK_OPTIONS -m32)
if(PEI_SANITIZE)
  # GCC's maybe-uninitialized analysis gives false reports on sanitized code
  # (std::regex and std::function among them).
  list(APPEND SIM_COMPILE_OPTIONS -fsanitize=address,undefined -fno-sanitize-recover=undefined
    -Wno-maybe-uninitialized)
  list(APPEND SIM_LINK_OPTIONS -fsanitize=address,undefined)
endif()

# Headers the build writes (the ROM version banner's text).
set(PEI_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
set(PEI_INCLUDE_DIRS ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/include
  ${PEI_GENERATED_INCLUDE_DIR})

# Build settings that code sees as macros (not literals in code).
set(PEI_SETTING_DEFINITIONS
  PEI_DEBUG_UNLOCK_VALUE=${PEI_DEBUG_UNLOCK_VALUE}
  PEI_SMC_SCRAMBLE=${PEI_SMC_SCRAMBLE}
  PEI_SMC_EARLY_INIT_KEY=${PEI_SMC_EARLY_INIT_KEY}
  PEI_SMC_SERIAL_ROUTE_KEY=${PEI_SMC_SERIAL_ROUTE_KEY}
  PEI_SMC_SERIAL_MUX_KEY=${PEI_SMC_SERIAL_MUX_KEY}
  PEI_TEMP_RAM_BASE=${PEI_TEMP_RAM_BASE}
  PEI_TEMP_RAM_SIZE=${PEI_TEMP_RAM_SIZE}
)

function(_pei_target_defaults target)
  target_include_directories(${target} PUBLIC ${PEI_INCLUDE_DIRS})
  target_compile_definitions(${target} PUBLIC ${PEI_SETTING_DEFINITIONS})
endfunction()

# add_firmware_library(name SOURCES ...): image-only code (instructions, stubs).
function(add_firmware_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${FIRMWARE_COMPILE_OPTIONS})
  _pei_target_defaults(${name})
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# add_simulator_library(name SOURCES ...): simulator-only code.
function(add_simulator_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_compile_options(${name} PUBLIC ${SIM_COMPILE_OPTIONS})
  target_link_options(${name} PUBLIC ${SIM_LINK_OPTIONS})
  _pei_target_defaults(${name})
  if(ARG_LINK)
    target_link_libraries(${name} PUBLIC ${ARG_LINK})
  endif()
endfunction()

# add_portable_library(name SOURCES ... [FW_LINK ...] [SIM_LINK ...]):
# the same sources as fw_<name> and sim_<name>.
function(add_portable_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;FW_LINK;SIM_LINK" ${ARGN})
  add_firmware_library(fw_${name} SOURCES ${ARG_SOURCES} LINK ${ARG_FW_LINK})
  add_simulator_library(sim_${name} SOURCES ${ARG_SOURCES} LINK ${ARG_SIM_LINK})
endfunction()

# pei_guid_initializer(guid out): 8-4-4-4-12 text to an EFI_GUID initialiser, for
# the headers the build writes from GUIDs the layout files name.
function(pei_guid_initializer guid out)
  string(SUBSTRING ${guid} 0 8 d1)
  string(SUBSTRING ${guid} 9 4 d2)
  string(SUBSTRING ${guid} 14 4 d3)
  string(SUBSTRING ${guid} 19 4 d4)
  string(SUBSTRING ${guid} 24 12 d5)
  set(bytes "${d4}${d5}")
  set(list "")
  foreach(i RANGE 0 14 2)
    string(SUBSTRING ${bytes} ${i} 2 byte)
    list(APPEND list "0x${byte}")
  endforeach()
  list(JOIN list ", " joined)
  set(${out} "{0x${d1}, 0x${d2}, 0x${d3}, {${joined}}}" PARENT_SCOPE)
endfunction()

# add_firmware_module(name ENTRY symbol SOURCES ... LINK ...): one module of the
# image, linked on its own at address 0 with its absolute fix-ups kept, so that the
# image builder can rebase it to where it executes in place.
# Every module shares one linker script, whatever the board (cmake/Module.ld).
set(FIRMWARE_MODULE_LINKER_SCRIPT ${PROJECT_SOURCE_DIR}/cmake/Module.ld)
function(add_firmware_module name)
  cmake_parse_arguments(ARG "" "ENTRY" "SOURCES;LINK" ${ARGN})
  if(NOT ARG_ENTRY)
    set(ARG_ENTRY _ModuleEntryPoint)
  endif()
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${PROJECT_SOURCE_DIR}/cmake/ModuleAnchor.cc)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES SUFFIX ".elf"
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules
    LINK_DEPENDS ${FIRMWARE_MODULE_LINKER_SCRIPT})
  target_compile_options(${name} PRIVATE ${FIRMWARE_COMPILE_OPTIONS})
  _pei_target_defaults(${name})
  target_link_options(${name} PRIVATE -m32 -nostdlib -nostartfiles
    -Wl,-pie -Wl,-z,notext -Wl,--no-dynamic-linker -Wl,--build-id=none
    -Wl,-z,max-page-size=0x20 -Wl,--gc-sections -Wl,--no-undefined
    # One read-only segment that no loader ever maps: the builder takes its bytes.
    -Wl,--no-warn-rwx-segments
    -Wl,-T,${FIRMWARE_MODULE_LINKER_SCRIPT} -Wl,-e,${ARG_ENTRY} -Wl,-u,${ARG_ENTRY})
  target_link_libraries(${name} PRIVATE ${ARG_LINK} gcc)
endfunction()

# add_host_library(name SOURCES ... [LINK part ...]): one part of the host tools,
# the folder it is called in, built twice from the same sources: host_<name> with
# the simulator's flags (sanitizers included) for the tests that link it, and
# tool_<name> plainly for peihost, which the image build runs. LINK names the parts
# it stands on, each already defined: a part links only what lies below it, so no
# two parts link each other (scripts/check-layers checks its includes and calls).
function(add_host_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  foreach(part ${ARG_LINK})
    if(NOT TARGET tool_${part})
      message(FATAL_ERROR "host part ${name} links ${part}, which is not defined before it")
    endif()
  endforeach()
  list(TRANSFORM ARG_LINK PREPEND host_ OUTPUT_VARIABLE host_links)
  list(TRANSFORM ARG_LINK PREPEND tool_ OUTPUT_VARIABLE tool_links)
  add_simulator_library(host_${name} SOURCES ${ARG_SOURCES} LINK ${host_links})
  add_library(tool_${name} STATIC ${ARG_SOURCES})
  target_compile_options(tool_${name} PRIVATE -m32 -O2 -g -Wall -Wextra)
  _pei_target_defaults(tool_${name})
  target_link_libraries(tool_${name} PUBLIC ${tool_links})
endfunction()

# add_host_tool(name SOURCES ... LINK part ...): a host program on the parts, in the
# folder it is called in.
function(add_host_tool name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  list(TRANSFORM ARG_LINK PREPEND tool_ OUTPUT_VARIABLE tool_links)
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${tool_links})
  target_compile_options(${name} PRIVATE -m32 -O2 -g -Wall -Wextra)
endfunction()
