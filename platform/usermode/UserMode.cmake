# The routines that are plain user-mode instructions on both targets: the jump
# buffer, the stack switch and the wide block moves. The image and every host
# build link the same files; nothing in them asks which target it is in. A host
# build that links them with the simulated machine adds the simulator's wrappers
# (sim/UserModeWrap.cc), which follow stack switches and long jumps for the
# sanitizer and answer for the one ring-0 instruction here, the block moves' read
# of CR4.
set(PEI_USERMODE_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/JumpBuffer.S
  ${CMAKE_CURRENT_LIST_DIR}/SwitchToStack.S
  ${CMAKE_CURRENT_LIST_DIR}/BlockMove.S
  ${CMAKE_CURRENT_LIST_DIR}/BlockMoveSse.S
  ${CMAKE_CURRENT_LIST_DIR}/BlockMoveSseIsOn.S
)
set(PEI_USERMODE_SIM_LINK_OPTIONS -Wl,--wrap=LongJump -Wl,--wrap=SwitchToStack
  -Wl,--wrap=BlockMoveSseIsOn)
