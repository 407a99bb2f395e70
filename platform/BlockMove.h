// Wide block moves: the inner loops of CopyMem and FillMem, moving whole 64-byte
// blocks. They are the only part of the support library written in instructions,
// and both the image and the simulator link the same code.
//
// Short runs go through MM0 alone: its previous contents are saved on the stack
// and restored afterwards, followed by EMMS. No other MMX register is touched,
// since MM7 holds the PEI services handle for the modules that fetch it from
// there. From BLOCK_MOVE_STRING_THRESHOLD blocks on, the string instructions
// (REP MOVSD, REP STOSD) are faster and use no MMX or SSE state at all.
#pragma once

#include "EfiTypes.h"

// Measured crossover: below 8 blocks (512 bytes) the start-up cost of a string
// instruction outweighs its width. Kept in step with BlockMove.S.
constexpr UINT32 BLOCK_MOVE_STRING_THRESHOLD = 8;

extern "C" {
// Moves BlockCount blocks of 64 bytes forwards; a correct move for any overlap
// with Source above Destination, since each piece is stored before a later one
// is loaded.
VOID BlockMoveCopy64(VOID *Destination, const VOID *Source, UINT32 BlockCount);
// Stores BlockCount blocks of 64 bytes of Pattern, a 32-bit word that holds the
// fill byte in each of its bytes.
VOID BlockMoveFill64(VOID *Buffer, UINT32 BlockCount, UINT32 Pattern);
}
