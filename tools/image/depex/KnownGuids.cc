#include "tools/image/depex/KnownGuids.h"

#include "Guids.h"
#include "tools/base/GuidText.h"

namespace peihost {

namespace {

struct BuiltIn {
  const char *Name;
  const EFI_GUID *Guid;
};

#define PEIHOST_KNOWN(Name, ...) {#Name, &Name},
const BuiltIn BuiltInNames[] = {PEI_KNOWN_GUIDS(PEIHOST_KNOWN)};
#undef PEIHOST_KNOWN

}  // namespace

GuidNames::GuidNames() {
  for (const BuiltIn &Known : BuiltInNames) Entries_.push_back({Known.Name, *Known.Guid});
}

void GuidNames::Add(std::string Name, const EFI_GUID &Guid) {
  Entries_.push_back({std::move(Name), Guid});
}

std::optional<EFI_GUID> GuidNames::Find(std::string_view Name) const {
  for (const Entry &Known : Entries_)
    if (Known.Name == Name) return Known.Guid;
  return std::nullopt;
}

const char *GuidNames::NameOf(const EFI_GUID &Guid) const {
  for (const Entry &Known : Entries_)
    if (GuidEqual(Known.Guid, Guid)) return Known.Name.c_str();
  return nullptr;
}

std::string GuidNames::Describe(const EFI_GUID &Guid) const {
  std::string Text = GuidFormat(Guid);
  if (const char *Name = NameOf(Guid)) {
    Text += ' ';
    Text += Name;
  }
  return Text;
}

}  // namespace peihost
