#include "diagnostics/bootlog/BootLog.h"

#include "agent/transport/SerialTransport.h"
#include "console/output/ConsoleOutput.h"
#include "platform/chipset/ChipsetPower.h"
#include "platform/chipset/Cmos.h"

namespace {

constexpr UINT32 BOOT_LOG_STATE_WAKING = 3;

}  // namespace

extern "C" VOID BootLogException(UINT8 ExceptionNumber) {
  ConsolePrint("\n!ex%02x\n", (UINT32)ExceptionNumber);
}

// The prompt goes straight to the line, like the prompt it replaces.
extern "C" VOID BootLogPrompt(VOID) { SerialPortWriteByte(BOOT_LOG_PROMPT); }

extern "C" VOID BootLogIoValue(UINT32 Value) { ConsolePrint("\n!0x%08x\n", Value); }

extern "C" VOID BootLogIoValueText(UINT32 Value, const CHAR8 *Text) {
  ConsolePrint("\n|0x%08x %s|\n", Value, Text);
}

extern "C" VOID BootLogSerialNumber(VOID) { ConsolePrint("\n!snXXXXXXXXXXXXXXXXX\n"); }

extern "C" VOID BootLogState(VOID) {
  ConsolePrint("\n!st%x%x\n", IsResumingFromSleep() ? BOOT_LOG_STATE_WAKING : 0u, 0u);
}

extern "C" VOID BootLogTimeStamp(VOID) {
  UINT8 Day = 0, Month = 0, Year = 0, Century = 0;
  UINT8 Second = 0, Minute = 0, Hour = 0;
  if (!RtcReadDate(&Day, &Month, &Year, &Century) || !RtcReadTime(&Second, &Minute, &Hour)) {
    return;
  }
  ConsolePrint("\n!ts%02u%02u%02u%02u%02u%02u%02u\n", (UINT32)Century, (UINT32)Year, (UINT32)Month,
               (UINT32)Day, (UINT32)Hour, (UINT32)Minute, (UINT32)Second);
}
