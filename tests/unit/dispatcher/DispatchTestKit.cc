/*
 * Implements the recorders that dispatcher tests look into after a run. The core calls plain
 * functions that have no room for a context argument, so what they see goes into function-local
 * statics and into the log that CurrentLog points to. This state outlives a single test: the
 * installing functions clear their lists, and a log registers itself on construction and
 * unregisters on destruction.
 */
#include "tests/unit/dispatcher/DispatchTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Guids.h"
#include "Ppi/CorePpis.h"

namespace dispatchtest {

namespace {

// Offsets of the assertion record that the core builds.
constexpr size_t ASSERT_LINE_OFFSET = 0x28;
constexpr size_t ASSERT_TEXT_OFFSET = 0x34;
constexpr EFI_STATUS_CODE_TYPE ASSERT_CODE_TYPE = 0x90000002;

// Copies the record's bytes, header and body, because the caller's buffer need not last beyond the
// call. An assertion lands in both lists: whole among the status codes and decoded among the
// asserts.
EFI_STATUS EFIAPI RecordStatusCode(EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type,
                                   EFI_STATUS_CODE_VALUE Value, UINT32, EFI_GUID *,
                                   EFI_STATUS_CODE_DATA *Data) {
  ReportedStatusCode Code{Type, Value, {}};
  if (Data != nullptr) {
    const auto *Bytes = reinterpret_cast<const uint8_t *>(Data);
    Code.Data.assign(Bytes, Bytes + Data->HeaderSize + Data->Size);
  }
  ReportedStatusCodes().push_back(Code);
  if (Type == ASSERT_CODE_TYPE && Data != nullptr) {
    const auto *Bytes = reinterpret_cast<const uint8_t *>(Data);
    uint32_t Line;
    std::memcpy(&Line, Bytes + ASSERT_LINE_OFFSET, sizeof(Line));
    const char *File = reinterpret_cast<const char *>(Bytes + ASSERT_TEXT_OFFSET);
    // The expression follows the file name directly, after its NUL, so its place depends on the
    // name's length.
    const char *Expression = File + std::strlen(File) + 1;
    ReportedAsserts().push_back({File, Line, Expression});
  }
  return EFI_SUCCESS;
}

const PEI_STATUS_CODE_PPI AssertRecorderPpi = {RecordStatusCode};
const EFI_PEI_PPI_DESCRIPTOR AssertRecorderDescriptor = {
    EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
    GuidPtr(gPeiStatusCodePpiGuid), const_cast<PEI_STATUS_CODE_PPI *>(&AssertRecorderPpi)};

// The log built last receives the runs. Destroying it leaves null and does not bring back an
// earlier log, so no PEIM may run after an inner log has gone.
PeimLog *CurrentLog = nullptr;

// A lookup without a GUID has no key to count under and is only passed on.
EFI_STATUS EFIAPI CountingLocatePpi(EFI_PEI_SERVICES **Handle, EFI_GUID *Guid, UINTN Instance,
                                    EFI_PEI_PPI_DESCRIPTOR **Descriptor, VOID **Ppi) {
  if (Guid != nullptr) {
    LookupCounts()[Guid->Data1]++;
  }
  return LocatePpi(Handle, Guid, Instance, Descriptor, Ppi);
}

}  // namespace

std::vector<ReportedAssert> &ReportedAsserts() {
  static std::vector<ReportedAssert> Asserts;
  return Asserts;
}

std::vector<ReportedStatusCode> &ReportedStatusCodes() {
  static std::vector<ReportedStatusCode> Codes;
  return Codes;
}

std::map<uint32_t, int> &LookupCounts() {
  static std::map<uint32_t, int> Counts;
  return Counts;
}

void CountLookups(PEI_CORE_PRIVATE_DATA &Private) {
  LookupCounts().clear();
  // Only calls through this table are counted; code that calls LocatePpi directly goes past the
  // counter.
  Private.ServicesTable.LocatePpi = CountingLocatePpi;
}

void InstallAssertRecorder(EFI_PEI_SERVICES **Handle) {
  ReportedAsserts().clear();
  ReportedStatusCodes().clear();
  ASSERT_EQ((*Handle)->InstallPpi(Handle,
                                  const_cast<EFI_PEI_PPI_DESCRIPTOR *>(&AssertRecorderDescriptor)),
            EFI_SUCCESS);
}

std::vector<uint16_t> PostCodes16(const sim::Machine &Machine) {
  std::vector<uint16_t> Codes;
  for (const sim::PortAccess &Write : Machine.PortWrites(0x80)) {
    // Skips the one-byte writes of progress codes and the like. A write of 0x1001FFFF gives
    // 0x1001.
    if (Write.Width == 4) {
      Codes.push_back((uint16_t)(Write.Value >> 16));
    }
  }
  return Codes;
}

PeimLog::PeimLog() { CurrentLog = this; }
// An action holds the test's assertions about its PEIM: one whose PEIM never ran
// would pass them all without running one.
PeimLog::~PeimLog() {
  CurrentLog = nullptr;
  for (const auto &[Name, Action] : Actions) {
    if (std::find(ActionsRun.begin(), ActionsRun.end(), Name) == ActionsRun.end()) {
      ADD_FAILURE() << "the action for PEIM 0x" << std::hex << Name
                    << " never ran: its PEIM did not";
    }
  }
}

std::vector<uint32_t> PeimLog::Order() const {
  std::vector<uint32_t> Names;
  for (const PeimRun &Run : Runs) {
    Names.push_back(Run.File->Name.Data1);
  }
  return Names;
}

EFI_STATUS EFIAPI RecordingPeimEntry(EFI_FFS_FILE_HEADER *File, EFI_PEI_SERVICES **Handle) {
  if (CurrentLog == nullptr) {
    ADD_FAILURE() << "a PEIM ran with no log";
    return EFI_SUCCESS;
  }
  // The run is noted before its action starts, and also for files without an action.
  CurrentLog->Runs.push_back({File, Handle});
  auto Action = CurrentLog->Actions.find(File->Name.Data1);
  if (Action != CurrentLog->Actions.end()) {
    CurrentLog->ActionsRun.push_back(File->Name.Data1);
    Action->second(File, Handle);
  }
  return EFI_SUCCESS;
}

// A deque does not move its elements when it grows at the end, so descriptors and GUIDs handed out
// earlier stay valid for the PPI database.
EFI_PEI_PPI_DESCRIPTOR *PpiShelf::Ppi(uint32_t Number, VOID *Interface) {
  EFI_GUID *Guid = &Guids_.emplace_back(Named(Number));
  return &Descriptors_.emplace_back(EFI_PEI_PPI_DESCRIPTOR{
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, Guid, Interface});
}

void PpiShelf::Install(EFI_PEI_SERVICES **Handle, uint32_t Number, VOID *Interface) {
  EXPECT_EQ((*Handle)->InstallPpi(Handle, Ppi(Number, Interface)), EFI_SUCCESS);
}

void PpiShelf::InstallAs(EFI_PEI_SERVICES **Handle, const EFI_GUID &Guid, VOID *Interface) {
  // The number 0 is a placeholder: the descriptor is pointed at the caller's GUID before it is
  // installed, and that GUID must outlive it.
  EFI_PEI_PPI_DESCRIPTOR *Descriptor = Ppi(0, Interface);
  Descriptor->Guid = GuidPtr(Guid);
  EXPECT_EQ((*Handle)->InstallPpi(Handle, Descriptor), EFI_SUCCESS);
}

}  // namespace dispatchtest
