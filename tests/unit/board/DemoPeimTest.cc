// The demo PEIMs against the core's real services on the simulator: the producer
// builds its PPI in pool before memory, InstallPeiMemory moves the list, and the
// consumer checks what it finds there. A core that forgot to re-aim one pointer is
// played by putting the old address back after the move.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Board.h"
#include "DebugExitPort.h"
#include "DemoPpiGuid.h"
#include "Guids.h"
#include "Hob.h"
#include "Q35FlashMap.h"
#include "boards/q35/Q35Board.h"
#include "modules/Demo/DemoConsumer.h"
#include "modules/Demo/DemoPpi.h"
#include "modules/Demo/DemoProducer.h"
#include "tests/unit/core/CoreTestBed.h"

namespace {

UINTN Address(const void *Pointer) { return reinterpret_cast<UINTN>(Pointer); }

class DemoBoot {
 public:
  static constexpr UINT32 MemorySize = 0x100000;

  DemoBoot() : Memory(static_cast<UINT8 *>(std::aligned_alloc(0x10000, MemorySize))) {
    std::memset(Memory, 0xCC, MemorySize);
  }
  ~DemoBoot() { std::free(Memory); }

  // The producer (unless told not to), then permanent memory of Length bytes.
  void Boot(bool Produce = true, UINT32 Length = MemorySize) {
    if (Produce) {
      ASSERT_EQ(DemoProducerInstall(Bed.Handle()).Problem, nullptr);
      ASSERT_EQ(Locate(&Built), EFI_SUCCESS);
    }
    ASSERT_EQ(Bed.Services()->InstallPeiMemory(Bed.Handle(), Address(Memory), Length), EFI_SUCCESS);
  }

  EFI_STATUS Locate(EFI_PEI_PPI_DESCRIPTOR **Descriptor) {
    return Bed.Services()->LocatePpi(Bed.Handle(), GuidPtr(gDemoPpiGuid), 0, Descriptor, nullptr);
  }
  // The database slot that names the demo PPI.
  EFI_PEI_PPI_DESCRIPTOR *&Slot() {
    EFI_PEI_PPI_DESCRIPTOR *Current = nullptr;
    EXPECT_EQ(Locate(&Current), EFI_SUCCESS);
    for (INT32 Index = 0; Index < Bed.Database().PpiCount; Index++) {
      if (Bed.Database().Entries[Index].Ppi == Current) {
        return Bed.Database().Entries[Index].Ppi;
      }
    }
    ADD_FAILURE() << "no slot names the demo PPI";
    return Bed.Database().Entries[0].Ppi;
  }

  // The consumer, with the bed's temporary memory as what must be left behind.
  sim::RunResult Consume() {
    const DEMO_MEMORY_RANGE Temporary = {Address(Bed.TempBase()), Bed.TempSize()};
    return Bed.Machine.Run([&] { DemoConsumerRun(Bed.Handle(), Temporary); });
  }

  coretest::CoreTestBed Bed;
  UINT8 *Memory;
  EFI_PEI_PPI_DESCRIPTOR *Built = nullptr;  // where the producer built the descriptor
};

TEST(DemoPeims, ConsumerFindsTheMovedPpiAndFillsItsPagesAndPool) {
  DemoBoot Demo;
  ASSERT_NO_FATAL_FAILURE(Demo.Boot());
  ASSERT_TRUE(Demo.Bed.TempBase() <= reinterpret_cast<UINT8 *>(Demo.Built) &&
              reinterpret_cast<UINT8 *>(Demo.Built) < Demo.Bed.TempBase() + Demo.Bed.TempSize())
      << "the producer's descriptor is not in the temporary HOB area";

  const sim::RunResult Result = Demo.Consume();

  EXPECT_EQ(Result.End, sim::RunEnd::Returned);
  EXPECT_TRUE(Demo.Bed.Machine.PortWrites(DEBUG_EXIT_PORT).empty());
  EFI_PEI_PPI_DESCRIPTOR *Moved = nullptr;
  ASSERT_EQ(Demo.Locate(&Moved), EFI_SUCCESS);
  char Expected[64];
  std::snprintf(Expected, sizeof(Expected), "demo-consumer descriptor=0x%08X guid=0x%08X ",
                (unsigned)Address(Moved), (unsigned)Address(Moved->Guid));
  EXPECT_EQ(Demo.Bed.Machine.SerialOutput().rfind(Expected, 0), 0u)
      << Demo.Bed.Machine.SerialOutput();

  // Two pages of boot-services data with their pattern, and a pool block with its own.
  auto Allocations = Demo.Bed.HobsOfType(EFI_HOB_TYPE_MEMORY_ALLOCATION);
  ASSERT_EQ(Allocations.size(), 2u);  // the stack, then the pages
  const auto *Pages = reinterpret_cast<EFI_HOB_MEMORY_ALLOCATION *>(Allocations[1]);
  const EFI_GUID NoName{};
  EXPECT_EQ(std::memcmp(&Pages->Name, &NoName, sizeof(NoName)), 0);
  EXPECT_EQ(Pages->MemoryLength, DEMO_PAGES_SIZE);
  EXPECT_EQ(Pages->MemoryType, EFI_BOOT_SERVICES_DATA);
  EXPECT_EQ(Pages->MemoryBaseAddress % 0x1000, 0u);
  EXPECT_TRUE(
      DemoPatternHolds(reinterpret_cast<void *>(static_cast<UINTN>(Pages->MemoryBaseAddress)),
                       DEMO_PAGES_SIZE / 4, DEMO_SEED_PAGES));
  auto Pools = Demo.Bed.HobsOfType(EFI_HOB_TYPE_PEI_MEMORY_POOL);
  ASSERT_EQ(Pools.size(), 4u);  // descriptor, GUID and interface, then the consumer's
  EXPECT_TRUE(DemoPatternHolds(Pools[3] + 1, DEMO_POOL_SIZE / 4, DEMO_SEED_POOL));
}

// Each case breaks one thing the consumer relies on; the run must end at once with
// that check's own value on the exit port.
TEST(DemoPeims, ConsumerEndsTheRunOnTheExitPortWhenACheckFails) {
  const struct {
    const char *Name;
    bool Produce;
    UINT32 Length;
    std::function<void(DemoBoot &)> Break;
    UINT8 ExitValue;
  } Cases[] = {
      {"descriptor left in temporary memory", true, DemoBoot::MemorySize,
       [](DemoBoot &Demo) { Demo.Slot() = Demo.Built; }, DEMO_EXIT_DESCRIPTOR_NOT_MOVED},
      {"GUID pointer not re-aimed", true, DemoBoot::MemorySize,
       [](DemoBoot &Demo) { Demo.Slot()->Guid = Demo.Built->Guid; }, DEMO_EXIT_GUID_NOT_MOVED},
      {"interface pointer not re-aimed", true, DemoBoot::MemorySize,
       [](DemoBoot &Demo) { Demo.Slot()->Ppi = Demo.Built->Ppi; }, DEMO_EXIT_INTERFACE_NOT_MOVED},
      {"pattern damaged in the move", true, DemoBoot::MemorySize,
       [](DemoBoot &Demo) { static_cast<DEMO_PPI *>(Demo.Slot()->Ppi)->Words[3] ^= 1; },
       DEMO_EXIT_PPI_DAMAGED},
      {"no producer ran", false, DemoBoot::MemorySize, nullptr, DEMO_EXIT_PPI_NOT_FOUND},
      // 16 KiB: half is the stack, and the list leaves less than two pages free.
      {"too little memory for two pages", true, 0x4000, nullptr, DEMO_EXIT_PAGES_REFUSED},
  };
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    DemoBoot Demo;
    ASSERT_NO_FATAL_FAILURE(Demo.Boot(Case.Produce, Case.Length));
    if (Case.Break) {
      Case.Break(Demo);
    }

    const sim::RunResult Result = Demo.Consume();

    EXPECT_EQ(Result.End, sim::RunEnd::DebugExit);
    EXPECT_EQ(Result.ExitValue, Case.ExitValue);
    const std::string Output = Demo.Bed.Machine.SerialOutput();
    EXPECT_EQ(Output.rfind("demo-consumer failed: ", 0), 0u) << Output;
  }
}

}  // namespace
