// dff, memchannel, nmi, nvram and peimemtest: settings kept in the context for
// other modules to read, and the memory test.
#include "agent/core/DebugAgent.h"
#include "console/commands/ConsoleCommands.h"
#include "console/commands/ConsoleParse.h"
#include "console/output/ConsoleOutput.h"
#include "diagnostics/memtest/MemoryTest.h"

namespace {

constexpr UINT8 NVRAM_CLEAR_REQUEST = 0x01;

}  // namespace

extern "C" {

BOOLEAN CommandDff(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount == 0) {
    ConsolePrint("DebugFeatureFlags: 0x%x\n", Context->DebugFeatureFlags);
    return TRUE;
  }
  if (Line->ArgumentCount != 1) {
    return FALSE;
  }
  Context->DebugFeatureFlags = (UINT32)Line->Arguments[0];
  return TRUE;
}

// The mask is a byte: channel numbers 8 and above change nothing.
BOOLEAN CommandMemchannel(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount == 0) {
    ConsolePrint("ChannelDisableMask = 0x%x\n", (UINT32)Context->ChannelDisableMask);
    return TRUE;
  }
  if (Line->ArgumentCount != 1) {
    return FALSE;
  }
  UINT32 Bit = 1u << (Line->Arguments[0] % 32);
  UINT32 Mask = Context->ChannelDisableMask;
  Mask = Line->Arguments[1] == 1 ? Mask & ~Bit : Mask | Bit;
  Context->ChannelDisableMask = (UINT8)Mask;
  return TRUE;
}

BOOLEAN CommandNmi(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.Arguments[0] == CONSOLE_NMI_DISABLE) {
    Context->DebugFeatureFlags &= ~DEBUG_FEATURE_NMI;
  } else if (Context->Line.Arguments[0] == CONSOLE_NMI_ENABLE) {
    Context->DebugFeatureFlags |= DEBUG_FEATURE_NMI;
  }
  return TRUE;
}

// A request for other modules; the agent does nothing else with it.
BOOLEAN CommandNvram(DEBUG_AGENT_CONTEXT *Context) {
  Context->NvramFlags |= NVRAM_CLEAR_REQUEST;
  return TRUE;
}

// With a range the test overwrites that memory, whatever it holds (the agent's
// own block included): running it is a change of the machine and needs
// DebugAccessAllowed (the table's column). Showing and switching
// MemoryTestEnable do not.
BOOLEAN CommandPeimemtest(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  switch (Line->ArgumentCount) {
    case 0: {
      UINT8 Enable = 0;
      if (ParseEnableWord(Line, &Enable)) {
        Context->MemoryTestEnable = Enable;
      } else {
        ConsolePrint("MemoryTestEnable = 0x%x\n", (UINT32)Context->MemoryTestEnable);
      }
      return TRUE;
    }
    case 2:
    case 3:
      // A fault in a test comes back through the runner, which closes the MTRR
      // window it had open before the console recovers.
      MemoryTestRun(Line->Arguments[0], Line->Arguments[1],
                    Line->ArgumentCount == 3 ? (UINT32)Line->Arguments[2] : MEMORY_TEST_ALL,
                    DebugAgentRecoveryPoint(DebugAgentBlockOf(Context)));
      return TRUE;
    default:
      return FALSE;
  }
}

}  // extern "C"
