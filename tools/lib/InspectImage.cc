#include <cstdio>

#include "FirmwareVolume.h"
#include "tools/lib/Inspect.h"
#include "tools/lib/InspectParts.h"
#include "tools/lib/TopModule.h"

namespace peihost {

std::string InspectHex(uint64_t Value, int Digits) {
  char Text[24];
  std::snprintf(Text, sizeof Text, "0x%0*llX", Digits, (unsigned long long)Value);
  return Text;
}

// Volumes are found by their signature on 8-byte boundaries; a volume's inside is
// not searched again.
std::string InspectImage(const uint8_t *Data, size_t Size, const GuidNames &Names,
                         std::optional<uint64_t> Base) {
  InspectView Image{Data, Size, Base ? *Base : FlashTop - Size};
  InspectOut Out{"", Names};
  Out.Line(0, "image: " + InspectHex(Size) + " bytes at " + InspectHex(Image.Address, 8) +
                  (Image.Address + Size == FlashTop ? " to 4 GiB" : ""));
  int Volumes = 0;
  const uint64_t SignatureAt = offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature);
  for (uint64_t At = 0; Image.Has(At, SignatureAt + 4);) {
    if (Image.U32(At + SignatureAt) != EFI_FVH_SIGNATURE) {
      At += 8;
      continue;
    }
    Volumes++;
    uint64_t Length = InspectVolume(Image.Sub(At, Image.Size - At), Out);
    At += Length ? BytesAlignUp(Length, 8) : 8;
  }
  if (!Volumes) Out.Problem(0, "no firmware volume found");
  if (Image.Address + Size == FlashTop && Size >= FlashTop - UnlockMarkerAddress) {
    uint64_t Marker = Image.U64(UnlockMarkerAddress - Image.Address);
    Out.Line(0, "debug-unlock marker at 0xFFFFFF80: " + InspectHex(Marker, 16));
  }
  return Out.Text;
}

}  // namespace peihost
