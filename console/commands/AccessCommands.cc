// The access engine and its table of primitives.
#include "console/commands/AccessCommands.h"

#include "console/output/ConsoleOutput.h"
#include "platform/Mmio.h"
#include "platform/PciConfig.h"
#include "platform/PortIo.h"
#include "platform/Processor.h"
#include "platform/chipset/Cmos.h"

namespace {

using ACCESS_READ = UINT64 (*)(UINT32 Address);
using ACCESS_WRITE = VOID (*)(UINT32 Address, UINT64 Value);

UINT64 ReadPort8(UINT32 Address) { return PortIn8((UINT16)Address); }
UINT64 ReadPort16(UINT32 Address) { return PortIn16((UINT16)Address); }
UINT64 ReadPort32(UINT32 Address) { return PortIn32((UINT16)Address); }
UINT64 ReadMemory8(UINT32 Address) { return MmioRead8(Address); }
UINT64 ReadMemory16(UINT32 Address) { return MmioRead16(Address); }
UINT64 ReadMemory32(UINT32 Address) { return MmioRead32(Address); }
UINT64 ReadMemory64(UINT32 Address) { return MmioRead64(Address); }
UINT64 ReadMsr(UINT32 Address) { return AsmReadMsr64(Address); }
UINT64 ReadPci8(UINT32 Address) { return PciConfigRead8(Address); }
UINT64 ReadPci32(UINT32 Address) { return PciConfigRead32(Address); }
UINT64 ReadCmos(UINT32 Address) { return CmosRead((UINT8)Address); }

VOID WritePort8(UINT32 Address, UINT64 Value) { PortOut8((UINT16)Address, (UINT8)Value); }
VOID WritePort16(UINT32 Address, UINT64 Value) { PortOut16((UINT16)Address, (UINT16)Value); }
VOID WritePort32(UINT32 Address, UINT64 Value) { PortOut32((UINT16)Address, (UINT32)Value); }
VOID WriteMemory8(UINT32 Address, UINT64 Value) { MmioWrite8(Address, (UINT8)Value); }
VOID WriteMemory16(UINT32 Address, UINT64 Value) { MmioWrite16(Address, (UINT16)Value); }
VOID WriteMemory32(UINT32 Address, UINT64 Value) { MmioWrite32(Address, (UINT32)Value); }
VOID WriteMemory64(UINT32 Address, UINT64 Value) { MmioWrite64(Address, Value); }
VOID WriteMsr(UINT32 Address, UINT64 Value) {
  AsmWriteMsr64(Address, (UINT32)Value, (UINT32)(Value >> 32));
}
VOID WritePci8(UINT32 Address, UINT64 Value) { PciConfigWrite8(Address, (UINT8)Value); }
VOID WritePci32(UINT32 Address, UINT64 Value) { PciConfigWrite32(Address, (UINT32)Value); }
VOID WriteCmos(UINT32 Address, UINT64 Value) { CmosWrite((UINT8)Address, (UINT8)Value); }

// Rows by space, columns by width; a gap is a combination no command asks for.
constexpr ACCESS_READ AccessReadTable[ACCESS_SPACES][ACCESS_WIDTHS] = {
    {ReadPort8, ReadPort16, ReadPort32, nullptr},
    {ReadMemory8, ReadMemory16, ReadMemory32, ReadMemory64},
    {nullptr, nullptr, nullptr, ReadMsr},
    {ReadPci8, nullptr, ReadPci32, nullptr},
    {ReadCmos, nullptr, nullptr, nullptr},
};
constexpr ACCESS_WRITE AccessWriteTable[ACCESS_SPACES][ACCESS_WIDTHS] = {
    {WritePort8, WritePort16, WritePort32, nullptr},
    {WriteMemory8, WriteMemory16, WriteMemory32, WriteMemory64},
    {nullptr, nullptr, nullptr, WriteMsr},
    {WritePci8, nullptr, WritePci32, nullptr},
    {WriteCmos, nullptr, nullptr, nullptr},
};

constexpr UINT32 PCI_REGISTER_SPACE = 256;
constexpr UINT32 PCI_DWORD_ALIGNMENT = 4;

}  // namespace

extern "C" BOOLEAN AccessCommand(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  UINT32 Arguments = Line->ArgumentCount;
  if (Arguments != 1 && Arguments != 3 && Arguments != 4) {
    return FALSE;
  }
  UINT32 Space = Line->AccessSpace;
  UINT32 Width = Line->AccessWidth;
  if (Space >= ACCESS_SPACES || Width >= ACCESS_WIDTHS) {
    return FALSE;
  }
  bool Write = Line->HasAssignment != 0;
  ACCESS_READ Read = AccessReadTable[Space][Width];
  ACCESS_WRITE Store = AccessWriteTable[Space][Width];
  if (Write ? Store == nullptr : Read == nullptr) {
    return FALSE;
  }

  UINT32 Step = Space == ACCESS_SPACE_MSR ? 1u : 1u << Width;
  UINT32 Base = (UINT32)Line->Arguments[0];
  UINT32 Count = (UINT32)Line->RepeatCount;
  for (UINT32 Index = 0; Index < Count; Index++) {
    if (Space == ACCESS_SPACE_PCI && Width == ACCESS_WIDTH_DWORD &&
        Base % PCI_DWORD_ALIGNMENT != 0) {
      ConsolePrint("0x%08x: Address must be dword aligned\n", Base);
      break;
    }
    UINT32 Address = Base + Index * Step;
    if (Write) {
      Store(Address, Line->AssignedValue);
    } else {
      DumpElement(Width, Base, Index, Step, Read(Address));
    }
  }
  ConsolePrint("\n");
  return TRUE;
}

extern "C" BOOLEAN PciAccessCommand(DEBUG_AGENT_CONTEXT *Context) {
  CONSOLE_LINE *Line = &Context->Line;
  if (Line->ArgumentCount != 3 && Line->ArgumentCount != 4) {
    return FALSE;
  }
  UINT32 Register = Line->ArgumentCount == 4 ? (UINT32)Line->Arguments[3] : 0;
  Line->RepeatCount =
      Line->ArgumentCount == 4 ? 1 : PCI_REGISTER_SPACE / (1u << (Line->AccessWidth % 32));
  // The fields are not range-checked: what is typed is what goes out.
  Line->Arguments[0] = PciConfigAddress((UINT32)Line->Arguments[0], (UINT32)Line->Arguments[1],
                                        (UINT32)Line->Arguments[2], Register);
  return AccessCommand(Context);
}
