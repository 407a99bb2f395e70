// Reading and steering the interrupted state through the exception record: its
// saved context has the IA32 layout for Architecture 0 and the X64 layout for 1;
// any other value is refused.
#pragma once

#include "DebugAgentContext.h"
#include "SystemContext.h"

extern "C" {
// Vector for Architecture 0 or 1, else 0xFFFFFFFF.
UINT32 GetExceptionVector(const EXCEPTION_RECORD *Record);
// BS (bit 14) of the saved DR6.
BOOLEAN IsSingleStepTrap(const EXCEPTION_RECORD *Record);
// A debug trap that also ends a single step the interrupted code was under: BS
// in the saved DR6, or, since QEMU reports a step whose instruction hit a data or
// I/O breakpoint with that breakpoint's bit alone, TF in the EFLAGS the processor
// pushed when every slot DR6 shows is one of those trap-class breakpoints. (An
// instruction breakpoint is a fault taken before its instruction: no step ended.)
BOOLEAN TrapEndsSingleStep(const EFI_SYSTEM_CONTEXT_IA32 *Saved);
// RF (0x10000) in the saved EFLAGS when the machine resumes at the instruction
// whose breakpoint raised this debug exception, so that it does not fire again at
// once. Nowhere else: after a trap (a step, a data or I/O breakpoint, INT 3) the
// instruction resumed at has not met its breakpoint yet.
VOID SetResumeFlag(EFI_SYSTEM_CONTEXT_IA32 *Saved, UINT32 Vector);
// Drops from the saved DR6 the hits of data breakpoints whose watched bytes lie
// wholly in the few words just below the interrupted stack pointer: only the
// exception's delivery and the entry's first pushes write there, and the trap
// they raised has been passed over by the entry (the interrupted code did not
// write there).
VOID DropEntryWatchHits(EFI_SYSTEM_CONTEXT_IA32 *Saved);
// The saved instruction pointer moves one byte on (past an INT 3).
BOOLEAN AdvanceInstructionPointer(EXCEPTION_RECORD *Record);
// TF in the saved EFLAGS: one instruction, then the debug trap.
VOID SetSingleStep(EXCEPTION_RECORD *Record);
// Bit 16 of the saved ExceptionData: the exit holds the processor while it is set.
VOID SetHoldFlag(EXCEPTION_RECORD *Record);
}
