// The reports about a stop: the register dump, the back-trace with its module
// lines, the page walk; and a command line run from text.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "PeImage.h"
#include "RomVersionBannerText.h"
#include "agent/entry/ExceptionDispatch.h"
#include "agent/reports/ExceptionReports.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;
using console_test::Visible;

const std::string Rule = std::string(70, '=') + "\n";

std::string Format(const char *Text, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char *Text, ...) {
  char Buffer[256];
  va_list Arguments;
  va_start(Arguments, Text);
  std::vsnprintf(Buffer, sizeof(Buffer), Text, Arguments);
  va_end(Arguments);
  return Buffer;
}

TEST(DumpRegistersTest, EveryRegisterAndTheFlagsByName) {
  ConsoleBed Bed;
  EFI_SYSTEM_CONTEXT_IA32 &S = Bed.Saved();
  S.ExceptionData = 0x1ABCD;
  S.Eip = 0xFFFC1234;
  S.Eflags = 0x00200C46;  // ID, O, D, Z, P and the always-set bit 1
  S.Eax = 0xA0, S.Ebx = 0xB0, S.Ecx = 0xC0, S.Edx = 0xD0, S.Esi = 0x51, S.Edi = 0xD1;
  S.Ebp = 0xB9, S.Esp = 0x59;
  S.Dr0 = 0x10, S.Dr1 = 0x11, S.Dr2 = 0x12, S.Dr3 = 0x13, S.Dr6 = 0xFFFF0FF0, S.Dr7 = 0x400;
  S.Cr0 = 0x60000011, S.Cr2 = 0x22, S.Cr3 = 0x33, S.Cr4 = 0x08;
  S.Fs = 0x20, S.Gs = 0x28;
  S.Idtr[0] = 0x010F0000, S.Idtr[1] = 0x00801270;
  auto Result = Bed.Call([&] { DumpRegisters(&Bed.Block().ExceptionRecord); });
  const std::string Gdt = Format("GDT = 0x%08x/0x001f\n", S.Gdtr[1]);
  EXPECT_EQ(Result.Line, Rule +
                             "CS  =     0x0010 EIP = 0xfffc1234  EC = 0x0000abcd\n"
                             "EFL = 0x00200c46 ID vip vif ac vm rf nt O D i t s Z a P c \n"
                             "EAX = 0x000000a0 DR0 = 0x00000010 CR0 = 0x60000011 DS = 0x0018\n"
                             "EBX = 0x000000b0 DR1 = 0x00000011 CR1 = 0x00000000 ES = 0x0018\n"
                             "ECX = 0x000000c0 DR2 = 0x00000012 CR2 = 0x00000022 FS = 0x0020\n"
                             "EDX = 0x000000d0 DR3 = 0x00000013 CR3 = 0x00000033 GS = 0x0028\n"
                             "ESI = 0x00000051 DR6 = 0xffff0ff0 CR4 = 0x00000008 SS = 0x0018\n"
                             "EDI = 0x000000d1 DR7 = 0x00000400\n"
                             "EBP = 0x000000b9\n"
                             "ESP = 0x00000059\n"
                             "IDT = 0x00801270/0x010f\n" +
                             Gdt + Rule);

  // The report is printed through the console output: recorded in the ring.
  EXPECT_EQ(Bed.Context().OutputLogIndex, Result.Line.size());
}

class DumpStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Ram = Bed.Ram(0, 0x40000);
    // One module: a TE header at 0x20000 whose CodeView record names it.
    EFI_TE_IMAGE_HEADER Te{};
    Te.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
    Te.Machine = EFI_IMAGE_MACHINE_IA32;
    Te.NumberOfSections = 1;
    Te.StrippedSize = 40;  // base at the header: no adjustment in the lines
    Te.ImageBase = 0x20000;
    Te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] = {0x100, 28};
    std::memcpy(Ram + 0x20000, &Te, sizeof(Te));
    EFI_IMAGE_SECTION_HEADER Code{};
    Code.VirtualAddress = 0x200;
    Code.VirtualSize = 0xE00;
    std::memcpy(Ram + 0x20000 + 40, &Code, sizeof(Code));
    EFI_IMAGE_DEBUG_DIRECTORY_ENTRY Entry{};
    Entry.Type = EFI_IMAGE_DEBUG_TYPE_CODEVIEW;
    Entry.SizeOfData = 32;
    Entry.RVA = 0x140;
    std::memcpy(Ram + 0x20100, &Entry, sizeof(Entry));
    std::memcpy(Ram + 0x20140, "NB10", 4);
    std::strcpy((char *)Ram + 0x20150, "PeiCore.elf");
  }

  // Frames at 0x1000, 0x1100, ...: each holds the caller's frame and the return
  // address, the last one a zero frame.
  void Chain(uint32_t Frames) {
    for (uint32_t Index = 0; Index < Frames; Index++) {
      const uint32_t Frame = 0x1000 + 0x100 * Index;
      const uint32_t Caller = Index + 1 < Frames ? Frame + 0x100 : 0;
      const uint32_t Return = 0x20800 + 0x10 * Index;
      std::memcpy(Ram + Frame, &Caller, 4);
      std::memcpy(Ram + Frame + 4, &Return, 4);
    }
    Bed.Saved().Ebp = 0x1000;
    Bed.Saved().Eip = 0x20400;
  }

  std::string Stack(uint8_t MaxFrames) {
    return Bed.Call([&] { DumpStack(&Bed.Block().ExceptionRecord, MaxFrames); }).Line;
  }

  static std::string Line(uint32_t Frame, uint32_t Code) {
    return Format("0x%08x: 0x%08x PeiCore 0x00020000+0x%x\n", Frame, Code, Code - 0x20000);
  }

  ConsoleBed Bed;
  uint8_t *Ram = nullptr;
};

TEST_F(DumpStackTest, OneLinePerFrameNamingTheModule) {
  Chain(3);
  EXPECT_EQ(Stack(20), Line(0x1000, 0x20400) + Line(0x1100, 0x20800) + Line(0x1200, 0x20810));
}

TEST_F(DumpStackTest, TheLimitEndsTheWalkWithAMark) {
  Chain(30);
  std::string Expected = Line(0x1000, 0x20400);
  for (uint32_t Index = 1; Index < 20; Index++) {
    Expected += Line(0x1000 + 0x100 * Index, 0x20800 + 0x10 * (Index - 1));
  }
  EXPECT_EQ(Stack(20), Expected + "[...]\n");
  EXPECT_EQ(Stack(2), Line(0x1000, 0x20400) + Line(0x1100, 0x20800) + "[...]\n");

  // bt: 20 frames by default and for a count of 1, else the count.
  const std::string Twenty = Bed.Command("bt").Line;
  EXPECT_EQ(Twenty, Expected + "[...]\n");
  EXPECT_EQ(Bed.Command("bt 1").Line, Twenty);
  EXPECT_EQ(Bed.Command("bt 5").Line.substr(Bed.Command("bt 5").Line.size() - 6), "[...]\n");
  EXPECT_EQ(Bed.Command("bt(1)").Line, "");
}

TEST_F(DumpStackTest, AZeroFrameOrReturnAddressEndsTheWalk) {
  Bed.Saved().Ebp = 0;
  EXPECT_EQ(Stack(20), "");
  EXPECT_EQ(Stack(0), "[...]\n");

  Chain(3);
  const uint32_t Zero = 0;
  std::memcpy(Ram + 0x1100 + 4, &Zero, 4);  // the second frame returns to 0
  EXPECT_EQ(Stack(20), Line(0x1000, 0x20400) + Line(0x1100, 0x20800));
}

// Addresses are linear: the stack and code segments' bases from the GDT count.
TEST_F(DumpStackTest, SegmentBasesFromTheSavedGdt) {
  Chain(2);
  uint64_t Gdt[4] = {0, 0, 0x00CF9A000000FFFFull, 0x00CF92000000FFFFull};
  Gdt[3] |= (uint64_t)0x00 << 56 | (uint64_t)0x00 << 32 | (uint64_t)0x0800 << 16;  // base 0x800
  Bed.Saved().Gdtr[1] = (uint32_t)(uintptr_t)Gdt;
  Bed.Saved().Ebp = 0x1000 - 0x800;
  // The frames hold stack-relative links; the second one returns to 0.
  const uint32_t Link = 0x1100 - 0x800, Zero = 0;
  std::memcpy(Ram + 0x1000, &Link, 4);
  std::memcpy(Ram + 0x1104, &Zero, 4);
  EXPECT_EQ(Stack(20), Line(0x1000, 0x20400) + Line(0x1100, 0x20800));
}

TEST(PageWalkTest, TheTwoLevelWalkAndThePresentBit) {
  for (bool Access : {false, true}) {
    ConsoleBed Bed(Access);
    uint8_t *Ram = Bed.Ram(0, 0x10000);
    const uint32_t Pde = 0x3003, Pte = 0x5007;
    std::memcpy(Ram + 0x2000 + 4, &Pde, 4);  // directory entry 1
    std::memcpy(Ram + 0x3000 + 4, &Pte, 4);  // table entry 1
    Bed.Saved().Cr3 = 0x2018;                // the low bits are not part of the table
    const std::string Report =
        "    VA = 0x00401234\n"
        "   Dir = 0x00000001\n"
        " Table = 0x00000001\n"
        "Offset = 0x00000234\n"
        "   Cr3 = 0x00002018\n"
        "   PDE = 0x00003003\n"
        "   PTE = 0x00005007\n"
        "    PA = 0x00005234\n";
    EXPECT_EQ(Bed.Command("pageinfo(401234)").Line, Report);
    EXPECT_TRUE(Bed.Machine.InvalidatedPages.empty());

    // np: the entry loses its present bit (the report shows it as it was).
    EXPECT_EQ(Bed.Command("pageinfo(401234) np").Line, Report);
    uint32_t Now;
    std::memcpy(&Now, Ram + 0x3004, 4);
    EXPECT_EQ(Now, Access ? 0x5006u : 0x5007u) << Access;
    EXPECT_EQ(Bed.Machine.InvalidatedPages.size(), Access ? 1u : 0u);
    Bed.Command("pageinfo(401234) p");
    std::memcpy(&Now, Ram + 0x3004, 4);
    EXPECT_EQ(Now, 0x5007u);
  }
}

TEST(RunCommandStringTest, RunsAsATypedLineAndIsRemembered) {
  ConsoleBed Bed;
  std::memset(&Bed.Line(), 0x5A, sizeof(CONSOLE_LINE));
  uint8_t Result = 0;
  auto Session = Bed.Call([&] { Result = RunCommandString(&Bed.Context(), "rominfo"); });
  EXPECT_EQ(Result, 1);
  EXPECT_EQ(Session.Line, PEI_ROM_VERSION_BANNER_TEXT);
  EXPECT_EQ(Bed.Context().History.HistoryCount, 1);
  EXPECT_EQ(Bed.Line().AccessSpace, 0u);  // the whole area was cleared

  // A text longer than a line is cut to 79 characters.
  const std::string Long = "rominfo" + std::string(100, ' ');
  Bed.Call([&] { Result = RunCommandString(&Bed.Context(), Long.c_str()); });
  EXPECT_EQ(std::strlen(Bed.Line().CommandLine), 79u);
  Bed.Call([&] { Result = RunCommandString(&Bed.Context(), "nothing"); });
  EXPECT_EQ(Result, 0);
  Bed.Call([&] { Result = RunCommandString(&Bed.Context(), nullptr); });
  EXPECT_EQ(Result, 0);
}

TEST(StateCommandTest, TheStopAndTheRegisters) {
  ConsoleBed Bed;
  Bed.Block().ExceptionRecord.Vector = EXCEPTION_VECTOR_DEBUG;
  const std::string Dump = Bed.Call([&] { DumpRegisters(&Bed.Block().ExceptionRecord); }).Line;
  EXPECT_EQ(Bed.Command("state").Line, "\nException 1 occurred\n" + Dump);
  EXPECT_EQ(Bed.Command("state 2").Line, "\nException 1 occurred\n" + Dump);
  EXPECT_EQ(Bed.Command("state(2)").Line, "");
}

}  // namespace
