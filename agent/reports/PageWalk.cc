// pageinfo. Physical addresses are read as they are (the tables are taken to map
// themselves one to one), and the walk is always the two-level 4 KiB one.
#include "agent/reports/ExceptionReports.h"

#include "agent/core/DebugAgent.h"
#include "console/output/ConsoleOutput.h"
#include "platform/Mmio.h"
#include "platform/Processor.h"

namespace {

constexpr UINT32 PAGE_FRAME_MASK = 0xFFFFF000;
constexpr UINT32 PAGE_OFFSET_MASK = 0xFFF;
constexpr UINT32 PAGE_TABLE_INDEX_MASK = 0x3FF;
constexpr UINT32 PAGE_PRESENT = 0x1;
constexpr UINT8 PAGE_MODE_PRESENT = 1;

}  // namespace

extern "C" BOOLEAN PageWalk(DEBUG_AGENT_CONTEXT *Context) {
  const EFI_SYSTEM_CONTEXT_IA32 *Saved =
      SavedIa32Context(&DebugAgentBlockOf(Context)->ExceptionRecord);
  if (Saved == nullptr) {
    return TRUE;
  }
  UINT32 Address = (UINT32)Context->Line.Arguments[0];
  UINT8 Mode = (UINT8)Context->Line.Arguments[1];
  UINT32 Directory = Address >> 22;
  UINT32 Table = (Address >> 12) & PAGE_TABLE_INDEX_MASK;
  UINT32 Cr3 = Saved->Cr3;
  UINT32 Pde = MmioRead32((Cr3 & PAGE_FRAME_MASK) + 4 * Directory);
  UINT32 PteAddress = (Pde & PAGE_FRAME_MASK) + 4 * Table;
  UINT32 Pte = MmioRead32(PteAddress);

  if (Mode != 0 && DebugAccessIsAllowed(Context)) {
    MmioWrite32(PteAddress, Mode == PAGE_MODE_PRESENT ? Pte | PAGE_PRESENT : Pte & ~PAGE_PRESENT);
    AsmInvalidatePage(Address);
  }

  ConsolePrint("    VA = 0x%08x\n", Address);
  ConsolePrint("   Dir = 0x%08x\n", Directory);
  ConsolePrint(" Table = 0x%08x\n", Table);
  ConsolePrint("Offset = 0x%08x\n", Address & PAGE_OFFSET_MASK);
  ConsolePrint("   Cr3 = 0x%08x\n", Cr3);
  ConsolePrint("   PDE = 0x%08x\n", Pde);
  ConsolePrint("   PTE = 0x%08x\n", Pte);
  ConsolePrint("    PA = 0x%08x\n", (Pte & PAGE_FRAME_MASK) | (Address & PAGE_OFFSET_MASK));
  return TRUE;
}
