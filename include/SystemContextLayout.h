/* Offsets of EFI_SYSTEM_CONTEXT_IA32 as plain numbers, for the assembly that builds
 * the record by pushes (agent/entry/ia32/ExceptionEntry.S checks every push against
 * them) and for SystemContext.h, which checks them against the C++ record. */
#pragma once

#define SC32_EXCEPTION_DATA 0x000
#define SC32_FX_SAVE_STATE 0x004
#define SC32_DR0 0x204
#define SC32_DR1 0x208
#define SC32_DR2 0x20C
#define SC32_DR3 0x210
#define SC32_DR6 0x214
#define SC32_DR7 0x218
#define SC32_CR0 0x21C
#define SC32_CR1 0x220
#define SC32_CR2 0x224
#define SC32_CR3 0x228
#define SC32_CR4 0x22C
#define SC32_EFLAGS 0x230
#define SC32_LDTR 0x234
#define SC32_TR 0x238
#define SC32_GDTR 0x23C
#define SC32_IDTR 0x244
#define SC32_EIP 0x24C
#define SC32_GS 0x250
#define SC32_FS 0x254
#define SC32_ES 0x258
#define SC32_DS 0x25C
#define SC32_CS 0x260
#define SC32_SS 0x264
#define SC32_EDI 0x268
#define SC32_ESI 0x26C
#define SC32_EBP 0x270
#define SC32_ESP 0x274
#define SC32_EBX 0x278
#define SC32_EDX 0x27C
#define SC32_ECX 0x280
#define SC32_EAX 0x284
#define SC32_SIZE 0x288

/* What the entry keeps of DR7 while the agent runs: no enable bit. */
#define SC32_DR7_KEEP_ON_ENTRY 0x400
