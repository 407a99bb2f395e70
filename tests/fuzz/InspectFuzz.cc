// The input is a flash image for `peihost fv info`: ending at 4 GiB, as an image
// does by default, or (odd sizes) at a low base, so that both the boot-volume and
// the plain paths are taken. The inspector must answer for every input, in whole
// lines, without reading outside it (AddressSanitizer watches that).
#include <cstdint>
#include <string>

#include "tests/fuzz/FuzzHost.h"
#include "tools/image/inspect/Inspect.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  std::optional<uint64_t> Base;
  if (Size % 2 != 0) {
    Base = 0x00100000;
  }
  const std::string Info = peihost::InspectImage(Data, Size, peihost::GuidNames(), Base);
  fuzz::Check(!Info.empty() && Info.back() == '\n', "the report is whole lines");
  return 0;
}
