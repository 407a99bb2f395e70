// Every assertion the core can raise, each brought about by the code path that
// raises it and checked by the file, line and expression it reports. The texts are
// written out here, not taken from the core's table, so that a changed line or
// text shows; the table is read only to know that no site goes unchecked.
//
// The binary wraps StatusCodeToPort80, where the core's own status-code PPI sends
// every status code, so that the records are seen whichever status-code PPI the
// flow reaches.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "Foundation/Core/Pei/FwVol/FwVol.h"
#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/StatusCode/AssertSites.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Foundation/Library/Pei/PeiLib/Perf.h"
#include "Guids.h"
#include "diagnostics/status/PostCode.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tools/image/volume/HostImage.h"
#include "tools/image/volume/HostVolume.h"

namespace {

// One assertion as the test compares it; all three members must match. Equality serves the
// in-order comparison of each scenario. The ordering serves the std::set comparison at the end,
// where an entry expected by two scenarios, such as PeiMain 413, counts once.
struct Assertion {
  std::string File;
  uint32_t Line;
  std::string Expression;
  bool operator==(const Assertion &) const = default;
  bool operator<(const Assertion &Other) const {
    return std::tie(File, Line, Expression) < std::tie(Other.File, Other.Line, Other.Expression);
  }
};
// Filled by the wrapper below and shared by all scenarios. Set-up calls can land here too, so a
// scenario that starts the core services clears it again right before the call under test.
std::vector<Assertion> Seen;

// Lets gtest print a mismatch as readable text, in the same form as the expected entries, instead
// of as raw bytes.
std::ostream &operator<<(std::ostream &Out, const Assertion &A) {
  return Out << '"' << A.File << "\" " << A.Line << " \"" << A.Expression << '"';
}

}  // namespace

extern "C" EFI_STATUS __real_StatusCodeToPort80(EFI_STATUS_CODE_TYPE, EFI_STATUS_CODE_VALUE, UINT32,
                                                const EFI_GUID *, const EFI_STATUS_CODE_DATA *);
// The linker sends calls of StatusCodeToPort80 here, and the __real_ name leads to the core's own
// function. Each call is passed on with its arguments and status unchanged, so the core behaves as
// it would without the test.
extern "C" EFI_STATUS __wrap_StatusCodeToPort80(EFI_STATUS_CODE_TYPE Type,
                                                EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                const EFI_GUID *CallerId,
                                                const EFI_STATUS_CODE_DATA *Data) {
  // Only this pair of type and value is taken as an assertion record; other codes just pass
  // through. Data may be null for those, so it is tested before it is read.
  if (Type == 0x90000002 && Value == 0x03030007 && Data != nullptr) {
    const auto *Bytes = reinterpret_cast<const char *>(Data);
    uint32_t Line;
    // Copied out rather than read through a cast pointer, so nothing is assumed about the
    // alignment or type of the record at that offset.
    std::memcpy(&Line, Bytes + 0x28, sizeof(Line));
    // Two null-terminated strings lie back to back from 0x34. The expression starts one byte past
    // the terminator of the file name: a name of 10 characters puts it at 0x34 + 11 = 0x3F.
    const std::string File = Bytes + 0x34;
    Seen.push_back({File, Line, Bytes + 0x34 + File.size() + 1});
  }
  return __real_StatusCodeToPort80(Type, Value, Instance, CallerId, Data);
}

namespace coretest {
namespace {

const std::string PeiMain = "Foundation/Core/Pei/PeiMain/PeiMain";
// The status check as the core reports it, after macro expansion. It is compared character for
// character, so the spaces and parentheses count.
const std::string Status = "!(((INTN) (Status)) < 0)";

EFI_STATUS EFIAPI NothingToDo(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **) { return EFI_SUCCESS; }
// Makes the PPI easy to find but its entry fail, which moves the report from the failed lookup to
// the failed call.
EFI_STATUS EFIAPI IplFails(EFI_DXE_IPL_PPI *, EFI_PEI_SERVICES **, VOID *) { return EFI_NOT_FOUND; }
const EFI_DXE_IPL_PPI FailingIpl = {IplFails};
EFI_PEI_PPI_DESCRIPTOR FailingIplList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gEfiDxeIplPpiGuid),
     const_cast<EFI_DXE_IPL_PPI *>(&FailingIpl)}};
// Lacks the PPI flag: InstallPpi refuses it.
EFI_PEI_PPI_DESCRIPTOR RefusedList[] = {
    {EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, GuidPtr(gEfiDxeIplPpiGuid), nullptr}};

// Uses up the free gap of the HOB list by asking for one size until it is refused and then halving
// it. The last size tried is 15, which CreateHob rounds up to 0x10, so less than 0x10 bytes are
// left: too little for any GUID HOB, whose header and name alone take 0x18.
void FillHobSpace(EFI_PEI_SERVICES **Handle) {
  VOID *Hob;
  for (UINT16 Length = 0xFFF8; Length >= 8; Length /= 2) {
    while (CreateHob(Handle, EFI_HOB_TYPE_PEI_MEMORY_POOL, Length, &Hob) == EFI_SUCCESS) {
    }
  }
}

// The first pass from the image's entry over an empty boot volume, on a processor
// whose bus ratio the core can read.
void FirstPass(EFI_PEI_PPI_DESCRIPTOR *DispatchTable) {
  CoreTestBed Bed(0x40000);
  Bed.Machine.Cpuid[1] = {0x306C3, 0, 0, 0};
  // Any ratio but 0 will do here. With 0 the "CpuBusRatio != 0" assertion of a later scenario
  // would turn up in this one as well.
  Bed.Machine.Msrs[0xCE] = 0x1800;
  peihost::HostVolume Empty{peihost::Volume{}};
  Bed.Descriptor.BootFirmwareVolume = peihost::HostAddress(Empty.Header());
  Bed.Descriptor.DispatchTable = DispatchTable;
  // Wipes the HOB list that the bed's constructor built in the lower half, so the entry point
  // starts from blank memory as a real first pass would.
  std::memset(Bed.TempBase(), 0, Bed.TempSize() / 2);
  Bed.RunOnTempStack([&] { _ModuleEntryPoint(&Bed.Descriptor); });
}

// Reported is the exact sequence that Seen must hold after Run, so an extra or misplaced assertion
// fails the scenario just as a missing one does.
struct Scenario {
  const char *Name;
  std::function<void()> Run;
  std::vector<Assertion> Reported;
};

TEST(AssertSites, EachIsReportedWithItsFileLineAndText) {
  // In the first scenario the refused list gives 308, the missing memory 413 and the DXE IPL that
  // was never installed 424. In the second the list goes in and the PPI is found, so 308 and 424
  // are gone and its failing entry gives 433.
  const Scenario Scenarios[] = {
      {"a dispatch table InstallPpi refuses, no memory, no DXE IPL",
       [] { FirstPass(RefusedList); },
       {{PeiMain, 308, Status},
        {PeiMain, 413, "PrivateData.PeiMemoryInstalled == ((BOOLEAN) 1 == 1)"},
        {PeiMain, 424, Status}}},
      {"a DXE IPL that fails",
       [] { FirstPass(FailingIplList); },
       {{PeiMain, 413, "PrivateData.PeiMemoryInstalled == ((BOOLEAN) 1 == 1)"},
        {PeiMain, 433, Status}}},
      {"forty PEIM files in one pass",
       [] {
         CoreTestBed Bed;
         Bed.StartCoreServices();
         peihost::Volume Described;
         // The asserted bound is CurrentPeim < 40, and forty files drive the index up to it. The
         // GUIDs run from 0xA55E0000 to 0xA55E0027, so no two files share a name.
         for (uint32_t Index = 0; Index < 40; Index++) {
           Described.Files.push_back(
               peihost::FfsHostPeim(EFI_GUID{0xA55E0000 + Index, 1, 2, {}}, NothingToDo));
         }
         peihost::HostVolume Boot(Described);
         Bed.Descriptor.BootFirmwareVolume = peihost::HostAddress(Boot.Header());
         InitDispatchData(Bed.Handle(), nullptr, &Bed.Descriptor);
         Seen.clear();
         DispatchPeims(&Bed.Descriptor, &Bed.Private(), &Bed.Private().DispatchData);
       },
       {{"Foundation/Core/Pei/Dispatcher/Dispatcher", 413, "DispatchData->CurrentPeim < 40"}}},
      {"a section of length zero",
       [] {
         CoreTestBed Bed;
         Bed.StartCoreServices();
         peihost::FfsFile File;
         File.Sections.push_back(peihost::FfsRawSection({1, 2, 3, 4}));
         peihost::Volume Described;
         Described.Files = {File};
         peihost::HostVolume Fv(Described);
         // The first section header follows the file header, and its first three bytes are the
         // section's size. They are cleared in the finished volume because the builder writes a
         // real length.
         std::memset(Fv.File(0) + 1, 0, 3);
         VOID *Data = nullptr;
         Seen.clear();
         // Asks for a type the file lacks, so the search has to step over the raw section. With a
         // length of 0 that step would never move on.
         FfsFindSectionData(Bed.Handle(), EFI_SECTION_TE, Fv.File(0), &Data);
       },
       {{"Foundation/Core/Pei/FwVol/FwVol", 317, "SectionLength != 0"}}},
      {"a HOB list too long for the new memory",
       [] {
         CoreTestBed Bed;
         Bed.StartCoreServices();
         // Even a fresh list takes 0x40 bytes, 0x38 for the table and 8 for the end HOB, and
         // StartCoreServices adds to it. This buffer is therefore too small for the list alone.
         UINT8 Memory[0x40];
         Seen.clear();
         Bed.Services()->InstallPeiMemory(Bed.Handle(), (UINTN)Memory, sizeof(Memory));
       },
       {{"Foundation/Core/Pei/Memory/MemoryServices", 192, "EfiFreeMemorySize < PeiHeapSize"}}},
      {"no room for the agent's new address",
       [] {
         CoreTestBed Bed;
         Bed.StartCoreServices();
         void *Memory = std::aligned_alloc(0x10000, 0x100000);
         // Filling the list before the call would not do, since the install moves it to memory
         // with far more room. The hook runs in the middle of the install, before the agent's
         // address is published.
         Agent().OnRelocate = [&](AGENT_RELOCATION_RECORD *Relocation) {
           FillHobSpace(Bed.Handle());
           // Answers as an agent that took 0x1398 bytes. An answer of 0 would leave no address to
           // publish and so no HOB to fail on.
           Relocation->Base = Relocation->Top - 0x1398;
           Relocation->Top = 0x1398;
         };
         Seen.clear();
         Bed.Services()->InstallPeiMemory(Bed.Handle(), (UINTN)Memory, 0x100000);
         // The handler holds a reference to this scenario's Bed, while the agent lives as long as
         // the process, so it must be dropped before Bed goes.
         Agent().Reset();
         std::free(Memory);
       },
       {{"Foundation/Core/Pei/Memory/MemoryServices", 264, Status}}},
      {"a processor whose bus ratio reads 0",
       [] {
         CoreTestBed Bed;
         Bed.StartCoreServices();
         Bed.Machine.Cpuid[1] = {0x306C3, 0, 0, 0};
         Bed.Machine.Msrs[0xCE] = 0;
         Seen.clear();
         // StartCoreServices has already made this call once. Whatever that run reported was
         // dropped by the clear above, so only this direct call counts.
         InitStatusCodeSupport(Bed.Handle());
       },
       {{"Foundation/Core/Pei/StatusCode/StatusCode", 223, "CpuBusRatio != 0"}}},
      {"no room for the performance table",
       [] {
         CoreTestBed Bed;
         Bed.StartCoreServices();
         FillHobSpace(Bed.Handle());
         Seen.clear();
         RecordPerfMark(Bed.Handle(), "PreMem", nullptr, FALSE, 1);
       },
       {{"Foundation/Library/Pei/PeiLib/Perf", 121, Status}}},
  };

  std::set<Assertion> Checked;
  for (const Scenario &Case : Scenarios) {
    SCOPED_TRACE(Case.Name);
    Seen.clear();
    Case.Run();
    EXPECT_EQ(Seen, Case.Reported);
    // Collects the expected entries, not the ones seen, so the last check compares the texts
    // written here with the core's table even when a scenario has failed.
    Checked.insert(Case.Reported.begin(), Case.Reported.end());
  }
  std::set<Assertion> Table;
  for (const PEI_ASSERT_SITE_TEXT &Site : PEI_ASSERT_SITES) {
    Table.insert({Site.File, Site.Line, Site.Expression});
  }
  EXPECT_EQ(Checked, Table) << "a site of the core's table without a scenario, or the reverse";
}

}  // namespace
}  // namespace coretest
