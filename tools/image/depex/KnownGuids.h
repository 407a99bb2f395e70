// Names for GUIDs: every GUID of include/Guids.h's list under its name in code, and
// whatever a caller adds (the names of a layout file's files, which is where a
// board's file names come from). The depex compiler looks names up here and every
// printer shows a GUID with its name.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "EfiTypes.h"

namespace peihost {

class GuidNames {
 public:
  GuidNames();  // the built-in names

  void Add(std::string Name, const EFI_GUID &Guid);
  std::optional<EFI_GUID> Find(std::string_view Name) const;
  // Null when the GUID has no name.
  const char *NameOf(const EFI_GUID &Guid) const;
  // "F894643D-C449-42D1-8EA8-85BDD8C65BDE gEfiPeiMemoryDiscoveredPpiGuid", or the
  // GUID alone when it has no name.
  std::string Describe(const EFI_GUID &Guid) const;

 private:
  struct Entry {
    std::string Name;
    EFI_GUID Guid;
  };
  std::vector<Entry> Entries_;
};

}  // namespace peihost
