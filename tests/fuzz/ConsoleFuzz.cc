// Random bytes typed at the console: the line editor, the history, remote
// packets, the dispatcher, every parser and every command, locked or not.
// The agent's block is a heap block of its exact size, so the sanitizer reports
// any access past it; the IDT part of the block must come out unchanged, and the
// console's own records within their bounds.
//
// The machine is quiet: every port but COM1's answers all ones and takes
// nothing, memory is a small RAM at 0 (with an image and a frame chain for the
// reports), zeros elsewhere and a range whose accesses fault, which the agent's
// recovery point answers. A command asked to touch four billion elements would
// run for hours as it should: the run ends once a budget of accesses is spent.
// Every run must end in one of three ways: the console resumed, it waits for
// more keys, or the budget ran out. Anything else, a hang included, is a finding.
#include <cstring>
#include <string>

#include "PeImage.h"
#include "console/prompt/Console.h"
#include "tests/fuzz/ConsoleFuzz.h"
#include "tests/unit/console/ConsoleTestBed.h"

namespace {

using console_test::ConsoleBed;

constexpr uint32_t ACCESS_BUDGET = 400000;
constexpr uint32_t BUDGET_SPENT = 0xB0D6;
constexpr uint32_t STOPS = 8;  // console entries one input may drive

constexpr uint32_t IMAGE_HEADER = 0x8000;
constexpr uint32_t FRAMES = 0x9000;
constexpr uint32_t GDT = 0xA000;

class QuietMachine {
 public:
  explicit QuietMachine(ConsoleBed &Bed)
      : Bed_(Bed), Ram_(Bed.Ram(0, fuzz::CONSOLE_FUZZ_RAM_SIZE)) {
    sim::Machine &M = Bed.Machine;
    auto Read = [this](uint16_t, uint8_t) -> uint32_t {
      Spend();
      return 0xFFFFFFFF;
    };
    auto Write = [this](uint16_t, uint8_t, uint32_t) { Spend(); };
    M.AddPortDevice(0x0000, 0x03F7, {Read, Write});
    M.AddPortDevice(0x0400, 0xFFFF, {Read, Write});
    // Everything above the RAM, to the top of the 4 GiB.
    M.AddMmioRegion({fuzz::CONSOLE_FUZZ_RAM_SIZE, 0u - fuzz::CONSOLE_FUZZ_RAM_SIZE,
                     [this](uint32_t Address, uint8_t) -> uint32_t {
                       Spend();
                       Fault(Address);
                       return 0;
                     },
                     [this](uint32_t Address, uint8_t, uint32_t) {
                       Spend();
                       Fault(Address);
                     }});
    auto Idle = M.SerialOnTransmit;
    M.SerialOnTransmit = [this, Idle](uint8_t Byte) {
      Spend();
      Idle(Byte);
    };
    PlantImageAndFrames();
  }

 private:
  void Spend() {
    if (++Spent_ > ACCESS_BUDGET) {
      Bed_.Machine.EndRun(sim::RunEnd::Halted, BUDGET_SPENT);
    }
  }
  void Fault(uint32_t Address) {
    if (Address - fuzz::CONSOLE_FUZZ_FAULT_BASE < fuzz::CONSOLE_FUZZ_FAULT_SIZE) {
      Bed_.Machine.RaiseException(EXCEPTION_VECTOR_PAGE_FAULT, 0, Address);
    }
  }
  void Put32(uint32_t At, uint32_t Value) { std::memcpy(Ram_ + At, &Value, 4); }

  // A named TE image for the annotation, three frames inside it, a flat GDT.
  void PlantImageAndFrames() {
    EFI_TE_IMAGE_HEADER Te{};
    Te.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
    Te.Machine = EFI_IMAGE_MACHINE_IA32;
    Te.NumberOfSections = 1;
    Te.StrippedSize = 0x1E8;
    Te.ImageBase = IMAGE_HEADER + 40 - 0x1E8;
    Te.DataDirectory[EFI_TE_IMAGE_DIRECTORY_ENTRY_DEBUG] = {0x300, 28};
    std::memcpy(Ram_ + IMAGE_HEADER, &Te, sizeof(Te));
    const uint32_t Origin = (uint32_t)Te.ImageBase;
    Put32(IMAGE_HEADER + 40 + 8, 0x1000);                       // the section's size
    Put32(IMAGE_HEADER + 40 + 12, IMAGE_HEADER + 80 - Origin);  // and place
    Put32(Origin + 0x300 + 12, EFI_IMAGE_DEBUG_TYPE_CODEVIEW);
    Put32(Origin + 0x300 + 16, 40);
    Put32(Origin + 0x300 + 20, 0x340);
    std::memcpy(Ram_ + Origin + 0x340, "RSDS", 4);
    std::strcpy(reinterpret_cast<char *>(Ram_ + Origin + 0x340 + 24), "c:\\b\\Fuzzed.pdb");
    for (uint32_t Frame = 0; Frame < 3; Frame++) {
      Put32(FRAMES + 16 * Frame, Frame < 2 ? FRAMES + 16 * (Frame + 1) : 0);
      Put32(FRAMES + 16 * Frame + 4, IMAGE_HEADER + 0x100 + Frame);
    }
    const uint64_t Flat[4] = {0, 0, 0x00CF9A000000FFFFull, 0x00CF92000000FFFFull};
    std::memcpy(Ram_ + GDT, Flat, sizeof(Flat));
    EFI_SYSTEM_CONTEXT_IA32 &Saved = Bed_.Saved();
    Saved.Eip = IMAGE_HEADER + 0x80;
    Saved.Ebp = FRAMES;
    Saved.Gdtr[1] = GDT;
    Saved.Cr3 = 0x4000;
  }

  ConsoleBed &Bed_;
  uint8_t *Ram_;
  uint32_t Spent_ = 0;
};

void CheckConsoleRecords(DEBUG_AGENT_CONTEXT &Context) {
  const CONSOLE_HISTORY &History = Context.History;
  bool Sound = Context.OutputLogIndex < CONSOLE_OUTPUT_LOG_SIZE &&
               History.HistoryCount <= CONSOLE_HISTORY_MAX_ENTRIES &&
               History.HistoryBrowse <= History.HistoryCount &&
               std::memchr(Context.Line.CommandLine, 0, CONSOLE_LINE_BYTES) != nullptr &&
               std::memchr(Context.Port80Command, 0, sizeof(Context.Port80Command)) != nullptr;
  for (uint32_t Index = 0; Index <= History.HistoryCount && Index < CONSOLE_HISTORY_ENTRIES;
       Index++) {
    Sound = Sound && History.HistoryBounds[Index] < CONSOLE_HISTORY_TEXT_BYTES;
  }
  if (!Sound) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size < 1) {
    return 0;
  }
  const uint8_t Setup = Data[0];
  ConsoleBed Bed((Setup & fuzz::CONSOLE_SETUP_UNLOCKED) != 0);
  QuietMachine Quiet(Bed);
  DEBUG_AGENT_CONTEXT &Context = Bed.Context();
  Context.MarkerMode = (Setup & fuzz::CONSOLE_SETUP_MARKERS) != 0;
  Context.RemoteState.HostAttached = (Setup & fuzz::CONSOLE_SETUP_HOST) != 0;
  Context.ExceptionCount = (Setup & fuzz::CONSOLE_SETUP_FIRST_STOP) != 0 ? 0 : 1;
  Context.TerminalPresent = (Setup & fuzz::CONSOLE_SETUP_NO_TERMINAL) != 0 ? 0 : 1;
  const uint8_t *Idt = reinterpret_cast<const uint8_t *>(Bed.Block().Idt);
  const std::string IdtBefore(reinterpret_cast<const char *>(Idt), sizeof(Bed.Block().Idt));

  Bed.Type(std::string(reinterpret_cast<const char *>(Data + 1), Size - 1));
  for (uint32_t Stop = 0; Stop < STOPS; Stop++) {
    auto Result = Bed.Run();
    if (Result.Resumed() && Bed.Machine.SerialPending() != 0) {
      Context.ConsoleExit = 0;
      continue;
    }
    const bool Budget =
        Result.Run.End == sim::RunEnd::Halted && Result.Run.ExitValue == BUDGET_SPENT;
    if (!Result.Resumed() && !Result.OutOfInput() && !Budget) {
      __builtin_trap();
    }
    break;
  }

  if (std::memcmp(Idt, IdtBefore.data(), IdtBefore.size()) != 0) {
    __builtin_trap();
  }
  CheckConsoleRecords(Context);
  return 0;
}
