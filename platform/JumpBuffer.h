// A resume point: the callee-saved registers, the stack pointer and the return
// address of a SetJump call.
#pragma once

#include "EfiTypes.h"

struct JUMP_BUFFER {
  UINT32 Ebx;
  UINT32 Esi;
  UINT32 Edi;
  UINT32 Ebp;
  UINT32 Esp;
  UINT32 Eip;
};
static_assert(sizeof(JUMP_BUFFER) == 24);

extern "C" {
// 0 on the direct return; the value given to LongJump (1 for 0) when resumed.
UINT32 SetJump(JUMP_BUFFER *Buffer) __attribute__((returns_twice));
[[noreturn]] VOID LongJump(JUMP_BUFFER *Buffer, UINT32 Value);
}
