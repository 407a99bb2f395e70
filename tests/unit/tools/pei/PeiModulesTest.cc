// Which module an address lies in, for modules executing in place one after the
// other as the image builder lays them out: a TE image's base lies before its
// first byte (the headers it stripped), often inside the module before it.
#include <gtest/gtest.h>

#include "tools/pei/PeiModules.h"

namespace {

// Two modules as the boot volume holds them: FindFv's section from 0xFFFD4858 to
// 0xFFFD4A0C, DemoProducer's base (0xFFFD48D0) inside it, its own first byte at
// 0xFFFD4BF8.
peihost::PeiModules TwoAdjacentModules() {
  peihost::PeiModules Modules;
  Modules.Add({"FindFv.elf", "", 0xFFFD4530, 0xFFFD4A0C - 0xFFFD4530, 0xFFFD4858});
  Modules.Add({"DemoProducer.elf", "", 0xFFFD48D0, 0xFFFD5C88 - 0xFFFD48D0, 0xFFFD4BF8});
  return Modules;
}

TEST(PeiModules, AnAddressBelongsToTheModuleWhoseBytesHoldIt) {
  const peihost::PeiModules Modules = TwoAdjacentModules();
  const struct {
    uint32_t Address;
    const char *Described;
  } Cases[] = {
      {0xFFFD4858, "FindFv.elf+0x328"},        // FindFv's first byte
      {0xFFFD49A4, "FindFv.elf+0x474"},        // past DemoProducer's base
      {0xFFFD4A0B, "FindFv.elf+0x4DB"},        // FindFv's last byte
      {0xFFFD4A0C, ""},                        // between the two
      {0xFFFD4BF8, "DemoProducer.elf+0x328"},  // DemoProducer's first byte
      {0xFFFD4857, ""},                        // FindFv's stripped headers
  };
  for (const auto &Case : Cases)
    EXPECT_EQ(Modules.Describe(Case.Address), Case.Described) << std::hex << Case.Address;
}

}  // namespace
