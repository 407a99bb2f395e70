// The interim debug-agent layer: enough to start the core, move nowhere, and say
// where a processor exception happened. It enters through the agent's real entry
// stubs (agent/ia32/ExceptionEntry.S) and their saved-context record. The resident
// debug agent replaces all of it when it lands.
#pragma once

#include "DebugAgentHook.h"
#include "platform/ExceptionEntry.h"
#include "platform/Processor.h"
