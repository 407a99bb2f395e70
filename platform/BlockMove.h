// Wide block moves: the inner loops of CopyMem and FillMem, moving whole 64-byte
// blocks. They are the only part of the support library written in instructions,
// and both the image and the simulator link the same code.
//
// The moves go through MM0 alone. Its previous contents are saved on the stack and
// restored afterwards, followed by EMMS; no other MMX register is touched, since
// MM7 holds the PEI services handle for the modules that fetch it from there.
#pragma once

#include "EfiTypes.h"

extern "C" {
// Moves BlockCount blocks of 64 bytes forwards, one 8-byte load and store at a
// time, so it is a correct move for any overlap with Source above Destination.
VOID BlockMoveCopy64(VOID *Destination, const VOID *Source, UINT32 BlockCount);
// Stores BlockCount blocks of 64 bytes of Pattern, a 32-bit word that holds the
// fill byte in each of its bytes.
VOID BlockMoveFill64(VOID *Buffer, UINT32 BlockCount, UINT32 Pattern);
}
