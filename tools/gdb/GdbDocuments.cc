// The documents GDB reads from the bridge: the target description, the memory
// map and the library list.
#include "tools/base/HexText.h"
#include "tools/gdb/GdbBridge.h"

namespace peihost {

namespace {

// Below 1 MiB the machine shows the flash's last 128 KiB again.
constexpr uint32_t LOW_FLASH_ALIAS = 0xE0000;
constexpr uint32_t LOW_FLASH_ALIAS_SIZE = 0x20000;
constexpr uint64_t ADDRESS_SPACE_END = 0x100000000ull;

std::string Region(const char *Type, uint64_t Start, uint64_t Length) {
  return std::string("  <memory type=\"") + Type + "\" start=\"" + HexText(Start) + "\" length=\"" +
         HexText(Length) + "\"/>\n";
}

}  // namespace

// GDB takes the i386 core feature only with all of its 32 registers; the bridge
// answers for the sixteen general ones and reports the x87 ones unavailable. The
// OS ABI "none" makes GDB read the library list for the modules' symbols.
std::string GdbBridge::TargetDescription() {
  std::string Xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE target SYSTEM \"gdb-target.dtd\">\n"
      "<target version=\"1.0\">\n  <architecture>i386</architecture>\n"
      "  <osabi>none</osabi>\n  <feature name=\"org.gnu.gdb.i386.core\">\n";
  int Number = 0;
  auto Register = [&](const std::string &Name, int Bits, const char *Type,
                      const char *Group = nullptr) {
    Xml += "    <reg name=\"" + Name + "\" bitsize=\"" + std::to_string(Bits) + "\" type=\"" +
           Type + "\" regnum=\"" + std::to_string(Number++) + "\"" +
           (Group ? std::string(" group=\"") + Group + "\"" : "") + "/>\n";
  };
  for (const char *Name : {"eax", "ecx", "edx", "ebx"}) Register(Name, 32, "int32");
  Register("esp", 32, "data_ptr");
  Register("ebp", 32, "data_ptr");
  Register("esi", 32, "int32");
  Register("edi", 32, "int32");
  Register("eip", 32, "code_ptr");
  Register("eflags", 32, "int32");
  for (const char *Name : {"cs", "ss", "ds", "es", "fs", "gs"}) Register(Name, 32, "int32");
  for (int St = 0; St < 8; St++) Register("st" + std::to_string(St), 80, "i387_ext");
  for (const char *Name : {"fctrl", "fstat", "ftag", "fiseg", "fioff", "foseg", "fooff", "fop"})
    Register(Name, 32, "int", "float");
  return Xml + "  </feature>\n</target>\n";
}

std::string GdbBridge::MemoryMap() const {
  std::string Xml =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE memory-map PUBLIC \"+//IDN gnu.org//DTD GDB Memory "
      "Map V1.0//EN\" \"http://sourceware.org/gdb/gdb-memory-map.dtd\">\n<memory-map>\n";
  uint64_t Flash = ADDRESS_SPACE_END;
  for (const FlashVolumeFound &Volume : Settings_.Flash)
    Flash = std::min<uint64_t>(Flash, Volume.Address);
  Xml += Region("ram", 0, LOW_FLASH_ALIAS);
  Xml += Region("rom", LOW_FLASH_ALIAS, LOW_FLASH_ALIAS_SIZE);
  Xml += Region("ram", LOW_FLASH_ALIAS + LOW_FLASH_ALIAS_SIZE,
                Flash - (LOW_FLASH_ALIAS + LOW_FLASH_ALIAS_SIZE));
  if (Flash < ADDRESS_SPACE_END) Xml += Region("rom", Flash, ADDRESS_SPACE_END - Flash);
  return Xml + "</memory-map>\n";
}

std::string GdbBridge::LibraryList() const {
  std::string Xml = "<library-list>\n";
  for (size_t At = 1; At < Settings_.Libraries.size(); At++) {
    const GdbLibrary &Library = Settings_.Libraries[At];
    std::string Name;
    for (char C : Library.Path) {
      if (C == '&')
        Name += "&amp;";
      else if (C == '<')
        Name += "&lt;";
      else if (C == '"')
        Name += "&quot;";
      else
        Name.push_back(C);
    }
    Xml += "  <library name=\"" + Name + "\"><segment address=\"" + HexText(Library.Segment) +
           "\"/></library>\n";
  }
  return Xml + "</library-list>\n";
}

}  // namespace peihost
