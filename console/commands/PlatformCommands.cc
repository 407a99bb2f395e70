// reset, shutdown, and the commands that print what the platform is: bootlog,
// rominfo, serialnumber and timestamp. In marker mode the serial number and the
// clock are printed as boot-log markers.
#include "agent/core/DebugAgent.h"
#include "console/commands/ConsoleCommands.h"
#include "console/commands/ConsoleParse.h"
#include "console/output/ConsoleOutput.h"
#include "console/output/RomBanner.h"
#include "diagnostics/bootlog/BootLog.h"
#include "platform/chipset/ChipsetPower.h"
#include "platform/chipset/Cmos.h"

extern "C" {

BOOLEAN CommandReset(DEBUG_AGENT_CONTEXT *Context) {
  UINT8 Type = (UINT8)Context->Line.Arguments[0];
  if (Type == CONSOLE_RESET_REMEMBER) {
    // The letter r stays in CMOS for the next start-up, then a warm reset.
    CmosWrite(CMOS_HOST_COMMAND, Type);
    Type = (UINT8)CONSOLE_RESET_WARM;
  }
  ResetSystemCf9(Type);
  return TRUE;
}

BOOLEAN CommandShutdown(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.ArgumentCount != 0) {
    return FALSE;
  }
  PowerOffSystem();
  return TRUE;
}

BOOLEAN CommandBootlog(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.ArgumentCount != 0) {
    return FALSE;
  }
  ConsoleReplayLog(Context);
  return TRUE;
}

BOOLEAN CommandRominfo(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.ArgumentCount != 0) {
    return FALSE;
  }
  ConsolePrint("%s", RomVersionBanner);
  return TRUE;
}

// The serial number is not read: the line shows its place.
BOOLEAN CommandSerialnumber(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.ArgumentCount != 0) {
    return FALSE;
  }
  if (Context->MarkerMode != 0) {
    BootLogSerialNumber();
  } else {
    ConsolePrint("MLB SN: XXXXXXXXXXXXXXXXX\n");
  }
  return TRUE;
}

// A clock that reads implausibly leaves its fields 0.
BOOLEAN CommandTimestamp(DEBUG_AGENT_CONTEXT *Context) {
  if (Context->Line.ArgumentCount != 0) {
    return FALSE;
  }
  if (Context->MarkerMode != 0) {
    BootLogTimeStamp();
    return TRUE;
  }
  UINT8 Day = 0, Month = 0, Year = 0, Century = 0;
  UINT8 Second = 0, Minute = 0, Hour = 0;
  RtcReadDate(&Day, &Month, &Year, &Century);
  RtcReadTime(&Second, &Minute, &Hour);
  ConsolePrint("%02u%02u-%02u-%02u %02u:%02u:%02u\n", (UINT32)Century, (UINT32)Year, (UINT32)Month,
               (UINT32)Day, (UINT32)Hour, (UINT32)Minute, (UINT32)Second);
  return TRUE;
}

}  // extern "C"
