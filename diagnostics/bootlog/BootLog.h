// Boot-log markers: short lines a log reader on the host parses, written in place
// of some human-readable messages while the agent is in marker mode. Each marker
// but the prompt stands on a line of its own (a line feed before and after it).
#pragma once

#include "EfiTypes.h"

constexpr UINT8 BOOT_LOG_PROMPT = 0x07;

extern "C" {
VOID BootLogException(UINT8 ExceptionNumber);              // !exNN
VOID BootLogPrompt(VOID);                                  // the single byte 0x07
VOID BootLogIoValue(UINT32 Value);                         // !0xNNNNNNNN
VOID BootLogIoValueText(UINT32 Value, const CHAR8 *Text);  // |0xNNNNNNNN text|
VOID BootLogSerialNumber(VOID);                            // !sn and seventeen X
VOID BootLogState(VOID);                                   // !st: 30 waking from sleep, else 00
// !ts with century, year, month, day, hour, minute, second; nothing at all when
// the clock reads implausibly.
VOID BootLogTimeStamp(VOID);
}
