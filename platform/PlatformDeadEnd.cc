/*
 * Ends the run through the board's weak hook, whose address is null when nothing defines it, else
 * in CpuDeadLoop.
 */
#include "platform/PlatformDeadEnd.h"

#include "platform/Processor.h"

extern "C" [[noreturn]] VOID BoardDeadEnd(UINT32 DeadEnd) __attribute__((weak));

extern "C" VOID PlatformDeadEnd(UINT32 DeadEnd) {
  if (BoardDeadEnd != nullptr) {
    BoardDeadEnd(DeadEnd);
  }
  CpuDeadLoop();
}
