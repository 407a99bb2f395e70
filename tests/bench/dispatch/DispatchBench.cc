// 39 PEIMs (the design limit) in one volume, each but one waiting for a PPI that
// another installs:
//   best:  in chain order, so one pass runs them all;
//   worst: in reverse chain order, so each pass runs one and 39 passes are needed.
// Usage: dispatch_bench best|worst [lookups]. The program makes exactly one call of
// DispatchPeims, so callgrind's --toggle-collect on it counts that call alone. With
// "lookups" (not for counting) every PPI lookup made through the services table is
// folded into a digest of GUID, instance and answer, in order, so that a faster core
// can be checked to make the same lookups in the same order with the same answers.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/PeiMain/CorePpiLists.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "sim/SimMachine.h"
#include "tools/image/volume/HostImage.h"
#include "tools/image/volume/HostVolume.h"

namespace {

constexpr uint32_t PEIMS = 39;
constexpr uint32_t TEMP_MEMORY_SIZE = 0x40000;

EFI_GUID PeimName(uint32_t Link) {
  return EFI_GUID{0xBE7C0000 + Link, 0x0040, 0x4040, {1, 2, 3, 4, 5, 6, 7, 8}};
}
EFI_GUID LinkPpi(uint32_t Link) {
  return EFI_GUID{0xBE7C1000 + Link, 0x0040, 0x4040, {1, 2, 3, 4, 5, 6, 7, 8}};
}

std::deque<EFI_GUID> PpiGuids;
std::deque<EFI_PEI_PPI_DESCRIPTOR> PpiDescriptors;

uint32_t Lookups = 0;
uint64_t LookupDigest = 0xCBF29CE484222325ull;

void Fold(uint32_t Value) {
  for (int Byte = 0; Byte < 4; Byte++) {
    LookupDigest = (LookupDigest ^ ((Value >> (8 * Byte)) & 0xFF)) * 0x100000001B3ull;
  }
}

EFI_STATUS EFIAPI RecordingLocatePpi(EFI_PEI_SERVICES **Handle, EFI_GUID *Guid, UINTN Instance,
                                     EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  EFI_PEI_PPI_DESCRIPTOR *Found = nullptr;
  const EFI_STATUS Status = LocatePpi(Handle, Guid, Instance, &Found, Ppi);
  if (Descriptor != nullptr) {
    *Descriptor = Found;
  }
  uint32_t Words[4];
  std::memcpy(Words, Guid, sizeof(Words));
  for (uint32_t Word : Words) {
    Fold(Word);
  }
  Fold((uint32_t)Instance);
  Fold((uint32_t)Status);
  // Which descriptor answered, by its place in the database (addresses change from
  // run to run).
  uint32_t Slot = 0xFFFFFFFF;
  const PPI_DATABASE &Database = PeiCoreGetPrivate(Handle)->PpiDatabase;
  for (INT32 Index = 0; Index < Database.PpiCount; Index++) {
    if (Database.Entries[Index].Ppi == Found) {
      Slot = (uint32_t)Index;
      break;
    }
  }
  Fold(Slot);
  Lookups++;
  return Status;
}

// Link n of the chain installs the PPI that link n + 1 waits for.
EFI_STATUS EFIAPI ChainPeim(EFI_FFS_FILE_HEADER *File, EFI_PEI_SERVICES **Handle) {
  const uint32_t Link = File->Name.Data1 - 0xBE7C0000;
  (*Handle)->InstallPpi(Handle, &PpiDescriptors[Link]);
  return EFI_SUCCESS;
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc < 2 || Argc > 3 ||
      (std::strcmp(Argv[1], "best") != 0 && std::strcmp(Argv[1], "worst") != 0) ||
      (Argc == 3 && std::strcmp(Argv[2], "lookups") != 0)) {
    std::fprintf(stderr, "usage: %s best|worst [lookups]\n", Argv[0]);
    return 2;
  }
  const bool Best = std::strcmp(Argv[1], "best") == 0;

  peihost::GuidNames Names;
  peihost::Volume Layout;
  for (uint32_t Link = 0; Link < PEIMS; Link++) {
    Names.Add("gLink" + std::to_string(Link), LinkPpi(Link));
    PpiGuids.push_back(LinkPpi(Link));
    PpiDescriptors.push_back({EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
                              &PpiGuids[Link], nullptr});
  }
  for (uint32_t Index = 0; Index < PEIMS; Index++) {
    const uint32_t Link = Best ? Index : PEIMS - 1 - Index;
    const std::string Depex = Link == 0 ? "" : "gLink" + std::to_string(Link - 1);
    Layout.Files.push_back(peihost::FfsHostPeim(PeimName(Link), ChainPeim, Depex, Names));
  }
  peihost::HostVolume Boot(Layout);

  // The core as its first pass leaves it before dispatching.
  sim::Machine Machine;
  auto *Temp = static_cast<UINT8 *>(std::aligned_alloc(TEMP_MEMORY_SIZE, TEMP_MEMORY_SIZE));
  std::memset(Temp, 0, TEMP_MEMORY_SIZE);
  static PEI_CORE_PRIVATE_DATA Private;
  Private.Signature = PEI_CORE_SIGNATURE;
  std::memcpy(&Private.ServicesTable, &PeiServicesTemplate, sizeof(EFI_PEI_SERVICES));
  Private.Services = &Private.ServicesTable;
  Private.HobList = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>(Temp);
  BuildHandOffHob(0, (UINTN)Temp, TEMP_MEMORY_SIZE / 2);
  EFI_PEI_SERVICES **Handle = &Private.Services;
  if (Argc == 3) {
    Private.ServicesTable.LocatePpi = RecordingLocatePpi;
  }
  InitPpiDatabase(Handle, nullptr);
  InitStatusCodeSupport(Handle);
  InstallPpi(Handle, CoreDescriptor(gCoreCpuIoPciCfgPpiList));
  InitSecuritySupport(Handle, nullptr);
  EFI_PEI_STARTUP_DESCRIPTOR Descriptor = {peihost::HostAddress(Boot.Header()), TEMP_MEMORY_SIZE,
                                           nullptr};
  InitDispatchData(Handle, nullptr, &Descriptor);

  const EFI_STATUS Status = DispatchPeims(&Descriptor, &Private, &Private.DispatchData);
  uint32_t Ran = 0;
  for (uint64_t Map = Private.DispatchData.DispatchedPeims; Map != 0; Map &= Map - 1) {
    Ran++;
  }
  std::printf("%s: status 0x%08X, %u PEIMs run\n", Argv[1], (unsigned)Status, Ran);
  if (Argc == 3) {
    std::printf("%s: %u lookups, digest %016llX\n", Argv[1], Lookups,
                (unsigned long long)LookupDigest);
  }
  return Ran == PEIMS ? 0 : 1;
}

// The core starts and moves the debug agent through this hook; dispatching
// without memory installation never calls it.
extern "C" EFI_STATUS EFIAPI DebugAgentHook(UINT32, VOID *, DEBUG_AGENT_CALLBACK) {
  return EFI_SUCCESS;
}
