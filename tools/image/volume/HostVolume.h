// A volume built in place in host memory, where simulator tests hand it to the core.
// The storage is aligned to the largest alignment a file asks for, so the layout is
// the one the volume would have at any address so aligned.
#pragma once

#include <memory>

#include "tools/image/volume/Volume.h"

namespace peihost {

class HostVolume {
 public:
  explicit HostVolume(const Volume &Plan);
  ~HostVolume();
  HostVolume(HostVolume &&) noexcept;
  HostVolume &operator=(HostVolume &&) noexcept;

  EFI_FIRMWARE_VOLUME_HEADER *Header() const;
  uint8_t *Data() const { return Storage_; }
  size_t Size() const { return Size_; }
  // The Index-th file of the volume's description; pad files are not counted.
  EFI_FFS_FILE_HEADER *File(size_t Index) const;
  uint32_t FileOffset(size_t Index) const { return FileOffsets_.at(Index); }

 private:
  uint8_t *Storage_ = nullptr;
  size_t Size_ = 0;
  std::vector<uint32_t> FileOffsets_;
};

}  // namespace peihost
