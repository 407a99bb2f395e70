#include <cstring>

#include "FirmwareVolume.h"
#include "tools/image/inspect/Inspect.h"
#include "tools/image/inspect/InspectParts.h"
#include "tools/image/module/TopModule.h"

namespace peihost {

// Volumes are found by their signature on 8-byte boundaries; a volume's inside is
// not searched again. Headers are read as the firmware reads them, so the bytes
// are first put where those records may lie (on an 8-byte boundary).
InspectReport InspectImageReport(const uint8_t *Data, size_t Size, const GuidNames &Names,
                                 std::optional<uint64_t> Base) {
  std::vector<uint64_t> Aligned;
  if ((uintptr_t)Data % 8 != 0) {
    Aligned.resize(Size / 8 + 1);
    std::memcpy(Aligned.data(), Data, Size);
    Data = reinterpret_cast<const uint8_t *>(Aligned.data());
  }
  InspectView Image{Data, Size, Base ? *Base : FlashTop - Size};
  InspectOut Out{{}, Names};
  const bool EndsAt4GiB = Image.Address + Size == FlashTop;
  Out.Line(0, "image: " + HexText(Size) + " bytes at " + HexText(Image.Address, 8) +
                  (EndsAt4GiB ? " to 4 GiB" : ""));
  int Volumes = 0;
  bool BootVolume = false;
  const uint64_t SignatureAt = offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature);
  for (uint64_t At = 0; Image.Has(At, SignatureAt + 4);) {
    if (Image.U32(At + SignatureAt) != EFI_FVH_SIGNATURE) {
      At += 8;
      continue;
    }
    Volumes++;
    InspectVolumeFound Volume = InspectVolume(Image.Sub(At, Image.Size - At), Out);
    BootVolume = BootVolume || Volume.Boot;
    At += Volume.Length ? BytesAlignUp(Volume.Length, 8) : 8;
  }
  if (!Volumes)
    Out.Problem(0, "no firmware volume found");
  else if (EndsAt4GiB && !BootVolume)
    Out.Problem(0, "no volume ends at 4 GiB: the image has no boot volume for the reset vector");
  // The marker lies in the boot volume's top file: other bytes there are no marker.
  if (BootVolume && Size >= FlashTop - UnlockMarkerAddress) {
    uint64_t Marker = Image.U64(UnlockMarkerAddress - Image.Address);
    Out.Line(0, "debug-unlock marker at 0xFFFFFF80: " + HexText(Marker, 16));
  }
  InspectReport Report;
  Report.Size = Size;
  Report.Address = Image.Address;
  Report.Volumes = (size_t)Volumes;
  Report.Lines = std::move(Out.Lines);
  return Report;
}

std::string InspectImage(const uint8_t *Data, size_t Size, const GuidNames &Names,
                         std::optional<uint64_t> Base) {
  return InspectImageReport(Data, Size, Names, Base).Text();
}

}  // namespace peihost
