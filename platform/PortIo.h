// Port I/O: one IN or OUT of the stated width. Port numbers are 16-bit.
#pragma once

#include "EfiTypes.h"

extern "C" {
UINT8 PortIn8(UINT16 Port);
UINT16 PortIn16(UINT16 Port);
UINT32 PortIn32(UINT16 Port);
VOID PortOut8(UINT16 Port, UINT8 Value);
VOID PortOut16(UINT16 Port, UINT16 Value);
VOID PortOut32(UINT16 Port, UINT32 Value);
}
