// The dumps: an element of any width as the access commands print it, and
// hexdump's 16 bytes a line, each line closed by its character column (a short
// last line is padded so that its column lines up with the others).
#include "agent/reports/ConsoleDump.h"

#include "console/output/ConsoleOutput.h"
#include "platform/Mmio.h"

namespace {

constexpr UINT8 PRINTABLE_FIRST = 0x20;
constexpr UINT8 PRINTABLE_LAST = 0x7E;

struct DUMP_LAYOUT {
  UINT32 PerLine;
  const CHAR8 *Format;
};
constexpr DUMP_LAYOUT DumpLayouts[ACCESS_WIDTHS] = {
    {16, "%02x "},
    {8, "%04x "},
    {4, "%08x "},
    {2, "%016llx "},
};

}  // namespace

extern "C" VOID DumpElement(UINT32 Width, UINT32 Base, UINT32 Index, UINT32 Step, UINT64 Value) {
  const DUMP_LAYOUT &Layout = DumpLayouts[Width % ACCESS_WIDTHS];
  if (Index % Layout.PerLine == 0) {
    if (Index > 0) {
      ConsolePutChar('\n');
    }
    ConsolePrint("0x%08x: ", Base + Step * Index);
  }
  ConsolePrint(Layout.Format, (UINT32)Value, (UINT32)(Value >> 32));
}

extern "C" VOID DumpAsciiColumn(UINT32 Address, UINT32 Count) {
  ConsolePutChar('|');
  for (UINT32 Index = 0; Index < Count; Index++) {
    UINT8 Byte = MmioRead8(Address + Index);
    if (Byte >= PRINTABLE_FIRST && Byte <= PRINTABLE_LAST) {
      ConsolePrint("%c", (UINT32)Byte);
    } else {
      ConsolePutChar('.');
    }
  }
  for (UINT32 Missing = Count; Missing < CONSOLE_DUMP_BYTES_PER_LINE; Missing++) {
    ConsolePutChar(' ');
  }
  ConsolePutChar('|');
}

// The index runs one past the last byte to close the last full line; it is 64
// bits wide so that the largest count still ends.
extern "C" VOID ConsoleHexDump(UINT32 Address, UINT32 Count) {
  for (UINT64 Index = 0; Index <= Count; Index++) {
    if (Index > 0 && Index % CONSOLE_DUMP_BYTES_PER_LINE == 0) {
      DumpAsciiColumn(Address + (UINT32)Index - CONSOLE_DUMP_BYTES_PER_LINE,
                      CONSOLE_DUMP_BYTES_PER_LINE);
    }
    if (Index < Count) {
      DumpElement(ACCESS_WIDTH_BYTE, Address, (UINT32)Index, 1, MmioRead8(Address + (UINT32)Index));
    }
  }
  UINT32 Rest = Count % CONSOLE_DUMP_BYTES_PER_LINE;
  if (Rest > 0) {
    for (UINT32 Missing = Rest; Missing < CONSOLE_DUMP_BYTES_PER_LINE; Missing++) {
      ConsolePrint("   ");
    }
    DumpAsciiColumn(Address + Count - Rest, Rest);
  }
  ConsolePutChar('\n');
}
