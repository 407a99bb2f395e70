// A volume laid out byte by byte in a buffer of exactly its length, so that a read
// past its end is an AddressSanitizer report. It makes the states, sizes and damage
// that a volume builder never produces.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "FirmwareVolume.h"

namespace fwvoltest {

constexpr uint16_t HEADER_LENGTH = 0x48;  // header, one block-map entry, terminator

class VolumeBytes {
 public:
  explicit VolumeBytes(uint32_t Length, bool ErasePolarity = true)
      : Length_(Length), Polarity_(ErasePolarity), Storage_(new uint8_t[Length]) {
    std::memset(Storage_.get(), ErasePolarity ? 0xFF : 0x00, Length);
    std::memset(Storage_.get(), 0, Length < HEADER_LENGTH ? Length : HEADER_LENGTH);
    if (Length >= sizeof(EFI_FIRMWARE_VOLUME_HEADER)) {
      Fv()->FvLength = Length;
      Fv()->Signature = EFI_FVH_SIGNATURE;
      Fv()->Attributes = ErasePolarity ? EFI_FVB_ERASE_POLARITY : 0;
      Fv()->HeaderLength = HEADER_LENGTH;
    }
  }

  EFI_FIRMWARE_VOLUME_HEADER *Fv() {
    return reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Storage_.get());
  }
  uint8_t *At(uint32_t Offset) { return Storage_.get() + Offset; }
  uint32_t Length() const { return Length_; }

  // A file header at Offset with the state bits as they read (stored inverted under
  // the erase polarity) and a valid header checksum. Its data is left as it is.
  EFI_FFS_FILE_HEADER *File(uint32_t Offset, uint8_t Type, uint32_t Size, uint8_t StateBits = 0x07,
                            uint32_t Name = 0) {
    auto *Header = reinterpret_cast<EFI_FFS_FILE_HEADER *>(At(Offset));
    std::memset(Header, 0, sizeof(*Header));
    Header->Name.Data1 = Name != 0 ? Name : 0xF11E0000u + Offset;
    Header->Type = Type;
    Header->Size[0] = (uint8_t)Size;
    Header->Size[1] = (uint8_t)(Size >> 8);
    Header->Size[2] = (uint8_t)(Size >> 16);
    Header->IntegrityCheck.File = 0xAA;
    Header->State = Polarity_ ? (uint8_t)~StateBits : StateBits;
    SetChecksum(Header);
    return Header;
  }

  // A section header at Offset.
  uint8_t *Section(uint32_t Offset, uint8_t Type, uint32_t Size) {
    uint8_t *Bytes = At(Offset);
    Bytes[0] = (uint8_t)Size;
    Bytes[1] = (uint8_t)(Size >> 8);
    Bytes[2] = (uint8_t)(Size >> 16);
    Bytes[3] = Type;
    return Bytes + 4;
  }

  static void SetChecksum(EFI_FFS_FILE_HEADER *Header) {
    Header->IntegrityCheck.Header = 0;
    const auto *Bytes = reinterpret_cast<const uint8_t *>(Header);
    uint8_t Sum = 0;
    for (size_t Index = 0; Index < sizeof(*Header); Index++) {
      Sum = (uint8_t)(Sum + Bytes[Index]);
    }
    Sum = (uint8_t)(Sum - Header->State - Header->IntegrityCheck.File);
    Header->IntegrityCheck.Header = (uint8_t)-Sum;
  }

 private:
  uint32_t Length_;
  bool Polarity_;
  std::unique_ptr<uint8_t[]> Storage_;
};

}  // namespace fwvoltest
