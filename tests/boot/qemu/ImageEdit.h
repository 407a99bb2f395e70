// The built image as bytes for tests that change it or look into it: a copy
// without one layout file, a file found by the core's own walk, a TE entry point.
#pragma once

#include <cstdint>
#include <string>

#include "FirmwareVolume.h"
#include "tools/base/Bytes.h"

using peihost::Bytes;

// The image the build left.
Bytes BuiltImage();
// The real image's layout without one file: the modules as the build left them.
Bytes ImageWithout(const std::string &FileName);
// The byte of Image at a flash address.
uint8_t *At(Bytes &Image, uint32_t Address);
// The file named Name in the volume at VolumeBase, found by the core's own walk.
EFI_FFS_FILE_HEADER *FileIn(Bytes &Image, uint32_t VolumeBase, const EFI_GUID &Name);
// Where the first TE section of File puts its entry, as an address in the flash.
uint32_t TeEntryAddress(Bytes &Image, EFI_FFS_FILE_HEADER *File);
