/*
 * Turns GUIDs, files and addresses into words by trying one source after another, the first that
 * knows the value winning, down to the formatted GUID or, for an address nothing holds, an empty
 * string.
 */
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/pei/PeiWords.h"

namespace peihost {

std::string PeiNaming::Guid(const EFI_GUID &Value) const {
  const char *Name = Names.NameOf(Value);
  return Name ? Name : GuidFormat(Value);
}

std::string PeiNaming::File(const PeiFile &Found) const {
  if (const char *Name = Names.NameOf(Found.Name)) return Name;
  // A file whose GUID has no name can still be known by the module that holds its entry point.
  if (const PeiModule *Module = Modules.Holding(Found.Sections.Entry)) return Module->Name;
  return GuidFormat(Found.Name);
}

std::string PeiNaming::Place(uint32_t Address, const PeiHobList *Hobs) const {
  std::string Module = Modules.Describe(Address);
  if (!Module.empty()) return Module;
  if (Dispatch)
    for (const PeiDispatchVolume &Volume : Dispatch->Volumes)
      if (const PeiFile *Holder = Volume.Volume.FileHolding(Address))
        return "the file " + File(*Holder);
  if (Hobs)
    for (const PeiHob &Hob : Hobs->Hobs)
      if (Address >= Hob.Address && Address - Hob.Address < Hob.Header.HobLength)
        return Hob.Header.HobType == EFI_HOB_TYPE_PEI_MEMORY_POOL
                   ? "pool memory, the HOB at " + HexText(Hob.Address, 8)
                   : "the HOB at " + HexText(Hob.Address, 8);
  return "";
}

}  // namespace peihost
