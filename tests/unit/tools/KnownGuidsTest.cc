// The name table must follow include/Guids.h: every GUID there, by its name in code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tools/lib/GuidText.h"
#include "tools/lib/KnownGuids.h"

namespace peihost {
namespace {

// Reads "EFI_GUID <name> = {0x..., 0x..., 0x..., {0x.., ...}}" definitions.
std::vector<std::pair<std::string, EFI_GUID>> GuidsOfHeader(const std::string &Source) {
  std::vector<std::pair<std::string, EFI_GUID>> Found;
  // The search resumes one character further on, so a skipped mention cannot stall the loop.
  for (size_t At = Source.find("EFI_GUID "); At != std::string::npos;
       At = Source.find("EFI_GUID ", At + 1)) {
    size_t NameStart = At + 9, NameEnd = Source.find_first_of(" =", NameStart);
    // The two closing braces must stand together in the header, as they end both Data4 and the
    // GUID.
    size_t Open = Source.find('{', NameEnd), Close = Source.find("}}", Open);
    // An equals sign behind the next brace means that the brace belongs to a later definition, so
    // this mention defines nothing. A missing brace or equals sign ends up here as well.
    if (Source.find('=', NameEnd) > Open || Close == std::string::npos) continue;
    uint32_t Values[11];
    const char *Cursor = Source.c_str() + Open;
    for (uint32_t &Value : Values) {
      while (*Cursor && !(Cursor[0] == '0' && Cursor[1] == 'x')) Cursor++;
      // strtoul moves Cursor behind the number it read, so the next pass finds the next 0x. The
      // eleven values are three leading fields and eight Data4 bytes.
      Value = (uint32_t)std::strtoul(Cursor, const_cast<char **>(&Cursor), 16);
    }
    EFI_GUID Guid{Values[0], (uint16_t)Values[1], (uint16_t)Values[2], {}};
    for (int I = 0; I < 8; I++) Guid.Data4[I] = (uint8_t)Values[3 + I];
    Found.emplace_back(Source.substr(NameStart, NameEnd - NameStart), Guid);
  }
  return Found;
}

TEST(HostKnownGuids, EveryGuidOfTheSharedHeaderHasItsName) {
  std::ifstream Header(PEI_GUIDS_HEADER);
  ASSERT_TRUE(Header) << PEI_GUIDS_HEADER;
  std::stringstream Text;
  Text << Header.rdbuf();
  auto Definitions = GuidsOfHeader(Text.str());
  GuidNames Names;
  for (const auto &[Name, Expected] : Definitions) {
    std::optional<EFI_GUID> Found = Names.Find(Name);
    ASSERT_TRUE(Found) << Name;
    EXPECT_TRUE(GuidEqual(*Found, Expected)) << Name;
    // The lookup must work in both directions; a null name counts as a mismatch here.
    EXPECT_STREQ(Names.NameOf(Expected), Name.c_str());
  }
  // Without this, a header that the reader above cannot parse would pass with an empty loop.
  EXPECT_GT(Definitions.size(), 10u);
}

// The board names its files in its CMakeLists ("set(Q35_GUID_<name> <guid>)").
TEST(HostKnownGuids, TheBoardsFileNames) {
  std::ifstream Board(PEI_BOARD_CMAKELISTS);
  if (!Board) GTEST_SKIP() << "no board in this tree";
  GuidNames Names;
  int Count = 0;
  for (std::string Line; std::getline(Board, Line);) {
    const std::string Prefix = "set(Q35_GUID_";
    if (Line.rfind(Prefix, 0) != 0) continue;
    size_t Space = Line.find(' ');
    std::string Name = Line.substr(Prefix.size(), Space - Prefix.size());
    EFI_GUID Guid;
    // A GUID's text is 36 characters long, so the closing parenthesis of the set command stays
    // out.
    ASSERT_TRUE(GuidParse(Line.substr(Space + 1, 36), &Guid)) << Line;
    EXPECT_STREQ(Names.NameOf(Guid), Name.c_str()) << Line;
    Count++;
  }
  EXPECT_GT(Count, 0);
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
  // The bad texts are one digit short, have a letter for a hyphen, have a non-hex digit, and lack
  // the last hyphen while an extra digit keeps the length at 36.
  for (const char *Bad :
       {"F894643D-C449-42D1-8EA8-85BDD8C65BD", "F894643DXC449-42D1-8EA8-85BDD8C65BDE",
        "G894643D-C449-42D1-8EA8-85BDD8C65BDE", "F894643D-C449-42D1-8EA885BDD8C65BDE0"})
    EXPECT_FALSE(GuidParse(Bad, &Guid)) << Bad;
}

}  // namespace
}  // namespace peihost
