// How firmware code reaches the debug agent's service interrupt (AgentService.h):
// INT 0x21 with the function number and five arguments on the stack, as an
// ordinary call of a six-argument function whose body is INT 0x21 and a return.
// The result comes back in EAX; every other register is kept.
#pragma once

#include "AgentService.h"
#include "EfiTypes.h"

extern "C" UINT32 AgentServiceCall(UINT32 Function, UINT32 A1, UINT32 A2, UINT32 A3, UINT32 A4,
                                   UINT32 A5);
