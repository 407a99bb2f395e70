// The agent's exception entry: the 34 entry stubs the IDT gates point at
// (platform/ExceptionEntry.h gives their size and shape) and the portable
// dispatcher their common entry calls with the saved record. The image's stubs
// and common entry are ia32/ExceptionEntry.S; the simulator's are
// sim/ExceptionStubs.S, which the simulated processor calls.
#pragma once

#include "EfiTypes.h"
#include "SystemContext.h"
#include "platform/ExceptionEntry.h"

extern "C" {
extern const UINT8 ExceptionEntryStubs[EXCEPTION_STUB_COUNT * EXCEPTION_STUB_SIZE];

VOID EFIAPI ExceptionDispatch(EFI_SYSTEM_CONTEXT_IA32 *SystemContext, UINT32 Vector);
}
