// Resume points (JumpBufferRecord.h): SetJump records one, LongJump resumes it.
#pragma once

#include "EfiTypes.h"
#include "JumpBufferRecord.h"

extern "C" {
// 0 on the direct return; the value given to LongJump (1 for 0) when resumed.
UINT32 SetJump(JUMP_BUFFER *Buffer) __attribute__((returns_twice));
[[noreturn]] VOID LongJump(JUMP_BUFFER *Buffer, UINT32 Value);
}
