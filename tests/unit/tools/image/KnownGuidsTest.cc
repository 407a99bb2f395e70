// peihost's names for GUIDs.
#include <gtest/gtest.h>

#include "Guids.h"
#include "tools/base/GuidText.h"
#include "tools/image/depex/KnownGuids.h"

namespace peihost {
namespace {

// The list in include/Guids.h is the only statement of these GUIDs; what can still
// go wrong there is two entries with one value, which would give a GUID two names.
TEST(HostKnownGuids, EveryListedGuidHasItsOwnValue) {
  struct Listed {
    const char *Name;
    const EFI_GUID *Guid;
  };
#define LISTED(Name, ...) {#Name, &Name},
  const Listed All[] = {PEI_KNOWN_GUIDS(LISTED)};
#undef LISTED
  GuidNames Names;
  for (const Listed &Entry : All) {
    EXPECT_STREQ(Names.NameOf(*Entry.Guid), Entry.Name);
    std::optional<EFI_GUID> Found = Names.Find(Entry.Name);
    ASSERT_TRUE(Found) << Entry.Name;
    EXPECT_TRUE(GuidEqual(*Found, *Entry.Guid)) << Entry.Name;
  }
}

TEST(HostKnownGuids, DescribeAndParse) {
  GuidNames Names;
  EFI_GUID Guid;
  ASSERT_TRUE(GuidParse("f894643d-c449-42d1-8ea8-85bdd8c65bde", &Guid));
  EXPECT_EQ(Names.Describe(Guid),
            "F894643D-C449-42D1-8EA8-85BDD8C65BDE gEfiPeiMemoryDiscoveredPpiGuid");
  ASSERT_TRUE(GuidParse("00000000-0000-0000-0000-000000000001", &Guid));
  EXPECT_EQ(Names.Describe(Guid), "00000000-0000-0000-0000-000000000001");
  Names.Add("PeimOne", Guid);
  EXPECT_EQ(Names.Describe(Guid), "00000000-0000-0000-0000-000000000001 PeimOne");
  for (const char *Bad :
       {"F894643D-C449-42D1-8EA8-85BDD8C65BD", "F894643DXC449-42D1-8EA8-85BDD8C65BDE",
        "G894643D-C449-42D1-8EA8-85BDD8C65BDE", "F894643D-C449-42D1-8EA885BDD8C65BDE0"})
    EXPECT_FALSE(GuidParse(Bad, &Guid)) << Bad;
}

}  // namespace
}  // namespace peihost
