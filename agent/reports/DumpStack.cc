// The back-trace: a walk of the saved frame-pointer chain, one line per frame
// with the frame, the code address and the image that holds it.
#include "agent/reports/ExceptionReports.h"
#include "agent/reports/ImageAnnotate.h"
#include "console/output/ConsoleOutput.h"
#include "platform/Mmio.h"

namespace {

// The base of a segment from its descriptor in the saved GDT; the selector's
// value is the descriptor's byte offset.
UINT32 SegmentBase(const EFI_SYSTEM_CONTEXT_IA32 *Saved, UINT32 Selector) {
  UINT32 Descriptor = Saved->Gdtr[1] + Selector;
  return (UINT32)MmioRead16(Descriptor + 2) | (UINT32)MmioRead8(Descriptor + 4) << 16 |
         (UINT32)MmioRead8(Descriptor + 7) << 24;
}

}  // namespace

extern "C" VOID DumpStack(EXCEPTION_RECORD *Record, UINT8 MaxFrames) {
  const EFI_SYSTEM_CONTEXT_IA32 *Saved = SavedIa32Context(Record);
  if (Saved == nullptr) {
    return;
  }
  UINT32 StackBase = SegmentBase(Saved, Saved->Ss);
  UINT32 CodeBase = SegmentBase(Saved, Saved->Cs);
  UINT32 Frame = StackBase + Saved->Ebp;
  UINT32 Count = 0;
  if (Frame != 0) {
    UINT32 Code = CodeBase + Saved->Eip;
    for (;;) {
      ConsolePrint("0x%08x: 0x%08x ", Frame, Code);
      AnnotateAddress(Code);
      Code = CodeBase + MmioRead32(Frame + 4);
      if (Count != 0 && Code == 0) {
        break;
      }
      if (++Count >= MaxFrames) {
        break;
      }
      Frame = StackBase + MmioRead32(Frame);
      if (Frame == 0) {
        break;
      }
    }
  }
  if (Count == MaxFrames) {
    ConsolePrint("[...]\n");
  }
}
