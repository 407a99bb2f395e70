// The text requests that only read: where the boot log and the version banner lie,
// CPUID, and the control and descriptor-table registers of the stop.
#include "SystemContext.h"
#include "console/output/RomBanner.h"
#include "platform/Processor.h"
#include "remote/TextRequest.h"
#include "support/Ascii.h"

namespace {

// "stubinfo!" names the layout at T[9..11]: "X64", or "IA32" of which only "IA"
// is looked at (so "IA64" reads the IA32 layout too).
constexpr UINT32 STUB_LAYOUT_OFFSET = 9;

UINT32 Address(const VOID *Pointer) { return (UINT32)(UINTN)Pointer; }

BOOLEAN NamesLayout(const TEXT_REQUEST *Text, const CHAR8 *Name) {
  return AsciiCompareN(reinterpret_cast<const CHAR8 *>(Text->Request) + STUB_LAYOUT_OFFSET, Name,
                       AsciiLength(Name)) == 0;
}

VOID StubInfoIa32(TEXT_REQUEST *Text, const EFI_SYSTEM_CONTEXT_IA32 *Saved) {
  TextPutU32(Text, 3, Address(Saved));
  TextPutU32(Text, 7, Saved->Cr0);
  TextPutU32(Text, 11, Saved->Cr1);
  TextPutU32(Text, 15, Saved->Cr3);
  TextPutU32(Text, 19, Saved->Cr4);
  TextPutU32(Text, 23, Saved->Idtr[1]);
  TextPutU16(Text, 27, (UINT16)(Saved->Idtr[0] >> 16));
  TextPutU32(Text, 29, Saved->Gdtr[1]);
  TextPutU16(Text, 33, (UINT16)(Saved->Gdtr[0] >> 16));
}

VOID StubInfoX64(TEXT_REQUEST *Text, const EFI_SYSTEM_CONTEXT_X64 *Saved) {
  TextPutU64(Text, 3, Address(Saved));
  TextPutU64(Text, 11, Saved->Cr0);
  TextPutU64(Text, 19, Saved->Cr1);
  TextPutU64(Text, 27, Saved->Cr3);
  TextPutU64(Text, 35, Saved->Cr4);
  TextPutU64(Text, 43, Saved->Cr8);
  TextPutU16(Text, 51, (UINT16)Saved->Ds);
  TextPutU16(Text, 53, (UINT16)Saved->Es);
  TextPutU16(Text, 55, (UINT16)Saved->Ss);
  TextPutU64(Text, 57, Saved->Idtr[1]);
  TextPutU16(Text, 65, (UINT16)Saved->Idtr[0]);
  TextPutU64(Text, 67, Saved->Gdtr[1]);
  TextPutU16(Text, 75, (UINT16)Saved->Gdtr[0]);
}

}  // namespace

VOID TextBootLog(TEXT_REQUEST *Text) {
  TextAnswer(Text, TRUE);
  TextPutU32(Text, 3, Address(Text->Context->OutputLog));
  TextPutU32(Text, 7, CONSOLE_OUTPUT_LOG_SIZE);
  TextPutU32(Text, 11, Text->Context->OutputLogIndex);
}

// ECX is left as it is: the leaf alone selects what is reported.
VOID TextCpuid(TEXT_REQUEST *Text) {
  CPUID_RESULT Result;
  AsmCpuid(TextGetU32(Text, 6), &Result);
  TextAnswer(Text, TRUE);
  TextPutU32(Text, 3, Result.Eax);
  TextPutU32(Text, 7, Result.Ebx);
  TextPutU32(Text, 11, Result.Ecx);
  TextPutU32(Text, 15, Result.Edx);
}

// The layout the host names is read only when the saved record has it: the X64
// offsets reach past an IA32 record, into the interrupted stack.
VOID TextStubInfo(TEXT_REQUEST *Text) {
  const EXCEPTION_RECORD &Record = DebugAgentBlockOf(Text->Context)->ExceptionRecord;
  if (Record.SystemContext == nullptr) {
    TextAnswer(Text, FALSE);
  } else if (NamesLayout(Text, "X64") && Record.Architecture == EXCEPTION_ARCHITECTURE_X64) {
    TextAnswer(Text, TRUE);
    StubInfoX64(Text, static_cast<const EFI_SYSTEM_CONTEXT_X64 *>(Record.SystemContext));
  } else if (NamesLayout(Text, "IA") && (Record.Architecture == EXCEPTION_ARCHITECTURE_IA32 ||
                                         Record.Architecture == EXCEPTION_ARCHITECTURE_X64)) {
    TextAnswer(Text, TRUE);
    StubInfoIa32(Text, static_cast<const EFI_SYSTEM_CONTEXT_IA32 *>(Record.SystemContext));
  } else {
    TextAnswer(Text, FALSE);
  }
}

VOID TextRomInfo(TEXT_REQUEST *Text) {
  TextAnswer(Text, TRUE);
  TextPutU32(Text, 3, Address(RomVersionBanner));
  TextPutU32(Text, 7, AsciiLength(RomVersionBanner));
  Text->Reply[11] = 0;
}
