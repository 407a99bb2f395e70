// The private record found on a recorded stack: between the stack pointer and the
// agent's block, the first place that holds the signature, a Services field aimed
// at its own table and the table's signature; a copy whose Services points at
// another record's table (the migration's GUID HOB holds one) and a lone signature
// word are passed over.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/tools/pei/ProcessMemory.h"
#include "tools/image/volume/HostImage.h"
#include "tools/pei/PeiCoreRecord.h"

namespace {

constexpr uint32_t STACK_SIZE = 0x3000;
constexpr uint32_t LONE_SIGNATURE = 0x400, COPY = 0x800, RECORD = 0x1400;

TEST(PeiCoreFind, TheRecordIsTheFirstSelfConsistentOneAboveTheStackPointer) {
  coretest::CoreTestBed Bed;
  alignas(16) static uint8_t Stack[STACK_SIZE];
  std::memset(Stack, 0xCC, sizeof Stack);
  const uint32_t Base = peihost::HostAddress(Stack);
  auto Place = [&](uint32_t Offset) {
    std::memcpy(Stack + Offset, &Bed.Private(), sizeof(PEI_CORE_PRIVATE_DATA));
    return reinterpret_cast<PEI_CORE_PRIVATE_DATA *>(Stack + Offset);
  };
  std::memcpy(Stack + LONE_SIGNATURE, &PEI_CORE_SIGNATURE, sizeof PEI_CORE_SIGNATURE);
  Place(COPY)->Services = &Bed.Private().ServicesTable;
  PEI_CORE_PRIVATE_DATA *Record = Place(RECORD);
  Record->Services = &Record->ServicesTable;

  struct Case {
    const char *Name;
    uint32_t Esp, AgentBlock;  // offsets into the stack
    std::optional<uint32_t> Found;
  };
  const Case Cases[] = {
      {"below the record, the agent's block above", 0x100, STACK_SIZE, RECORD},
      {"the stack pointer at the record itself", RECORD, STACK_SIZE, RECORD},
      {"above the record", RECORD + 4, STACK_SIZE, std::nullopt},
      {"the agent's block below the record", 0x100, RECORD, std::nullopt},
      // Between the agent's move and the stack switch the block lies elsewhere: the
      // search goes on up to its limit.
      {"the agent's block already moved", 0x100, 0, RECORD},
  };
  for (const Case &C : Cases) {
    SCOPED_TRACE(C.Name);
    peihost::PeiMemory Memory(ProcessMemoryRead);
    const peihost::PeiCoreSearch Search =
        peihost::PeiCoreFind(Memory, {Base + C.Esp, C.AgentBlock ? Base + C.AgentBlock : 0x1000});
    ASSERT_EQ(Search.Private.has_value(), C.Found.has_value());
    if (C.Found) {
      EXPECT_EQ(*Search.Private, Base + *C.Found);
    }
    EXPECT_EQ(Search.From, Base + C.Esp);
  }
}

}  // namespace
