// The terminal probe: ESC [ c out, ESC [ ? p;...;p c back, every parameter one
// character. A parameter L marks a boot-log reader, any other a person's terminal.
#include "agent/transport/SerialTransport.h"

namespace {

constexpr CHAR8 IdentifyQuery[] = "\x1B[c";
constexpr UINT8 ReplyPrefix[] = {0x1B, '[', '?'};
constexpr UINT8 PARSER_PREFIX = 1;
constexpr UINT8 PARSER_PARAMETER = 2;
constexpr UINT8 PARSER_AFTER_PARAMETER = 3;

}  // namespace

extern "C" {

VOID SerialTerminalParse(SERIAL_TERMINAL_PARSER *Parser, UINT8 Byte) {
  switch (Parser->State) {
    case PARSER_PREFIX:
      if (Parser->PrefixIndex < sizeof(ReplyPrefix) && Byte == ReplyPrefix[Parser->PrefixIndex]) {
        if (++Parser->PrefixIndex == sizeof(ReplyPrefix)) {
          Parser->State = PARSER_PARAMETER;
        }
        return;
      }
      break;
    case PARSER_PARAMETER:
      if (Byte != ';' && Byte != 'c') {
        Parser->Flags |= Byte == 'L' ? TERMINAL_MARKERS : TERMINAL_PRESENT;
        Parser->State = PARSER_AFTER_PARAMETER;
        return;
      }
      break;
    case PARSER_AFTER_PARAMETER:
      if (Byte == 'c') {
        Parser->Done = 1;
        Parser->Valid = 1;
        return;
      }
      if (Byte == ';') {
        Parser->State = PARSER_PARAMETER;
        return;
      }
      break;
    default:
      break;
  }
  Parser->Done = 1;
}

BOOLEAN SerialProbeTerminal(UINT8 *Present, UINT8 *Flags) {
  SERIAL_TERMINAL_PARSER Parser = {};
  Parser.State = PARSER_PREFIX;
  if (SerialPortPresent()) {
    SerialPortResetTransmit();
    SerialPortFlushReceive();
    // The answer is taken from the first byte after the query: anything older
    // (noise at power-on, keys, answers to earlier queries that came late) would
    // end the parse at once, and a probe that dropped only the FIFO's worth of it
    // would fail until the whole backlog had gone, sixteen bytes a probe.
    SerialPortDrainReceive();
    SerialPortWriteString(IdentifyQuery);
    while (Parser.Done == 0) {
      UINT8 Byte;
      if (!SerialPortReadByteTimeout(&Byte, SERIAL_TERMINAL_BYTE_DELAY,
                                     SERIAL_TERMINAL_BYTE_TRIES)) {
        Parser.Done = 1;
      } else {
        SerialTerminalParse(&Parser, Byte);
      }
    }
  }
  if (Parser.Valid != 0) {
    *Flags = Parser.Flags;
    *Present = (UINT8)(Parser.Flags & TERMINAL_PRESENT);
  } else {
    *Flags = 0;
    *Present = 0;
  }
  return TRUE;
}

}  // extern "C"
