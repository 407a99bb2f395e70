// Wide block moves: the moves of CopyMem and the inner loop of FillMem. They are
// the only part of the support library written in instructions, and both the image
// and the simulator link the same code.
//
// Where SSE is on (the reset vector turns it on where CPUID reports it), CopyMem's
// block loops go through XMM0 alone, 16 bytes a store (BlockMoveSse.S). Else the
// 64-byte block loops go through MM0 alone. Either way the register a loop uses
// is saved on the stack and restored afterwards (MM0 followed by EMMS), so code
// the agent stopped inside a move finds it intact however the agent moves its own
// data. No other MMX register is touched, since MM7 holds the PEI services
// handle for the modules that fetch it from there. The string instructions (REP
// MOVSB, REP STOSD) use no MMX or SSE state at all.
#pragma once

#include "EfiTypes.h"

// Without SSE: from this many bytes on, CopyMem hands a forward move whole to
// BlockMoveCopyString, unless the string move is slow for that pair of addresses
// (below).
// Measured with bench_memory (the Mm0Loop and StringMove rows): below it the MM0
// move is faster, since REP MOVSB pays a start-up cost; above it REP MOVSB is,
// about three times as fast from 4 KiB on, where MM0's one 8-byte store a cycle
// holds it to 25 GB/s.
constexpr UINT32 BLOCK_MOVE_COPY_STRING_THRESHOLD = 448;

// REP MOVSB falls to about one byte a cycle (2.5-3 GB/s against 50-80) when the
// destination lies a few bytes above the source modulo 4 KiB, wherever the two
// ranges are: the processor compares only the low 12 bits of the addresses and
// takes such a pair for an overlap it must copy byte by byte. Measured on the
// benchmark's host, distances 1 to 31 are slow and 32 to 63 run at 56 GB/s; the
// window covers a cache line all the same, for a processor that moves 64-byte
// pieces, since the MM0 move's 25 GB/s loses far less there than a byte copy would
// (with SSE the window costs little either way: at distances 48 to 63 REP MOVSB
// gives 37 GB/s at 1 KiB and 57-65 from 4 KiB, the SSE move 50-51 throughout).
constexpr UINT32 BLOCK_MOVE_STRING_ALIAS_PERIOD = 4096;
constexpr UINT32 BLOCK_MOVE_STRING_ALIAS_WINDOW = 64;

constexpr bool BlockMoveStringIsSlow(UINTN Destination, UINTN Source) {
  UINT32 Ahead = static_cast<UINT32>(Destination - Source) % BLOCK_MOVE_STRING_ALIAS_PERIOD;
  return Ahead != 0 && Ahead < BLOCK_MOVE_STRING_ALIAS_WINDOW;
}

// A move to an overlapping higher address goes as forward string moves of pieces
// as long as the distance, from the top piece down, when the distance is at least
// this (and the move at least BLOCK_MOVE_COPY_STRING_THRESHOLD long): shorter
// pieces pay the string move's start-up cost too often, and BlockMoveCopyDown is
// faster.
constexpr UINT32 BLOCK_MOVE_STRING_PIECE_MINIMUM = 512;

// With SSE on: from this many bytes on, CopyMem hands a move to the string move
// where it is fast (whole, or in pieces at least this long from the top down),
// and below it to the SSE moves. Measured with bench_memory (the SseLoop and
// StringMove rows): the SSE loops hold 49-51 GB/s from 1 KiB on, in either
// direction, at any alignment of either end; REP MOVSB starts slower (20 GB/s at
// 256 bytes) and overtakes them from 2 KiB at every alignment (52-68 GB/s, 60-82
// at 4 KiB), where at 1-1.5 KiB it still loses with unaligned ends.
constexpr UINT32 BLOCK_MOVE_SSE_STRING_THRESHOLD = 2048;

// With SSE on, a move apart takes the string move only below this length: from
// here on the moves run from beyond the L2 cache (512 KiB on the benchmark's
// host), where the SSE loop beats REP MOVSB (38-40 against 35-37 GB/s at 512 KiB
// and 1 MiB; equal at 256 KiB).
constexpr UINT32 BLOCK_MOVE_SSE_STRING_LIMIT = 512 * 1024;

// With SSE on, a move apart whose destination lies a few bytes above its source
// in the page (BlockMoveStringIsSlow) goes from the top down from this length on:
// going up, the loads wait on the stores just made at the same page offsets (36
// against 43 GB/s at 32 KiB, 40 against 44 at 64 KiB; equal up to 8 KiB).
constexpr UINT32 BLOCK_MOVE_SSE_DOWN_THRESHOLD = 16 * 1024;

// The SSE moves take at least one 64-byte block; below it CopyMem keeps to the
// word moves. An overlapping move goes through them only when its ends lie at
// least this far apart: the first and last 16 bytes are single unaligned stores
// beside the aligned ones, and a nearer source would be overwritten before it is
// read.
constexpr UINT32 BLOCK_MOVE_SSE_MINIMUM = 64;
constexpr UINT32 BLOCK_MOVE_SSE_DISTANCE_MINIMUM = 16;

// Measured crossover for fills: below 8 blocks (512 bytes) the start-up cost of
// REP STOSD outweighs its width. Kept in step with BlockMove.S.
constexpr UINT32 BLOCK_MOVE_FILL_STRING_THRESHOLD = 8;

extern "C" {
// Moves Count bytes forwards: 4-byte words and bytes below 64 bytes; from 64 on,
// bytes up to a destination at a multiple of 8, 64-byte blocks and 8-byte pieces
// through MM0, then the last word and bytes. A correct move for any overlap with
// Source above Destination, since each piece is stored before a later one is
// loaded.
VOID BlockMoveCopyUp(VOID *Destination, const VOID *Source, UINT32 Count);
// The same move from the last byte down, with the destination's end brought to a
// multiple of 8 first; a correct move for any overlap with Source below
// Destination.
VOID BlockMoveCopyDown(VOID *Destination, const VOID *Source, UINT32 Count);
// Moves Count bytes forwards with REP MOVSB, at any alignment of either end; a
// correct move for any overlap with Source above Destination (the instruction is
// defined as a sequential byte copy, and the processor keeps that result).
VOID BlockMoveCopyString(VOID *Destination, const VOID *Source, UINT32 Count);
// Whether CR4.OSFXSR is set, so that the SSE moves may run: ring 0 only, and so
// wrapped in user mode (sim/UserModeWrap.cc), where the host has SSE.
BOOLEAN BlockMoveSseIsOn(VOID);
// Moves Count bytes (at least BLOCK_MOVE_SSE_MINIMUM) forwards through XMM0, saved
// and restored: the first 16 bytes, aligned 16-byte stores from the
// destination's next multiple of 16, the last 16 bytes. A correct move for any
// overlap with Source at least BLOCK_MOVE_SSE_DISTANCE_MINIMUM above Destination.
VOID BlockMoveSseCopyUp(VOID *Destination, const VOID *Source, UINT32 Count);
// The same move from the top down; a correct move for any overlap with Source at
// least BLOCK_MOVE_SSE_DISTANCE_MINIMUM below Destination.
VOID BlockMoveSseCopyDown(VOID *Destination, const VOID *Source, UINT32 Count);
// CopyMem's common forward moves, Count from BLOCK_MOVE_SSE_MINIMUM to below
// BLOCK_MOVE_SSE_STRING_THRESHOLD with Source not 1-15 bytes above Destination:
// BlockMoveSseCopyUp where SSE is on, else BlockMoveCopyUp (a move a processor
// without SSE takes through MM0) or BlockMoveCopyString (one it takes as a string
// move).
VOID BlockMoveCopyUpSseElseMm0(VOID *Destination, const VOID *Source, UINT32 Count);
VOID BlockMoveCopyUpSseElseString(VOID *Destination, const VOID *Source, UINT32 Count);
// The same for the common moves down, Source at least BLOCK_MOVE_SSE_DISTANCE_MINIMUM
// below Destination inside the range: BlockMoveSseCopyDown, else BlockMoveCopyDown
// or BlockMoveCopyStringDown.
VOID BlockMoveCopyDownSseElseMm0(VOID *Destination, const VOID *Source, UINT32 Count);
VOID BlockMoveCopyDownSseElseString(VOID *Destination, const VOID *Source, UINT32 Count);
// Moves Count bytes to an overlapping higher address as string moves of pieces as
// long as the distance, from the top piece down (BLOCK_MOVE_STRING_PIECE_MINIMUM).
VOID BlockMoveCopyStringDown(VOID *Destination, const VOID *Source, UINT32 Count);
// Stores BlockCount blocks of 64 bytes of Pattern, a 32-bit word that holds the
// fill byte in each of its bytes.
VOID BlockMoveFill64(VOID *Buffer, UINT32 BlockCount, UINT32 Pattern);
}
