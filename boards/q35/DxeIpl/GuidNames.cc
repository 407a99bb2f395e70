#include "boards/q35/DxeIpl/GuidNames.h"

#include "Guids.h"
#include "Q35FlashMap.h"
#include "boards/q35/lib/BoardSerial.h"
#include "support/Guid.h"

namespace {

struct GUID_NAME {
  const EFI_GUID *Guid;
  const CHAR8 *Name;
};

#define GUID_NAME_ENTRY(Guid) \
  { &Guid, #Guid }

constexpr GUID_NAME GUID_NAMES[] = {
    GUID_NAME_ENTRY(gEfiPeiMemoryDiscoveredPpiGuid),
    GUID_NAME_ENTRY(gEfiDxeIplPpiGuid),
    GUID_NAME_ENTRY(gPeiCpuIoPpiGuid),
    GUID_NAME_ENTRY(gPeiPciCfgPpiGuid),
    GUID_NAME_ENTRY(gPeiFindFvPpiGuid),
    GUID_NAME_ENTRY(gPeiProgressCodePpiGuid),
    GUID_NAME_ENTRY(gPeiSecurityPpiGuid),
    GUID_NAME_ENTRY(gPeiFvFileLoaderPpiGuid),
    GUID_NAME_ENTRY(gPeiPreMigrationPpiGuid),
    GUID_NAME_ENTRY(gPeiStatusCodePpiGuid),
    GUID_NAME_ENTRY(gPeiResetPpiGuid),
    GUID_NAME_ENTRY(gCpuBusRatioHobGuid),
    GUID_NAME_ENTRY(gPeiPerformanceHobGuid),
    GUID_NAME_ENTRY(gCorePrivateHobGuid),
    GUID_NAME_ENTRY(gDebugAgentContextHobGuid),
    GUID_NAME_ENTRY(gEfiHobMemoryAllocStackGuid),
    GUID_NAME_ENTRY(gPeiDispatchRecordHobGuid),
    GUID_NAME_ENTRY(gEfiStatusCodeDataTypeAssertGuid),
    GUID_NAME_ENTRY(gEfiStatusCodeDataTypeDebugGuid),
    GUID_NAME_ENTRY(gEfiStandardCallerIdGuid),
    GUID_NAME_ENTRY(gPeiCoreStatusDataGuid),
    GUID_NAME_ENTRY(gEfiFirmwareFileSystemGuid),
    GUID_NAME_ENTRY(gEfiFfsVolumeTopFileGuid),
    // The board's files go by their module names, as in the layout; so does the
    // demo PPI.
    {&gQ35PeiCoreFileGuid, "PeiCore"},
    {&gQ35FindFvFileGuid, "FindFv"},
    {&gQ35ResetFileGuid, "Reset"},
    {&gQ35MemoryInitFileGuid, "MemoryInit"},
    {&gQ35DxeIplFileGuid, "DxeIpl"},
    {&gQ35DemoProducerFileGuid, "DemoProducer"},
    {&gQ35DemoConsumerFileGuid, "DemoConsumer"},
    {&gQ35DemoPpiGuid, "DemoPpi"},
};

}  // namespace

const CHAR8 *GuidName(const EFI_GUID *Guid) {
  for (const GUID_NAME &Entry : GUID_NAMES) {
    if (CompareGuid(Entry.Guid, Guid)) {
      return Entry.Name;
    }
  }
  return nullptr;
}

VOID GuidPrintNamed(const EFI_GUID *Guid) {
  BoardPrintGuid(Guid);
  const CHAR8 *Name = GuidName(Guid);
  if (Name != nullptr) {
    BoardPrint("(");
    BoardPrint(Name);
    BoardPrint(")");
  }
}
