/*
 * Translates between GUIDs and readable names for the tools' input and reports. The constructor
 * fills Entries_ from two fixed tables, Add appends further pairs, and Find, NameOf and Describe
 * search the list from the front. Duplicates are not rejected, so the earliest entry wins: an
 * added pair cannot replace a built-in name or GUID, only add to them.
 */
#include "tools/lib/KnownGuids.h"

#include "Guids.h"
#include "tools/lib/GuidText.h"

namespace peihost {

namespace {

// Points at the GUID variable instead of repeating its value; the constructor copies the value
// out.
struct BuiltIn {
  const char *Name;
  const EFI_GUID *Guid;
};

// Keep in step with include/Guids.h; a test reads that header and checks this table.
#define PEIHOST_KNOWN(Name) \
  { #Name, &Name }
// The text is the variable's own identifier, so Find needs "gPeiResetPpiGuid" exactly, and
// renaming a variable changes the name that users see and type.
const BuiltIn BuiltInNames[] = {
    PEIHOST_KNOWN(gEfiPeiMemoryDiscoveredPpiGuid),
    PEIHOST_KNOWN(gEfiDxeIplPpiGuid),
    PEIHOST_KNOWN(gPeiCpuIoPpiGuid),
    PEIHOST_KNOWN(gPeiPciCfgPpiGuid),
    PEIHOST_KNOWN(gPeiFindFvPpiGuid),
    PEIHOST_KNOWN(gPeiProgressCodePpiGuid),
    PEIHOST_KNOWN(gPeiSecurityPpiGuid),
    PEIHOST_KNOWN(gPeiFvFileLoaderPpiGuid),
    PEIHOST_KNOWN(gPeiPreMigrationPpiGuid),
    PEIHOST_KNOWN(gPeiStatusCodePpiGuid),
    PEIHOST_KNOWN(gPeiResetPpiGuid),
    PEIHOST_KNOWN(gCpuBusRatioHobGuid),
    PEIHOST_KNOWN(gPeiPerformanceHobGuid),
    PEIHOST_KNOWN(gCorePrivateHobGuid),
    PEIHOST_KNOWN(gDebugAgentContextHobGuid),
    PEIHOST_KNOWN(gEfiHobMemoryAllocStackGuid),
    PEIHOST_KNOWN(gPeiDispatchRecordHobGuid),
    PEIHOST_KNOWN(gEfiStatusCodeDataTypeAssertGuid),
    PEIHOST_KNOWN(gEfiStatusCodeDataTypeDebugGuid),
    PEIHOST_KNOWN(gEfiStandardCallerIdGuid),
    PEIHOST_KNOWN(gPeiCoreStatusDataGuid),
    PEIHOST_KNOWN(gEfiFirmwareFileSystemGuid),
    PEIHOST_KNOWN(gEfiFfsVolumeTopFileGuid),
};
#undef PEIHOST_KNOWN

// The q35 board's FFS file names and the demo PPI that a depex of its layout names
// (boards/q35/CMakeLists.txt gives them to the layout; a test checks that the two
// agree).
struct BoardFile {
  const char *Name;
  EFI_GUID Guid;
};
const BoardFile BoardFileNames[] = {
    {"PeiCore", {0x938225A5, 0x98F6, 0x4F65, {0x85, 0x88, 0xA2, 0x15, 0x53, 0x65, 0x7A, 0x4E}}},
    {"FindFv", {0xE3DAA617, 0xFF11, 0x4BE6, {0xB9, 0x26, 0xB7, 0xB4, 0xE8, 0x32, 0x4A, 0x46}}},
    {"Reset", {0xE6C34715, 0x2DD0, 0x48A8, {0xAA, 0x38, 0x87, 0x1E, 0xE0, 0xD0, 0xF1, 0x2C}}},
    {"MemoryInit", {0xEF2750DA, 0x5EE2, 0x46C4, {0x89, 0x88, 0x16, 0x69, 0x26, 0x7E, 0xFF, 0x92}}},
    {"DxeIpl", {0xD20DA886, 0xA259, 0x4326, {0x80, 0xD7, 0x2B, 0xA3, 0x2A, 0xFF, 0xC8, 0x00}}},
    {"DemoProducer",
     {0x31C6C80F, 0x981D, 0x4130, {0xAC, 0x4D, 0x58, 0x4A, 0xEE, 0x34, 0xB9, 0xE0}}},
    {"DemoConsumer",
     {0x0C905221, 0x09D5, 0x4BF3, {0xA7, 0x1B, 0x3A, 0x84, 0x2C, 0x00, 0x7A, 0xE3}}},
    {"DemoPpi", {0x1FF037C4, 0x8706, 0x4FBB, {0x83, 0x43, 0xB8, 0x8F, 0x46, 0x2C, 0xFA, 0x6F}}},
};

}  // namespace

GuidNames::GuidNames() {
  for (const BuiltIn &Known : BuiltInNames) Entries_.push_back({Known.Name, *Known.Guid});
  for (const BoardFile &File : BoardFileNames) Entries_.push_back({File.Name, File.Guid});
}

void GuidNames::Add(std::string Name, const EFI_GUID &Guid) {
  Entries_.push_back({std::move(Name), Guid});
}

// Matches the whole name, case included, and returns a copy of the GUID, or nullopt when no entry
// has that name.
std::optional<EFI_GUID> GuidNames::Find(std::string_view Name) const {
  for (const Entry &Known : Entries_)
    if (Known.Name == Name) return Known.Guid;
  return std::nullopt;
}

// Returns nullptr for an unknown GUID. The pointer leads into the entry's own string, so use or
// copy it before the next Add, which may move the entries.
const char *GuidNames::NameOf(const EFI_GUID &Guid) const {
  for (const Entry &Known : Entries_)
    if (GuidEqual(Known.Guid, Guid)) return Known.Name.c_str();
  return nullptr;
}

// Gives the GUID's text, then a space and the name if NameOf finds one; an unknown GUID yields the
// text alone.
std::string GuidNames::Describe(const EFI_GUID &Guid) const {
  std::string Text = GuidFormat(Guid);
  if (const char *Name = NameOf(Guid)) {
    Text += ' ';
    Text += Name;
  }
  return Text;
}

}  // namespace peihost
