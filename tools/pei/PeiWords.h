// The core's state in words for a person: the PEIM files and why each has not run
// (peims), the PPI database (ppis), the HOB list (hobs), the volumes (volumes).
#pragma once

#include <string>

#include "tools/image/depex/KnownGuids.h"
#include "tools/pei/PeiDispatch.h"
#include "tools/pei/PeiModules.h"

namespace peihost {

// What names an address or a GUID: the known GUIDs and the layout's file names,
// the modules, and the volumes (for an address inside a file).
struct PeiNaming {
  const GuidNames &Names;
  const PeiModules &Modules;
  const PeiDispatch *Dispatch = nullptr;

  // "gEfiDxeIplPpiGuid", or the GUID when it has no name.
  std::string Guid(const EFI_GUID &Guid) const;
  // The PEIM's name: its GUID's, its module's, or its GUID.
  std::string File(const PeiFile &File) const;
  // Where an address lies: a module's function, a file of a volume, a HOB of the
  // list, or nothing.
  std::string Place(uint32_t Address, const PeiHobList *Hobs = nullptr) const;
};

std::string PeiPeimsText(const PeiDispatch &Dispatch, const PeiNaming &Naming);
std::string PeiVolumesText(const PeiDispatch &Dispatch, const PeiNaming &Naming);
std::string PeiPpisText(const PeiCoreState &Core, const PeiHobList &Hobs, const PeiNaming &Naming);
std::string PeiHobsText(const PeiHobList &Hobs, const PeiNaming &Naming);

// One PEIM's line of peims without its ordinal and name: "ran", "not yet
// dispatched; ...", for the stop-at words too.
std::string PeiPeimStateText(const PeiDispatch &Dispatch, const PeiPeim &Peim,
                             const PeiNaming &Naming);

}  // namespace peihost
