#include "tools/image/volume/HostVolume.h"

#include <cstdlib>
#include <cstring>

#include "tools/base/ToolError.h"
#include "tools/image/volume/HostImage.h"

namespace peihost {

namespace {

uint32_t LargestAlignment(const Volume &Plan) {
  uint32_t Largest = 16;
  for (const FfsFile &File : Plan.Files)
    while (File.Alignment > Largest) Largest <<= 1;
  return Largest;
}

}  // namespace

HostVolume::HostVolume(const Volume &Plan) {
  uint32_t Alignment = LargestAlignment(Plan);
  // A first build at address 0 gives the length; any address aligned as strongly
  // gives the same layout.
  size_t Length = VolumeBuild(Plan, 0).Data.size();
  Storage_ = static_cast<uint8_t *>(std::aligned_alloc(Alignment, BytesAlignUp(Length, Alignment)));
  if (!Storage_)
    throw ToolError("no host memory for a volume of " + std::to_string(Length) + " bytes");
  BuiltVolume Built = VolumeBuild(Plan, HostAddress(Storage_));
  if (Built.Data.size() != Length) {
    std::free(Storage_);
    throw ToolError("the volume's layout depends on its host address");
  }
  std::memcpy(Storage_, Built.Data.data(), Length);
  Size_ = Length;
  FileOffsets_ = std::move(Built.FileOffsets);
}

HostVolume::~HostVolume() { std::free(Storage_); }

HostVolume::HostVolume(HostVolume &&Other) noexcept
    : Storage_(Other.Storage_), Size_(Other.Size_), FileOffsets_(std::move(Other.FileOffsets_)) {
  Other.Storage_ = nullptr;
  Other.Size_ = 0;
}

HostVolume &HostVolume::operator=(HostVolume &&Other) noexcept {
  if (this != &Other) {
    std::free(Storage_);
    Storage_ = Other.Storage_;
    Size_ = Other.Size_;
    FileOffsets_ = std::move(Other.FileOffsets_);
    Other.Storage_ = nullptr;
    Other.Size_ = 0;
  }
  return *this;
}

EFI_FIRMWARE_VOLUME_HEADER *HostVolume::Header() const {
  return reinterpret_cast<EFI_FIRMWARE_VOLUME_HEADER *>(Storage_);
}

EFI_FFS_FILE_HEADER *HostVolume::File(size_t Index) const {
  return reinterpret_cast<EFI_FFS_FILE_HEADER *>(Storage_ + FileOffsets_.at(Index));
}

}  // namespace peihost
