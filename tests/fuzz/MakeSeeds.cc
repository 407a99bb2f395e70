// Writes the fuzz targets' seed inputs: a few valid volumes and expressions built
// with the host library. Usage: fuzz_seeds <corpus directory>.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "DispatchRecordHob.h"
#include "Foundation/Core/Pei/PeiMain/PeiCore.h"
#include "Guids.h"
#include "PeImage.h"
#include "RemotePacket.h"
#include "tests/fuzz/ConsoleFuzz.h"
#include "tests/fuzz/FormatFuzz.h"
#include "tests/fuzz/FuzzGuids.h"
#include "tools/image/depex/Depex.h"
#include "tools/image/volume/HostImage.h"
#include "tools/image/volume/Volume.h"

namespace {

// Each seed is assembled in memory as a byte string and handed to Write, which puts it in the
// subdirectory of the target that will read it. Peim and TeWithCode supply the files that
// VolumeBuild packs into volumes, and CoreStateSeed lays a volume and hand-filled records into one
// memory image. The lambdas in main then put the settings, length or split bytes in front of the
// text or packets. The GUID names have to be registered before any expression that uses them is
// compiled, and the volume of mixed files is built a second time at another base for the
// inspector. The contents are fixed, so a rerun writes the same files.
constexpr uint32_t SEED_VOLUME_BASE = 0xFFF80000;

// Opens for writing but creates no directories, so every target's subdirectory must exist
// beforehand. A failed open or a short write ends the whole program with status 1, leaving the
// seeds written up to then.
void Write(const std::string &Path, const peihost::Bytes &Bytes) {
  FILE *Out = std::fopen(Path.c_str(), "wb");
  if (Out == nullptr || std::fwrite(Bytes.data(), 1, Bytes.size(), Out) != Bytes.size()) {
    std::perror(Path.c_str());
    std::exit(1);
  }
  std::fclose(Out);
}

// Files differ in the first GUID field alone: Name(2) starts with 0x5EEDF002. Numbers must
// therefore differ between files that share a volume.
EFI_GUID Name(uint32_t Number) {
  return EFI_GUID{0x5EEDF000 + Number, 0x1111, 0x2222, {3, 4, 5, 6, 7, 8, 9, 10}};
}

// An empty Depex leaves the dependency section out altogether, which is not the same as an
// expression of TRUE. When there is one, it goes before the image section.
peihost::FfsFile Peim(uint32_t Number, std::string_view Depex, const peihost::GuidNames &Names,
                      bool Pe32 = false) {
  peihost::FfsFile File;
  File.Name = Name(Number);
  if (!Depex.empty()) {
    File.Sections.push_back(peihost::FfsDepexSection(Depex, Names));
  }
  File.Sections.push_back(Pe32 ? peihost::FfsHostPe32Section(0x1000 + Number)
                               : peihost::FfsHostTeSection(0x1000 + Number));
  return File;
}

// A TE image of 64 bytes of code after its header, its entry 16 bytes into them.
peihost::FfsSection TeWithCode() {
  EFI_TE_IMAGE_HEADER Header{};
  Header.Signature = EFI_TE_IMAGE_HEADER_SIGNATURE;
  Header.Machine = EFI_IMAGE_MACHINE_IA32;
  Header.NumberOfSections = 1;
  // Addresses in a TE image still count from the layout before its headers were stripped. An
  // address becomes a file offset by taking off StrippedSize and adding the TE header's size, so
  // 0x110 - 0x100 puts the entry 0x10 bytes behind the header.
  Header.StrippedSize = 0x100;
  Header.AddressOfEntryPoint = 0x110;
  peihost::FfsSection Section;
  Section.Type = EFI_SECTION_TE;
  peihost::BytesAppendRecord(Section.Data, Header);
  Section.Data.resize(Section.Data.size() + 64, 0x90);
  return Section;
}

}  // namespace

// A stopped machine's temporary memory for the reader of the core's state: the
// private record on the stack, a PPI and a dispatch notification, the HOB list
// with the dispatcher's record, and a boot volume of three PEIMs, the first one
// being dispatched. Addresses are those of PeiStateFuzz.cc's region.
peihost::Bytes CoreStateSeed(const peihost::GuidNames &Names) {
  constexpr uint32_t REGION = 0x00800000;
  // Offsets into the region. Each block has to end before the next begins, since the records are
  // copied in without any check for overlap.
  constexpr uint32_t RECORD = 0x100, HOBS = 0x1000, PPIS = 0x2000, VOLUME = 0x3000;
  auto At = [](uint32_t Offset) { return REGION + Offset; };
  peihost::Volume Boot;
  Boot.Files = {Peim(1, "", Names), Peim(2, "gInstalledPpi1 AND NOT gAbsentPpi", Names),
                Peim(3, "gAbsentPpi", Names)};
  const peihost::BuiltVolume Fv = peihost::VolumeBuild(Boot, At(VOLUME));
  // The volume comes last and sets the total size, so the smaller blocks below it fall inside the
  // buffer. Gaps between them stay zero.
  peihost::Bytes Memory(VOLUME + Fv.Data.size(), 0);
  std::copy(Fv.Data.begin(), Fv.Data.end(), Memory.begin() + VOLUME);
  // Copies the record's raw bytes with no bounds check: Offset plus the record's size must stay
  // within Memory.
  auto Put = [&](uint32_t Offset, const auto &Record) {
    std::memcpy(Memory.data() + Offset, &Record, sizeof Record);
  };

  PEI_CORE_PRIVATE_DATA Private{};
  Private.Signature = PEI_CORE_SIGNATURE;
  // Pointers in the record hold addresses of the simulated region, not of this process, so they
  // are made from integers and must not be followed here. This one points back into the record, at
  // its own services table.
  Private.Services = reinterpret_cast<EFI_PEI_SERVICES *>(
      (uintptr_t)At(RECORD + offsetof(PEI_CORE_PRIVATE_DATA, ServicesTable)));
  Private.ServicesTable.Hdr.Signature = PEI_SERVICES_SIGNATURE;
  PPI_DATABASE &Db = Private.PpiDatabase;
  // The database fills from both ends: the PPI takes slot 0 and the notification the last slot.
  // NotifyFloor and CallbackCeiling therefore stand one below the last slot, and PpiCount is 1.
  Db.PpiCount = Db.PpiMark = 1;
  Db.NotifyFloor = Db.CallbackCeiling = PPI_DATABASE_SLOTS - 2;
  Db.NotifyMark = PPI_DATABASE_SLOTS - 1;
  Db.Entries[0].Raw = reinterpret_cast<VOID *>((uintptr_t)At(PPIS));
  // A descriptor is three 32-bit words, so the second one starts 12 bytes after the first.
  Db.Entries[PPI_DATABASE_SLOTS - 1].Raw = reinterpret_cast<VOID *>((uintptr_t)At(PPIS + 12));
  const uint32_t First = At(VOLUME + Fv.FileOffsets[0]);
  Private.DispatchData.BootFv =
      reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>((uintptr_t)At(VOLUME));
  Private.DispatchData.CurrentFv = Private.DispatchData.BootFv;
  Private.DispatchData.CurrentPeimFile = reinterpret_cast<EFI_FFS_FILE_HEADER *>((uintptr_t)First);
  Private.HobList = reinterpret_cast<EFI_HOB_HANDOFF_INFO_TABLE *>((uintptr_t)At(HOBS));
  Put(RECORD, Private);

  // Two descriptors of flags, GUID address and pointer, spelled as 32-bit words so that the host's
  // pointer size can't change their layout. Together they take 0x18 bytes, which leaves room for
  // the GUIDs at 0x20 and 0x30.
  const uint32_t Descriptors[6] = {
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
      At(PPIS + 0x20),
      0,
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
      At(PPIS + 0x30),
      0x1234};
  Put(PPIS, Descriptors);
  Put(PPIS + 0x20, fuzz::InstalledPpi1);
  Put(PPIS + 0x30, fuzz::AbsentPpi);

  // HOB lengths are multiples of 8, so the sum is rounded up: 41 would become 48. The same figure
  // places the end HOB, and the two must agree for a walk of the list to arrive there.
  constexpr uint16_t RECORD_HOB =
      (sizeof(EFI_HOB_GUID_TYPE) + sizeof(PEI_DISPATCH_RECORD) + 7) & ~7u;
  EFI_HOB_HANDOFF_INFO_TABLE HandOff{};
  HandOff.Header = {EFI_HOB_TYPE_HANDOFF, sizeof HandOff, 0};
  HandOff.Version = EFI_HOB_HANDOFF_TABLE_VERSION;
  HandOff.EfiMemoryBottom = At(HOBS);
  // Holds the address of the end HOB itself, and free memory starts just behind that HOB. Both
  // depend on the list being exactly hand-off, dispatch record, end.
  HandOff.EfiEndOfHobList = At(HOBS + sizeof HandOff + RECORD_HOB);
  HandOff.EfiFreeMemoryBottom = HandOff.EfiEndOfHobList + sizeof(EFI_HOB_GENERIC_HEADER);
  HandOff.EfiMemoryTop = HandOff.EfiFreeMemoryTop = At(PPIS);
  Put(HOBS, HandOff);
  EFI_HOB_GUID_TYPE RecordHob{{EFI_HOB_TYPE_GUID_EXTENSION, RECORD_HOB, 0},
                              gPeiDispatchRecordHobGuid};
  Put(HOBS + sizeof HandOff, RecordHob);
  PEI_DISPATCH_RECORD Record{};
  Record.VolumeCount = 1;
  Record.Volumes[0].Address = At(VOLUME);
  Record.FileCount = 1;
  Record.Files[1] = {At(VOLUME + Fv.FileOffsets[1]), 0, PEI_PEIM_DEPEX_NOT_MET, {}};
  // The record follows the GUID directly; padding up to the rounded length stays zero.
  Put(HOBS + sizeof HandOff + sizeof RecordHob, Record);
  const EFI_HOB_GENERIC_HEADER End = {EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof(EFI_HOB_GENERIC_HEADER),
                                      0};
  Put(HOBS + sizeof HandOff + RECORD_HOB, End);
  return Memory;
}

int main(int Argc, char **Argv) {
  if (Argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus directory>\n", Argv[0]);
    return 2;
  }
  const std::string Root = Argv[1];
  peihost::GuidNames Names;
  Names.Add("gInstalledPpi1", fuzz::InstalledPpi1);
  Names.Add("gInstalledPpi2", fuzz::InstalledPpi2);
  Names.Add("gAbsentPpi", fuzz::AbsentPpi);

  // With the installed names true and the absent one false, all five come out true. The last one
  // is NOT (false AND true) OR false, which is true.
  const char *Expressions[] = {
      "TRUE",
      "gInstalledPpi1",
      "gInstalledPpi1 AND gInstalledPpi2",
      "gAbsentPpi OR gInstalledPpi2",
      "NOT (gAbsentPpi AND gInstalledPpi1) OR FALSE",
  };
  int Index = 0;
  for (const char *Text : Expressions) {
    Write(Root + "/depex/seed-" + std::to_string(Index++), peihost::DepexCompile(Text, Names));
  }

  // Erase polarity set, PEIMs with expressions and TE images.
  peihost::Volume Boot;
  Boot.Files = {Peim(1, "", Names), Peim(2, "gInstalledPpi1", Names),
                Peim(3, "gAbsentPpi OR gInstalledPpi2", Names)};
  Write(Root + "/fwvol/boot-te", peihost::VolumeBuild(Boot, SEED_VOLUME_BASE).Data);

  // Erase polarity clear, PE32 images, a raw file, a deleted file, an aligned file.
  peihost::Volume Mixed;
  Mixed.ErasePolarity = false;
  peihost::FfsFile Raw;
  Raw.Name = Name(4);
  Raw.Type = EFI_FV_FILETYPE_RAW;
  // Seven bytes after a 24-byte file header make 31, so the next file's 8-byte alignment leaves a
  // gap to be filled.
  Raw.RawData = {1, 2, 3, 4, 5, 6, 7};
  peihost::FfsFile Deleted = Peim(5, "TRUE", Names);
  // Added to the state bits already set, since the highest state bit is the one that counts. The
  // file still takes up its space in the volume.
  Deleted.State |= EFI_FILE_DELETED;
  peihost::FfsFile Aligned = Peim(6, "", Names, true);
  Aligned.Type = EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER;
  Aligned.Alignment = 64;
  Mixed.Files = {Raw, Deleted, Aligned, Peim(7, "gInstalledPpi2", Names, true)};
  Write(Root + "/fwvol/mixed-pe32", peihost::VolumeBuild(Mixed, SEED_VOLUME_BASE).Data);

  Write(Root + "/pei_state/temporary-memory", CoreStateSeed(Names));

  // An empty volume with free space after the header.
  peihost::Volume Empty;
  Empty.Size = 0x200;
  Write(Root + "/fwvol/empty", peihost::VolumeBuild(Empty, SEED_VOLUME_BASE).Data);

  // Formats: every conversion with numbers, then with pointers into the arena.
  struct FormatSeed {
    uint8_t Mode;
    uint8_t BufferSize;
    std::string Format;
    std::string Material;
  };
  // Some sizes are smaller than the text produced: "a\nb " alone is four characters against a
  // BufferSize of 3, and one GUID is far longer than 9.
  const FormatSeed Formats[] = {
      {0, 200, "%08x %X %5d %-5d %,d %lx %ld %u %c %% %p\n", "\x1F\0\0\0\xFF\xFF\xFF\xFF"},
      {0, 3, "a\nb %*d %r %r", "\x06\0\0\0\x0E\0\0\x80\x19\0\0\x80"},
      {fuzz::FORMAT_MODE_POINTERS, 120, "%a|%6a|%s|%g|%t|%S\n", std::string("text\0wide", 10)},
      {fuzz::FORMAT_MODE_POINTERS, 9, "%g %t %a", "\xFF\x04\x08"},
      // An area of two slots under a format that asks for six.
      {fuzz::FORMAT_MODE_BOUNDED | 2 << fuzz::FORMAT_MODE_COUNT_SHIFT, 100, "%x %lx %*d %r\n",
       "\x1F\0\0\0\x05\0\0\0"},
      {fuzz::FORMAT_MODE_POINTERS | fuzz::FORMAT_MODE_BOUNDED | 1 << fuzz::FORMAT_MODE_COUNT_SHIFT,
       100, "%a|%a|%g|%t|%s", "text\0"},
  };
  Index = 0;
  for (const FormatSeed &Seed : Formats) {
    // The format's length gets a single byte, so a format added here must stay under 256
    // characters. Material has no length and runs to the end of the seed.
    peihost::Bytes Bytes = {Seed.Mode, Seed.BufferSize, static_cast<uint8_t>(Seed.Format.size())};
    Bytes.insert(Bytes.end(), Seed.Format.begin(), Seed.Format.end());
    Bytes.insert(Bytes.end(), Seed.Material.begin(), Seed.Material.end());
    Write(Root + "/format/seed-" + std::to_string(Index++), Bytes);
  }

  // The console: command lines of every kind, editing keys, a remote packet, a
  // fault; then formats for its print.
  auto Console = [&](const std::string &Name, uint8_t Setup, const std::string &Keys) {
    peihost::Bytes Seed = {Setup};
    Seed.insert(Seed.end(), Keys.begin(), Keys.end());
    Write(Root + "/console/" + Name, Seed);
  };
  const uint8_t Unlocked = fuzz::CONSOLE_SETUP_UNLOCKED;
  Console("reads", fuzz::CONSOLE_SETUP_FIRST_STOP,
          "dword(1000) 6\rqword(0x8000) 3\rhexdump(8000) 14\rimageat(8100)\rbt 2\rstate\r"
          "msr(1B) 2\rrtc\rpci(0, 1f, 0)\rdpci(0, 1f, 0, 2)\rpageinfo(401234)\rbr\rgo\r");
  Console("writes", Unlocked,
          "byte(1000) = 5A 10\rport(80) = 1\rbr[1] = 0x12345678 wr en\rdisable[1]\rremove[1]\r"
          "p80t('hexdump(1000) 10') en\rp80s dis\rdff(421)\rmemchannel(2) dis\rnmi enable\r"
          "pageinfo(1000) np\rpeimemtest(200000, 400000, 2)\rsmckey(ABCD) = 5\ristep\r");
  Console("settings", Unlocked | fuzz::CONSOLE_SETUP_MARKERS,
          "nvram clear\rpeimemtest en\rpeimemtest\rserialnumber\rtimestamp\rrominfo\r"
          "bootlog\rsmckeyinfo(ABCD)\rreset c\r");
  // Cursor keys, control characters and a lone escape, then 90 letters on one line. A single line
  // has been entered when two up arrows and three down arrows follow, so both directions ask for
  // more history than there is.
  Console("editing", 0,
          "ab\x01x\x05\x08\x1b[D\x1b[C\x1b\x1b" + std::string(90, 'k') +
              "\r\x1b[A\x1b[A\x1b[B"
              "\x1b[B\x1b[Bq\x7F\t\x80\r\n");
  // A continue request: the copied frame header, the command header, one word.
  std::string Packet =
      "\xFA" + std::string(42, '\x5C') + std::string("\x0C\x01\x0C\0\0\0\0\0\0\0\0\0\xFB", 13);
  // The start byte arrives in the middle of a typed word, with more keys after the end byte. The
  // packet's length field is 0x000C, the 8-byte command header plus one 4-byte word. Its literal
  // is given an explicit size of 13 because it contains zero bytes.
  Console("packet", Unlocked | fuzz::CONSOLE_SETUP_HOST, "dwo" + Packet + "go\r");
  Console("fault", Unlocked, "dword(dead0000) 4\rbyte(deadbeef) = 1\rgo\r");

  const std::string Kinds[] = {
      std::string("\x00\x1e") + "%08x|%5u|%02x|%016llx|%d|%%|%c|%llu\n" +
          std::string("\x1F\0\0\0\x2A\0\0\0\x34\x12\0\0\x88\x77\x66\x55\x44\x33\x22\x11", 20),
      std::string("\x03\x10") + "%s|%20x|%llx|%" + "text",
      std::string("\x01\x0c") + "%99999x%ll%0" + "\xFF\x01",
  };
  Index = 0;
  for (const std::string &Seed : Kinds) {
    Write(Root + "/console_format/seed-" + std::to_string(Index++),
          peihost::Bytes(Seed.begin(), Seed.end()));
  }

  // The serial line as the host reads it; the first byte picks the reads' split.
  auto Line = [&](const std::string &Name, uint8_t Split, const std::string &Text) {
    peihost::Bytes Seed = {Split};
    Seed.insert(Seed.end(), Text.begin(), Text.end());
    Write(Root + "/line/" + Name, Seed);
  };
  // A split byte of 0x00 has neither 0x80 nor 0x40 set, so the target keeps the default frame
  // limit and its clock stands still.
  Line("marker-boot", 0x00,
       "\x1b[c\n!st00\nPEI core\n\n!0x0000001a\n\n|0x0000101b dword(1000)|\n\n!ex03\n\x07go\n"
       "\n!snXXXXXXXXXXXXXXXXX\n\n!ts20150921080503\n");
  std::string Reply = "\xFA";
  // Every seventh entry is an escaped pair: 0x05 complemented is 0xFA, a start byte inside the
  // body. The 50 entries stand for 50 body bytes.
  for (int At = 0; At < 50; At++)
    Reply += (At % 7) ? std::string(1, (char)At) : std::string("\xFE\x05");
  Reply += "\xFB";
  // 0xC5 has bit 0x80, which lowers the frame limit to 16, well under the 50 bytes of Reply, and
  // bit 0x40, which lets the clock jump past the idle limit. Behind Reply come a start byte in
  // plain text and another inside a frame already begun.
  Line("console-frames", 0xC5,
       "\nException 3 occurred\n\r> " + Reply + "odd \xFA byte\n\xFA\x01\xFA\x02\xFB\x1b[31m");
  // Covers the three line shapes an address is read from: the register dump, the stack frame and
  // imageat's answer. The numbers agree with each other: 0xfffbfd40 + 0x101b1 is 0xfffcfef1, and
  // 0xfffbfd40 + 0x417 is 0xfffc0157.
  Line("back-trace", 0x03,
       "CS  =     0x0010 EIP = 0xfffcfef1  EC = 0x00000000\n0x0083e888: 0xfffcfef1 PeiCore "
       "0xfffbfd40+0x101b1+0x324\n0x0083fff8: 0xfffff0bc\n"
       "\r> imageat(fffc0157)\nPeiCore 0xfffbfd40+0x417+0x324\nUnknown 0x00100000+0x10\n");

  // The remote protocol's input: a settings byte, then chunks of a length byte and
  // that many bytes, each followed by silence; requests as a host frames them.
  auto Frame = [](uint8_t Command, uint8_t Sequence, const peihost::Bytes &Data) {
    REMOTE_PACKET_HEADER Header = {};
    Header.IpSource = 0x0202000A;
    Header.CommandCode = Command;
    Header.SequenceNumber = Sequence;
    // Counts the command header and the data but not the network header in front of them: four
    // bytes of data give 12.
    Header.PacketLength = (uint16_t)(REMOTE_COMMAND_HEADER_BYTES + Data.size());
    peihost::Bytes Body(sizeof(Header));
    std::memcpy(Body.data(), &Header, sizeof(Header));
    Body.insert(Body.end(), Data.begin(), Data.end());
    // The start and end bytes are added outside the loop because they must go out raw. Inside the
    // body the same values are escaped, so 0xFA becomes 0xFE 0x05.
    peihost::Bytes Line = {FRAME_START};
    for (uint8_t Byte : Body) {
      if (FrameByteNeedsEscape(Byte)) {
        Line.push_back(FRAME_ESCAPE);
        Byte = (uint8_t)~Byte;
      }
      Line.push_back(Byte);
    }
    Line.push_back(FRAME_END);
    return Line;
  };
  // Little-endian, lowest byte first: Le(0x1234, 2) gives 34 12. Bytes may be at most 8, the width
  // of Value.
  auto Le = [](uint64_t Value, int Bytes) {
    peihost::Bytes Out;
    for (int At = 0; At < Bytes; At++) Out.push_back((uint8_t)(Value >> (8 * At)));
    return Out;
  };
  auto Cat = [](std::initializer_list<peihost::Bytes> Parts) {
    peihost::Bytes Out;
    for (const peihost::Bytes &Part : Parts) Out.insert(Out.end(), Part.begin(), Part.end());
    return Out;
  };
  auto Text = [](const std::string &Keyword, const peihost::Bytes &Arguments) {
    peihost::Bytes Block(Keyword.begin(), Keyword.end());
    Block.insert(Block.end(), Arguments.begin(), Arguments.end());
    // Pads with zeros to the fixed request size, but would also cut a longer block, so keyword and
    // arguments together have to fit.
    Block.resize(REMOTE_TEXT_REQUEST_BYTES, 0);
    return Block;
  };
  auto Remote = [&](const std::string &Name, uint8_t Settings,
                    std::initializer_list<peihost::Bytes> Chunks) {
    peihost::Bytes Seed = {Settings};
    // Three chunks carry their length (up to 255); a fourth is what is left.
    size_t Index = 0;
    // An empty chunk among the first three still writes its zero length byte, which is how a seed
    // reaches the unprefixed fourth place. A fifth chunk would simply run on from the fourth, as
    // the target splits its input into four at most.
    for (const peihost::Bytes &Chunk : Chunks) {
      if (Index++ < 3) {
        // Size is measured after escaping. Stopping here keeps a larger chunk from having its
        // length cut to one byte, which would shift every chunk behind it.
        if (Chunk.size() > 255) {
          std::fprintf(stderr, "remote seed %s: chunk over 255 bytes\n", Name.c_str());
          std::exit(1);
        }
        Seed.push_back((uint8_t)Chunk.size());
      }
      Seed.insert(Seed.end(), Chunk.begin(), Chunk.end());
    }
    Write(Root + "/remote/" + Name, Seed);
  };
  // Setting 0x01 grants debug access. The memory write carries a start byte, a line feed, an
  // escape and an end byte as its data, so the escaping is used in both the request and what the
  // agent stores.
  Remote(
      "session", 0x01,
      {Cat({Frame(REMOTE_CONNECT, 1, Cat({{0xA0, 0xB4, 0xA0, 0xB5}, {'h', 0}})),
            Frame(REMOTE_GET_TARGET_INFO, 2, {}), Frame(REMOTE_GET_NAME, 3, {})}),
       Cat({Frame(REMOTE_READ_REGISTERS, 4, Cat({Le(0, 4), Le(1, 4)})),
            Frame(REMOTE_CONTINUE, 5, Le(0, 4))}),
       Cat({Frame(REMOTE_READ_MEMORY, 6, Cat({Le(0x1000, 8), Le(16, 4)})),
            Frame(REMOTE_WRITE_MEMORY, 7, Cat({Le(0x1000, 8), Le(4, 4), {0xFA, 0x0A, 0xFE, 0xFB}})),
            Frame(REMOTE_SET_BREAKPOINT, 8, Le(0x2000, 8))})});
  // 0x04 installs the SMC and leaves debug access off. The 40 bytes of 0x11 contain no start byte,
  // so they are taken as keys. 0x4C4F4E47 spells LONG, the key the target gives a 100-byte value,
  // more than the 90-byte text reply can hold.
  Remote("locked-cut", 0x04,
         {Cat({Frame(REMOTE_WRITE_PORT, 1, Cat({Le(0, 2), Le(0x80, 2), Le(1, 2), {0x55}}))}),
          peihost::Bytes(40, 0x11),
          {},
          Cat({Frame(REMOTE_TEXT_REQUEST, 2, Text("smckeyread!", Le(0x4C4F4E47, 4))),
               Frame(REMOTE_TEXT_REQUEST, 3, Text("smckeyinfo!", Le(0x5354444B, 4)))})});
  // 0x03 is debug access together with an X64 record, so the register requests run against the
  // wider context.
  Remote("x64", 0x03,
         {Frame(REMOTE_READ_REGISTERS, 1, Cat({Le(0, 4), Le(4, 4)})),
          Frame(REMOTE_TEXT_REQUEST, 3, Text("stubinfo!X64", {})),
          {},
          Frame(REMOTE_WRITE_REGISTERS, 2, Cat({Le(0, 4), Le(4, 4), peihost::Bytes(168, 0x42)}))});
  // 0x09 is debug access plus the upper CMOS bank.
  Remote("text", 0x09,
         {Frame(REMOTE_TEXT_REQUEST, 1, Text("watchpoint!", Cat({{0x13}, Le(0x3000, 4)}))),
          Frame(REMOTE_TEXT_REQUEST, 2, Text("cpuid!", Le(1, 4))),
          Frame(REMOTE_TEXT_REQUEST, 3, Text("reset!o", {}))});
  // The last chunk takes any length: a read at the limit and a long write.
  peihost::Bytes Long(700, 0xFB);
  // Each 0xFB in Long has to be escaped, so 700 data bytes take 1400 on the line, far too many for
  // a length byte. Two empty chunks move the write to the last place.
  Remote("long", 0x01,
         {Frame(REMOTE_READ_MEMORY_EX, 1, Cat({Le(0x100, 8), Le(1024, 4), Le(0, 2)})),
          {},
          {},
          Frame(REMOTE_WRITE_MEMORY, 2, Cat({Le(0x100, 8), Le(Long.size(), 4), Long}))});

  // Images for the inspector, which places them to end at 4 GiB: a boot volume with
  // a PEI core and a PEIM, and a second volume below it with the mixed files.
  peihost::Volume BootWithCore;
  BootWithCore.Size = 0x400;
  peihost::FfsFile Core;
  Core.Name = Name(8);
  Core.Type = EFI_FV_FILETYPE_PEI_CORE;
  Core.Sections = {TeWithCode()};
  BootWithCore.Files = {Core, Peim(9, "gInstalledPpi1 AND NOT gAbsentPpi", Names)};
  // The base is 4 GiB less the volume's size: 0xFFFFFC00 + 0x400 is exactly 2^32. A change of Size
  // needs a new base here and for the volume below.
  peihost::Bytes BootImage = peihost::VolumeBuild(BootWithCore, 0xFFFFFC00).Data;
  Write(Root + "/inspect/boot-core", BootImage);
  peihost::Volume Second = Mixed;
  Second.Size = 0x400;
  // Built to end where the boot volume begins, 0xFFFFF800 + 0x400 = 0xFFFFFC00. The lower volume
  // must therefore come first in the image, with the boot volume appended.
  peihost::Bytes TwoVolumes = peihost::VolumeBuild(Second, 0xFFFFF800).Data;
  TwoVolumes.insert(TwoVolumes.end(), BootImage.begin(), BootImage.end());
  Write(Root + "/inspect/two-volumes", TwoVolumes);
  return 0;
}
