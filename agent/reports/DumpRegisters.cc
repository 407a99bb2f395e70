// The register dump of a stop: general, debug, control and segment registers, the
// flags by name (upper case when set), and the descriptor tables.
#include "agent/reports/ExceptionReports.h"
#include "console/output/ConsoleOutput.h"

namespace {

struct EFLAGS_NAME {
  UINT32 Mask;
  const CHAR8 *Set;
  const CHAR8 *Clear;
};

constexpr EFLAGS_NAME EflagsNames[] = {
    {0x200000, "ID", "id"}, {0x100000, "VIP", "vip"}, {0x80000, "VIF", "vif"},
    {0x40000, "AC", "ac"},  {0x20000, "VM", "vm"},    {0x10000, "RF", "rf"},
    {0x4000, "NT", "nt"},   {0x800, "O", "o"},        {0x400, "D", "d"},
    {0x200, "I", "i"},      {0x100, "T", "t"},        {0x80, "S", "s"},
    {0x40, "Z", "z"},       {0x10, "A", "a"},         {0x4, "P", "p"},
    {0x1, "C", "c"},
};
static_assert(sizeof(EflagsNames) / sizeof(EflagsNames[0]) == 16);

constexpr CHAR8 ReportRule[] =
    "======================================================================\n";

// The pseudo-descriptor as the entry stores it: the limit in the upper half of
// the first word, the base in the second.
UINT32 TableBase(const UINT32 Table[2]) { return Table[1]; }
UINT32 TableLimit(const UINT32 Table[2]) { return Table[0] >> 16; }

}  // namespace

extern "C" EFI_SYSTEM_CONTEXT_IA32 *SavedIa32Context(EXCEPTION_RECORD *Record) {
  if (Record == nullptr || Record->Architecture != EXCEPTION_ARCHITECTURE_IA32) {
    return nullptr;
  }
  return static_cast<EFI_SYSTEM_CONTEXT_IA32 *>(Record->SystemContext);
}

extern "C" VOID DumpRegisters(EXCEPTION_RECORD *Record) {
  const EFI_SYSTEM_CONTEXT_IA32 *Saved = SavedIa32Context(Record);
  if (Saved == nullptr) {
    return;
  }
  ConsolePutString(ReportRule);
  ConsolePrint("CS  =     0x%04x EIP = 0x%08x  EC = 0x%08x\n", Saved->Cs, Saved->Eip,
               Saved->ExceptionData & 0xFFFF);
  ConsolePrint("EFL = 0x%08x ", Saved->Eflags);
  for (const EFLAGS_NAME &Flag : EflagsNames) {
    ConsolePrint("%s ", (Saved->Eflags & Flag.Mask) != 0 ? Flag.Set : Flag.Clear);
  }
  ConsolePrint("\n");
  ConsolePrint("EAX = 0x%08x DR0 = 0x%08x CR0 = 0x%08x DS = 0x%04x\n", Saved->Eax, Saved->Dr0,
               Saved->Cr0, Saved->Ds);
  ConsolePrint("EBX = 0x%08x DR1 = 0x%08x CR1 = 0x%08x ES = 0x%04x\n", Saved->Ebx, Saved->Dr1,
               Saved->Cr1, Saved->Es);
  ConsolePrint("ECX = 0x%08x DR2 = 0x%08x CR2 = 0x%08x FS = 0x%04x\n", Saved->Ecx, Saved->Dr2,
               Saved->Cr2, Saved->Fs);
  ConsolePrint("EDX = 0x%08x DR3 = 0x%08x CR3 = 0x%08x GS = 0x%04x\n", Saved->Edx, Saved->Dr3,
               Saved->Cr3, Saved->Gs);
  ConsolePrint("ESI = 0x%08x DR6 = 0x%08x CR4 = 0x%08x SS = 0x%04x\n", Saved->Esi, Saved->Dr6,
               Saved->Cr4, Saved->Ss);
  ConsolePrint("EDI = 0x%08x DR7 = 0x%08x\n", Saved->Edi, Saved->Dr7);
  ConsolePrint("EBP = 0x%08x\n", Saved->Ebp);
  ConsolePrint("ESP = 0x%08x\n", Saved->Esp);
  ConsolePrint("IDT = 0x%08x/0x%04x\n", TableBase(Saved->Idtr), TableLimit(Saved->Idtr));
  ConsolePrint("GDT = 0x%08x/0x%04x\n", TableBase(Saved->Gdtr), TableLimit(Saved->Gdtr));
  ConsolePutString(ReportRule);
}
