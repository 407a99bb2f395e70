// Walks a volume's files as the core does (state by the highest set bit under the
// volume's polarity, the next file at the size rounded up to 8), but reports what
// the core would silently stop at, and never reads past the volume or the input.
#include "FirmwareVolume.h"
#include "tools/lib/GuidText.h"
#include "tools/lib/InspectParts.h"

namespace peihost {

namespace {

constexpr uint64_t FileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);

const char *FileTypeName(uint8_t Type) {
  switch (Type) {
    case EFI_FV_FILETYPE_RAW:
      return "raw";
    case EFI_FV_FILETYPE_FREEFORM:
      return "freeform";
    case EFI_FV_FILETYPE_SECURITY_CORE:
      return "security-core";
    case EFI_FV_FILETYPE_PEI_CORE:
      return "pei-core";
    case EFI_FV_FILETYPE_DXE_CORE:
      return "dxe-core";
    case EFI_FV_FILETYPE_PEIM:
      return "peim";
    case EFI_FV_FILETYPE_DRIVER:
      return "driver";
    case EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER:
      return "combined";
    case EFI_FV_FILETYPE_APPLICATION:
      return "application";
    case EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE:
      return "volume-image";
    case EFI_FV_FILETYPE_FFS_PAD:
      return "pad";
    default:
      return "unknown";
  }
}

// Expects a single bit as HighestBit returns it, with the polarity already undone; 0x40 and 0x80
// have no case and give "reserved".
const char *StateName(uint8_t Highest) {
  switch (Highest) {
    case EFI_FILE_HEADER_CONSTRUCTION:
      return "header-construction";
    case EFI_FILE_HEADER_VALID:
      return "header-valid";
    case EFI_FILE_DATA_VALID:
      return "data-valid";
    case EFI_FILE_MARKED_FOR_UPDATE:
      return "marked-for-update";
    case EFI_FILE_DELETED:
      return "deleted";
    case EFI_FILE_HEADER_INVALID:
      return "header-invalid";
    case 0:
      return "none";
    default:
      return "reserved";
  }
}

// State bits are added one after another as a file is written and retired, so the highest one
// tells its present state: 0x07 gives 0x04, data-valid. Zero gives zero.
uint8_t HighestBit(uint8_t Bits) {
  for (uint8_t Bit = 0x80; Bit; Bit >>= 1)
    if (Bits & Bit) return Bit;
  return 0;
}

bool AllBytes(const InspectView &View, uint64_t From, uint8_t Value) {
  for (uint64_t I = From; I < View.Size; I++)
    if (View.U8(I) != Value) return false;
  return true;
}

// Adds the header's bytes modulo 256, leaving out State, which changes after the checksum is made,
// and the second IntegrityCheck byte, which belongs to the file's contents. An intact header gives
// 0.
bool HeaderSumsToZero(const InspectView &File) {
  unsigned Sum = 0;
  for (uint64_t I = 0; I < FileHeaderSize; I++)
    if (I != offsetof(EFI_FFS_FILE_HEADER, State) &&
        I != offsetof(EFI_FFS_FILE_HEADER, IntegrityCheck) + 1)
      Sum += File.U8(I);
  return (Sum & 0xFF) == 0;
}

// Goes from file to file, starting at First, an offset into Fv. The order of the checks matters: a
// body reaches InspectSections only after its state is known and its size is found to cover the
// header and fit the volume.
void WalkFiles(const InspectView &Fv, uint64_t First, bool Polarity, InspectOut &Out) {
  const uint8_t Erased = Polarity ? 0xFF : 0x00;
  uint64_t At = First;
  while (Fv.Has(At, FileHeaderSize)) {
    // The rest must be erased to its last byte to count as free space. An erased header with other
    // bytes after it falls through to the state check, which finds no bit set and reports it.
    if (AllBytes(Fv, At, Erased)) {
      Out.Line(1, "free space at " + InspectHex(Fv.Address + At, 8) + ": " +
                      InspectHex(Fv.Size - At) + " bytes");
      return;
    }
    InspectView Header = Fv.Sub(At, FileHeaderSize);
    EFI_GUID Name;
    std::memcpy(&Name, Header.Data, sizeof Name);
    uint8_t Type = Header.U8(offsetof(EFI_FFS_FILE_HEADER, Type));
    uint8_t Stored = Header.U8(offsetof(EFI_FFS_FILE_HEADER, State));
    // Under polarity 1 erased bits read as 1 and are cleared to mark progress, so the byte is
    // inverted first: stored 0xF8 becomes 0x07, whose highest bit is 0x04, data-valid.
    uint8_t State = HighestBit(Polarity ? (uint8_t)~Stored : Stored);
    uint32_t Size = FfsSize24(Header.Data + offsetof(EFI_FFS_FILE_HEADER, Size));
    Out.Line(1, "file " + Out.Names.Describe(Name));
    Out.Line(2, "at " + InspectHex(Fv.Address + At, 8) + ", type " + InspectHex(Type, 2) + " " +
                    FileTypeName(Type) + ", state " + StateName(State) + " (stored " +
                    InspectHex(Stored, 2) + "), size " + InspectHex(Size));
    if (State == EFI_FILE_HEADER_INVALID) {
      At += FileHeaderSize;  // the core skips just the header
      continue;
    }
    if (State != EFI_FILE_DATA_VALID && State != EFI_FILE_MARKED_FOR_UPDATE &&
        State != EFI_FILE_DELETED) {
      Out.Problem(2, "not a complete file: the core's search ends here");
      return;
    }
    // A failed checksum is reported without ending this walk, which goes on with the stored size;
    // the two checks below keep that size in bounds.
    if (State != EFI_FILE_DELETED && !HeaderSumsToZero(Header))
      Out.Problem(2, "header checksum fails: the core's search ends here");
    if (Size < FileHeaderSize) {
      Out.Problem(2, "size below the 24-byte header; the walk stops");
      return;
    }
    if (!Fv.Has(At, Size)) {
      Out.Problem(2, "reaches past the end of the volume; the walk stops");
      return;
    }
    if (State != EFI_FILE_DELETED && Type != EFI_FV_FILETYPE_RAW && Type != EFI_FV_FILETYPE_FFS_PAD)
      InspectSections(Fv.Sub(At + FileHeaderSize, Size - FileHeaderSize), Out);
    // Size is at least 24 by now, so At moves forward.
    At += BytesAlignUp(Size, 8);
  }
  if (At < Fv.Size)
    Out.Line(1, "end of volume at " + InspectHex(Fv.Address + At, 8) + " (" +
                    InspectHex(Fv.Size - At) + " bytes too short for a file)");
}

}  // namespace

// Returns how many bytes of View the volume takes up, or 0 when its header is cut short or its
// length cannot be a volume's. A bad header length or checksum still gives the length, so the
// volume's end stays known.
uint64_t InspectVolume(const InspectView &View, InspectOut &Out) {
  Out.Line(0, "volume at " + InspectHex(View.Address, 8));
  if (!View.Has(0, sizeof(EFI_FIRMWARE_VOLUME_HEADER))) {
    Out.Problem(1, "header cut short by the end of the input");
    return 0;
  }
  uint64_t Length = View.U64(offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  uint32_t Attributes = View.U32(offsetof(EFI_FIRMWARE_VOLUME_HEADER, Attributes));
  uint16_t HeaderLength = View.U16(offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
  bool Polarity = (Attributes & EFI_FVB_ERASE_POLARITY) != 0;
  EFI_GUID FileSystem;
  std::memcpy(&FileSystem, View.Data + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FileSystemGuid), 16);
  Out.Line(1, "length " + InspectHex(Length) + ", attributes " + InspectHex(Attributes, 8) +
                  " (erase polarity " + (Polarity ? "1" : "0") + "), header length " +
                  InspectHex(HeaderLength));
  Out.Line(1, "file system " + Out.Names.Describe(FileSystem));
  if (Length == ~0ull || Length < sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
    Out.Problem(1, "length " + InspectHex(Length) + " is not a volume's");
    return 0;
  }
  if (!View.Has(0, Length)) {
    Out.Problem(1, "length reaches past the end of the input (" + InspectHex(View.Size) +
                       " bytes left); only those are read");
    // Cutting Length here keeps both Fv and the returned value inside the input.
    Length = View.Size;
  }
  InspectView Fv = View.Sub(0, Length);
  // The files are taken to start right after the header, so its length must cover the fixed part
  // and stay within the Length cut above.
  if (HeaderLength < sizeof(EFI_FIRMWARE_VOLUME_HEADER) || HeaderLength > Length) {
    Out.Problem(1, "header length " + InspectHex(HeaderLength) + " does not fit the volume");
    return Length;
  }
  uint16_t Sum = 0;
  // Adds the header as 16-bit words modulo 65536; an intact one gives 0. The bound leaves out an
  // odd last byte, and an odd length is reported whatever the sum.
  for (uint64_t I = 0; I + 1 < HeaderLength; I += 2) Sum = (uint16_t)(Sum + Fv.U16(I));
  if (Sum != 0 || HeaderLength % 2) Out.Problem(1, "header checksum fails");
  WalkFiles(Fv, HeaderLength, Polarity, Out);
  return Length;
}

}  // namespace peihost
