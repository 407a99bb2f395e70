// The processor bits that turn SSE on: the reset vector sets them where CPUID
// reports the feature, the block moves test CR4.OSFXSR before they use an XMM
// register. Plain definitions, for the assembly as much as for C++.
#pragma once

// EFLAGS.ID: a processor that lets it be toggled has CPUID.
#define PROCESSOR_EFLAGS_ID 0x00200000

// CPUID leaf 1, EDX: FXSAVE/FXRSTOR and SSE.
#define PROCESSOR_CPUID_1_EDX_FXSR 0x01000000
#define PROCESSOR_CPUID_1_EDX_SSE 0x02000000

// CR0.MP with CR0.EM clear: x87 and SSE instructions run, WAIT honours CR0.TS.
#define PROCESSOR_CR0_MP 0x00000002
#define PROCESSOR_CR0_EM 0x00000004

// CR4.OSFXSR enables the SSE instructions; CR4.OSXMMEXCPT makes an unmasked SIMD
// floating-point exception raise #XM instead of #UD.
#define PROCESSOR_CR4_OSFXSR 0x00000200
#define PROCESSOR_CR4_OSXMMEXCPT 0x00000400
