// The input is the memory of a stopped machine: one region at the temporary
// memory's place, holding the stack from its first byte up to the agent's block at
// its end, and everything the core's records point to inside it (the rest of the
// address space reads as absent). Reading the core's state must answer for every
// input: its words in whole lines, or a ToolError of the memory reader's limit,
// never a read outside the input (AddressSanitizer watches that) or a hang.
#include <cstdint>
#include <optional>
#include <string>

#include "tests/fuzz/FuzzHost.h"
#include "tools/pei/PeiWords.h"

namespace {

constexpr uint32_t REGION = 0x00800000;

void Whole(const std::string &Text, const char *What) {
  fuzz::Check(!Text.empty() && Text.back() == '\n', What);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0 || Size > 0x100000) return 0;
  peihost::PeiMemory Memory([&](uint32_t Address, uint32_t Count) {
    peihost::Bytes Out(Count, 0xFF);
    for (uint64_t At = 0; At < Count; At++)
      if (Address + At >= REGION && Address + At - REGION < Size)
        Out[At] = Data[Address + At - REGION];
    return Out;
  });
  const peihost::GuidNames Names;
  const peihost::PeiModules Modules;
  try {
    const peihost::PeiCoreSearch Search =
        peihost::PeiCoreFind(Memory, {REGION, REGION + (uint32_t)Size});
    std::optional<peihost::PeiCoreState> Core;
    std::optional<peihost::PeiHobList> Hobs;
    if (Search.Private) {
      Core = peihost::PeiCoreRead(Memory, *Search.Private);
      Hobs = peihost::PeiHobsRead(Memory, peihost::PeiAddress(Core->Record.HobList));
    }
    const peihost::PeiDispatch Dispatch = peihost::PeiDispatchRead(
        Memory, Core ? &*Core : nullptr, Hobs ? &*Hobs : nullptr, {REGION}, Names);
    const peihost::PeiNaming Naming{Names, Modules, &Dispatch};
    Whole(peihost::PeiPeimsText(Dispatch, Naming), "peims is whole lines");
    Whole(peihost::PeiVolumesText(Dispatch, Naming), "volumes is whole lines");
    if (Core) {
      Whole(peihost::PeiPpisText(*Core, *Hobs, Naming), "ppis is whole lines");
      Whole(peihost::PeiHobsText(*Hobs, Naming), "hobs is whole lines");
    }
  } catch (const peihost::ToolError &Error) {
    fuzz::ExpectNamed(Error, "reading the core's state");
  }
  return 0;
}
