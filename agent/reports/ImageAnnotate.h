// Naming the firmware image that holds an address: the memory below the address
// is searched for a TE or PE header, and the module line gives the name from the
// image's CodeView record, its base and the offset. A TE image's base lies below
// its header (by the stripped size less the TE header), so the header found
// below the address, not a comparison with bases, decides which image holds it.
#pragma once

#include "EfiTypes.h"

constexpr UINT32 ANNOTATE_SEARCH_BYTES = 0x100000;

extern "C" {
// Prints the module line of every image met below Address until one with a
// CodeView record; an empty line when there is none.
VOID AnnotateAddress(UINT32 Address);
// TRUE when the image has a CodeView record; the module line is printed either way.
BOOLEAN DescribeTeImage(UINT32 Header, UINT32 Address);
BOOLEAN DescribePeImage(UINT32 PeHeader, UINT32 Address);
// CodeView is 0 when the image has no record.
VOID PrintModuleLine(UINT32 CodeView, UINT32 ImageBase, UINT32 Address, UINT32 Adjust);
}
