// The saved processor state of an interrupted program, in the published UEFI
// debug-support layouts. The IA-32 record is what the agent's common exception
// entry pushes (its first field at the lowest address) and what the simulator
// builds when it delivers an exception; the remote protocol's register groups read
// both layouts by these offsets, and the host tools decode them with this header.
#pragma once

#include "EfiTypes.h"
#include "SystemContextLayout.h"

struct EFI_SYSTEM_CONTEXT_IA32 {
  UINT32 ExceptionData;            // 0x000 error code (or 0); bit 0x10000 holds the processor
  UINT8 FxSaveState[512];          // 0x004 reserved, never written
  UINT32 Dr0, Dr1, Dr2, Dr3;       // 0x204
  UINT32 Dr6;                      // 0x214 cleared on return instead of restored
  UINT32 Dr7;                      // 0x218
  UINT32 Cr0, Cr1, Cr2, Cr3, Cr4;  // 0x21C; Cr1 is always 0
  UINT32 Eflags;                   // 0x230 TF cleared on entry; RF added on return
  UINT32 Ldtr, Tr;                 // 0x234
  UINT32 Gdtr[2];                  // 0x23C limit in the upper half of [0], base in [1]
  UINT32 Idtr[2];                  // 0x244 same arrangement
  UINT32 Eip;                      // 0x24C
  UINT32 Gs, Fs, Es, Ds, Cs, Ss;   // 0x250
  UINT32 Edi, Esi, Ebp, Esp, Ebx, Edx, Ecx, Eax;  // 0x268
};
static_assert(sizeof(EFI_SYSTEM_CONTEXT_IA32) == 0x288);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, FxSaveState) == 0x004);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Dr0) == 0x204);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Dr6) == 0x214);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Dr7) == 0x218);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Cr0) == 0x21C);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Cr1) == 0x220);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Cr2) == 0x224);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Cr4) == 0x22C);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Eflags) == 0x230);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Ldtr) == 0x234);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Tr) == 0x238);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Gdtr) == 0x23C);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Idtr) == 0x244);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Eip) == 0x24C);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Gs) == 0x250);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Ds) == 0x25C);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Cs) == 0x260);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Ss) == 0x264);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Edi) == 0x268);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Esp) == 0x274);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Eax) == 0x284);

// The numbers the entry assembly pushes by are the record's.
#define SC32_CHECK(Field, Offset) \
  static_assert(offsetof(EFI_SYSTEM_CONTEXT_IA32, Field) == (Offset), #Field)
SC32_CHECK(ExceptionData, SC32_EXCEPTION_DATA);
SC32_CHECK(FxSaveState, SC32_FX_SAVE_STATE);
SC32_CHECK(Dr0, SC32_DR0);
SC32_CHECK(Dr1, SC32_DR1);
SC32_CHECK(Dr2, SC32_DR2);
SC32_CHECK(Dr3, SC32_DR3);
SC32_CHECK(Dr6, SC32_DR6);
SC32_CHECK(Dr7, SC32_DR7);
SC32_CHECK(Cr0, SC32_CR0);
SC32_CHECK(Cr1, SC32_CR1);
SC32_CHECK(Cr2, SC32_CR2);
SC32_CHECK(Cr3, SC32_CR3);
SC32_CHECK(Cr4, SC32_CR4);
SC32_CHECK(Eflags, SC32_EFLAGS);
SC32_CHECK(Ldtr, SC32_LDTR);
SC32_CHECK(Tr, SC32_TR);
SC32_CHECK(Gdtr, SC32_GDTR);
SC32_CHECK(Idtr, SC32_IDTR);
SC32_CHECK(Eip, SC32_EIP);
SC32_CHECK(Gs, SC32_GS);
SC32_CHECK(Fs, SC32_FS);
SC32_CHECK(Es, SC32_ES);
SC32_CHECK(Ds, SC32_DS);
SC32_CHECK(Cs, SC32_CS);
SC32_CHECK(Ss, SC32_SS);
SC32_CHECK(Edi, SC32_EDI);
SC32_CHECK(Esi, SC32_ESI);
SC32_CHECK(Ebp, SC32_EBP);
SC32_CHECK(Esp, SC32_ESP);
SC32_CHECK(Ebx, SC32_EBX);
SC32_CHECK(Edx, SC32_EDX);
SC32_CHECK(Ecx, SC32_ECX);
SC32_CHECK(Eax, SC32_EAX);
#undef SC32_CHECK
static_assert(sizeof(EFI_SYSTEM_CONTEXT_IA32) == SC32_SIZE);

// The 64-bit layout. This image never builds one, but the routines that read
// registers through an exception record accept it (Architecture 1), and the
// remote protocol's 64-bit register groups use its offsets.
struct EFI_SYSTEM_CONTEXT_X64 {
  UINT64 ExceptionData;                           // 0x000
  UINT8 FxSaveState[512];                         // 0x008
  UINT64 Dr0, Dr1, Dr2, Dr3, Dr6, Dr7;            // 0x208
  UINT64 Cr0, Cr1, Cr2, Cr3, Cr4, Cr8;            // 0x238
  UINT64 Rflags;                                  // 0x268
  UINT64 Ldtr, Tr;                                // 0x270
  UINT64 Gdtr[2], Idtr[2];                        // 0x280
  UINT64 Rip;                                     // 0x2A0
  UINT64 Gs, Fs, Es, Ds, Cs, Ss;                  // 0x2A8
  UINT64 Rdi, Rsi, Rbp, Rsp, Rbx, Rdx, Rcx, Rax;  // 0x2D8
  UINT64 R8, R9, R10, R11, R12, R13, R14, R15;    // 0x318
};
static_assert(sizeof(EFI_SYSTEM_CONTEXT_X64) == 0x358);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Dr0) == 0x208);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Dr6) == 0x228);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Dr7) == 0x230);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Cr2) == 0x248);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Rflags) == 0x268);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Rip) == 0x2A0);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Gs) == 0x2A8);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Cs) == 0x2C8);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Rdi) == 0x2D8);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, Rax) == 0x310);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, R8) == 0x318);
static_assert(offsetof(EFI_SYSTEM_CONTEXT_X64, R15) == 0x350);

// Bits of the saved state with a meaning of their own.
constexpr UINT32 EFLAGS_TF = 0x100;              // single step
constexpr UINT32 EFLAGS_RF = 0x10000;            // resume: no instruction breakpoint at once
constexpr UINT32 EXCEPTION_DATA_HOLD = 0x10000;  // the exit holds the processor while set
constexpr UINT32 DR6_BS = 0x4000;                // the trap was a single step
constexpr UINT32 DR7_KEEP_ON_ENTRY = SC32_DR7_KEEP_ON_ENTRY;  // DR7 AND this while the agent runs

// The four debug-register slots: DR6 B0-B3 tell which hit; DR7 holds each slot's
// enable pair at bit 2 * Slot, its R/W code at 16 + 4 * Slot and its LEN code in
// the two bits above that.
constexpr UINT32 DR6_HIT_SLOTS = 0xF;
constexpr UINT32 DR7_RW_EXECUTE = 0;  // a fault, before the instruction
constexpr UINT32 DR7_RW_WRITE = 1;    // the others are traps, after it
constexpr UINT32 DR7_RW_IO = 2;       // with CR4.DE
constexpr UINT32 DR7_RW_READ_WRITE = 3;
constexpr UINT32 Dr7EnableShift(UINT32 Slot) { return 2 * Slot; }
constexpr UINT32 Dr7ReadWriteShift(UINT32 Slot) { return 16 + 4 * Slot; }
constexpr UINT32 Dr7LengthShift(UINT32 Slot) { return 18 + 4 * Slot; }

// Processor exception vectors the agent tells apart, and its service vector.
constexpr UINT32 EXCEPTION_VECTOR_DEBUG = 1;
constexpr UINT32 EXCEPTION_VECTOR_NMI = 2;
constexpr UINT32 EXCEPTION_VECTOR_BREAKPOINT = 3;
constexpr UINT32 EXCEPTION_VECTOR_INVALID_OPCODE = 6;
constexpr UINT32 EXCEPTION_VECTOR_GENERAL_PROTECTION = 13;
constexpr UINT32 EXCEPTION_VECTOR_PAGE_FAULT = 14;
constexpr UINT32 AGENT_SERVICE_VECTOR = 0x21;
