// A resume point: the callee-saved registers, the stack pointer and the return
// address of a SetJump call (platform/JumpBuffer.h). The agent's block keeps one
// as its recovery point, so its layout is part of the block's.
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
static_assert(offsetof(JUMP_BUFFER, Esp) == 16);
static_assert(offsetof(JUMP_BUFFER, Eip) == 20);
