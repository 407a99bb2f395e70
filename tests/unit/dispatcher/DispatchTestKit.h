// What the volume, dispatcher and whole-boot tests share: the assertions the core
// reports, the PEIM progress codes seen on port 0x80, and PEIMs that are host
// functions recording their runs.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "sim/SimMachine.h"

namespace dispatchtest {

struct ReportedAssert {
  std::string File;
  uint32_t Line;
  std::string Expression;
  bool operator==(const ReportedAssert &) const = default;
};

// One status code reported through PeiReportStatusCode, with its data record.
struct ReportedStatusCode {
  uint32_t Type;
  uint32_t Value;
  std::vector<uint8_t> Data;  // header and body, empty without a record
};

// Installs a status-code PPI that keeps every status code, and every assertion
// apart, reported through PeiReportStatusCode. Installed before the core's own, it
// is the one the service finds.
void InstallAssertRecorder(EFI_PEI_SERVICES **Handle);
std::vector<ReportedAssert> &ReportedAsserts();
std::vector<ReportedStatusCode> &ReportedStatusCodes();

// Counts the PPI lookups made through the services table of a private record, by
// the first word of the GUID, and passes them on to the PPI database.
void CountLookups(PEI_CORE_PRIVATE_DATA &Private);
std::map<uint32_t, int> &LookupCounts();

// The 16-bit codes carried in the upper halves of 32-bit writes to port 0x80.
std::vector<uint16_t> PostCodes16(const sim::Machine &Machine);

// PEIMs run by the dispatcher in a test: one host entry point that notes the file
// it was called with and then does what the test asked for that file's name.
struct PeimRun {
  EFI_FFS_FILE_HEADER *File;
  EFI_PEI_SERVICES **Handle;
};
using PeimAction = std::function<void(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **)>;

class PeimLog {
 public:
  PeimLog();  // becomes the log the entry point writes to
  ~PeimLog();
  std::vector<PeimRun> Runs;
  std::map<uint32_t, PeimAction> Actions;  // by the first word of the file's name
  std::vector<uint32_t> ActionsRun;        // the names whose action was called, in order
  // The first words of the names of the files run, in order.
  std::vector<uint32_t> Order() const;
};
EFI_STATUS EFIAPI RecordingPeimEntry(EFI_FFS_FILE_HEADER *File, EFI_PEI_SERVICES **Handle);

// A name for test PEIMs and PPIs; the first word is the number.
inline EFI_GUID Named(uint32_t Number) {
  return EFI_GUID{Number, 0xD15A, 0x7C4E, {0x9A, 0x11, 0x5E, 0x0F, 0x22, 0x33, 0x44, 0x55}};
}

// One-PPI lists whose descriptors and GUIDs keep their addresses for the test.
class PpiShelf {
 public:
  EFI_PEI_PPI_DESCRIPTOR *Ppi(uint32_t Number, VOID *Interface = nullptr);
  // Installs Ppi(Number, Interface) through the handle's services table.
  void Install(EFI_PEI_SERVICES **Handle, uint32_t Number, VOID *Interface = nullptr);
  // Installs Interface under one of the named GUIDs (Find-FV, security, ...).
  void InstallAs(EFI_PEI_SERVICES **Handle, const EFI_GUID &Guid, VOID *Interface);

 private:
  std::deque<EFI_GUID> Guids_;
  std::deque<EFI_PEI_PPI_DESCRIPTOR> Descriptors_;
};

}  // namespace dispatchtest
