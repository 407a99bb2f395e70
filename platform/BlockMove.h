// Wide block moves: the inner loops of CopyMem and FillMem. They are the only part
// of the support library written in instructions, and both the image and the
// simulator link the same code.
//
// The 64-byte block loops go through MM0 alone: its previous contents are saved on
// the stack and restored afterwards, followed by EMMS. No other MMX register is
// touched, since MM7 holds the PEI services handle for the modules that fetch it
// from there. The string instructions (REP MOVSB, REP STOSD) use no MMX or SSE
// state at all.
#pragma once

#include "EfiTypes.h"

// From this many bytes on, CopyMem hands a forward move whole to BlockMoveCopyString.
// Measured with bench_memory (the Mm0Loop and StringMove rows): below it the MM0
// loop after the 4-byte alignment step is faster, since REP MOVSB pays a start-up
// cost; above it REP MOVSB is, about three times as fast from 4 KiB on.
constexpr UINT32 BLOCK_MOVE_COPY_STRING_THRESHOLD = 768;

// Measured crossover for fills: below 8 blocks (512 bytes) the start-up cost of
// REP STOSD outweighs its width. Kept in step with BlockMove.S.
constexpr UINT32 BLOCK_MOVE_FILL_STRING_THRESHOLD = 8;

extern "C" {
// Moves BlockCount blocks of 64 bytes forwards through MM0; a correct move for any
// overlap with Source above Destination, since each piece is stored before a later
// one is loaded.
VOID BlockMoveCopy64(VOID *Destination, const VOID *Source, UINT32 BlockCount);
// Moves Count bytes forwards with REP MOVSB, at any alignment of either end; a
// correct move for any overlap with Source above Destination (the instruction is
// defined as a sequential byte copy, and the processor keeps that result).
VOID BlockMoveCopyString(VOID *Destination, const VOID *Source, UINT32 Count);
// Stores BlockCount blocks of 64 bytes of Pattern, a 32-bit word that holds the
// fill byte in each of its bytes.
VOID BlockMoveFill64(VOID *Buffer, UINT32 BlockCount, UINT32 Pattern);
}
