// Runs EntryPoint (Context1, Context2) on a new stack; it can never return.
#pragma once

#include "EfiTypes.h"

typedef VOID(EFIAPI *SWITCH_STACK_ENTRY_POINT)(VOID *Context1, VOID *Context2);

extern "C" [[noreturn]] VOID SwitchToStack(SWITCH_STACK_ENTRY_POINT EntryPoint, VOID *Context1,
                                           VOID *Context2, VOID *NewStack);
