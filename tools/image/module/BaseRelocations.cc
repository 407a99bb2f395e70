#include <algorithm>

#include "PeImage.h"
#include "tools/image/module/TeImage.h"

namespace peihost {

Bytes BaseRelocationsEncode(std::vector<uint32_t> Rvas) {
  std::sort(Rvas.begin(), Rvas.end());
  Bytes Out;
  for (size_t First = 0; First < Rvas.size();) {
    uint32_t Page = Rvas[First] & ~0xFFFu;
    size_t Last = First;
    while (Last < Rvas.size() && (Rvas[Last] & ~0xFFFu) == Page) Last++;
    size_t Entries = Last - First;
    size_t Padded = Entries + (Entries & 1);
    size_t Block = Out.size();
    Out.resize(Block + sizeof(EFI_IMAGE_BASE_RELOCATION) + 2 * Padded, 0);
    BytesPut32(&Out[Block], Page);
    BytesPut32(&Out[Block + 4], (uint32_t)(8 + 2 * Padded));
    for (size_t I = 0; I < Entries; I++)
      BytesPut16(&Out[Block + 8 + 2 * I],
                 (uint16_t)((EFI_IMAGE_REL_BASED_HIGHLOW << 12) | (Rvas[First + I] & 0xFFF)));
    First = Last;
  }
  return Out;
}

}  // namespace peihost
