// The text requests that change the machine, both refused ("NO!") without debug
// access: data watchpoints in the hardware slots, and a reset that may leave a
// host command in CMOS for the next start-up.
#include "agent/core/Breakpoints.h"
#include "agent/core/DebugAgent.h"
#include "platform/chipset/ChipsetPower.h"
#include "platform/chipset/Cmos.h"
#include "remote/TextRequest.h"

namespace {

constexpr UINT32 WATCH_CONTROL_OFFSET = 11;
constexpr UINT32 WATCH_ADDRESS_OFFSET = 12;
constexpr UINT8 WATCH_REMOVE = 0x80;
constexpr UINT32 DR7_FIELD_MAX = 3;  // DR7 gives the R/W and LEN codes two bits each

constexpr UINT32 RESET_COMMAND_OFFSET = 6;
constexpr UINT8 RESET_HOST_REQUEST = 'h';
constexpr UINT8 RESET_TYPE_HOST = 0x0E;

BOOLEAN IsHostCommand(UINT8 Command) {
  return Command == HOST_COMMAND_PHASE || Command == HOST_COMMAND_O ||
         Command == HOST_COMMAND_BREAK || Command == HOST_COMMAND_R;
}

}  // namespace

// Control byte: bit 7 remove, bits 4..6 the DR7 type, bits 0..3 its length code.
// A type or length with no DR7 encoding is refused.
VOID TextWatchpoint(TEXT_REQUEST *Text) {
  TextAnswer(Text, FALSE);
  UINT8 Control = Text->Request[WATCH_CONTROL_OFFSET];
  UINT32 Address = TextGetU32(Text, WATCH_ADDRESS_OFFSET);
  UINT32 Type = (Control >> 4) & 7;
  UINT32 Length = Control & 0x0F;
  if (!DebugAccessIsAllowed(Text->Context) || Type > DR7_FIELD_MAX || Length > DR7_FIELD_MAX) {
    return;
  }
  BREAKPOINT_SLOT *Table = Text->Context->Breakpoints;
  UINT8 Slot;
  if ((Control & WATCH_REMOVE) == 0) {
    if (BreakpointFindFree(Table, &Slot)) {
      if (BreakpointSet(Table, Slot, Address, Type, Length)) {
        BreakpointEnable(Table, Slot);
      }
      TextAnswer(Text, TRUE);
    }
  } else if (BreakpointFind(Table, Address, Type, Length, &Slot)) {
    BreakpointClear(Table, Slot);
    TextAnswer(Text, TRUE);
  }
}

// 'd', 'o', 'p' or 'r' waits in CMOS for the next start-up, which takes it as the
// host's command, then the console's reset; 'h' asks for the other reset type.
// (q35 has no upper CMOS bank, so there the command does not survive.)
VOID TextReset(TEXT_REQUEST *Text) {
  UINT8 Command = Text->Request[RESET_COMMAND_OFFSET];
  BOOLEAN Allowed = DebugAccessIsAllowed(Text->Context);
  if (Allowed && IsHostCommand(Command)) {
    CmosWrite(CMOS_HOST_COMMAND, Command);
    Text->ResetType = RESET_TYPE_CONSOLE;
    TextAnswer(Text, TRUE);
  } else if (Allowed && Command == RESET_HOST_REQUEST) {
    Text->ResetType = RESET_TYPE_HOST;
    TextAnswer(Text, TRUE);
  } else {
    TextAnswer(Text, FALSE);
  }
}
