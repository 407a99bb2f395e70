// GUIDs as text, in the standard 8-4-4-4-12 registry form with upper-case digits.
#pragma once

#include <string>
#include <string_view>

#include "EfiTypes.h"

namespace peihost {

std::string GuidFormat(const EFI_GUID &Guid);
// False unless Text is exactly one GUID in 8-4-4-4-12 form (either case).
bool GuidParse(std::string_view Text, EFI_GUID *Guid);
bool GuidEqual(const EFI_GUID &First, const EFI_GUID &Second);

}  // namespace peihost
