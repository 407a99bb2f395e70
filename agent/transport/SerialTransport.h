// The debug agent's byte channel to the host on COM1: polled output and input on
// the 16550 driver, bringing the line up (through the SMC's routing or the
// configuration-port device's serial port), the terminal probe that decides
// whether anything listens, and the one-character host command of the start-up.
#pragma once

#include "EfiTypes.h"
#include "platform/chipset/ConfigPort.h"

// Terminal flags the probe returns.
constexpr UINT8 TERMINAL_PRESENT = 0x01;  // a parameter other than L was in the answer
constexpr UINT8 TERMINAL_MARKERS = 0x02;  // the answer carried L: a boot-log reader

// Probe modes for SerialDetect.
constexpr UINT8 SERIAL_PROBE_STORED = 0x01;  // consult the SMC key STDK first
constexpr UINT8 SERIAL_PROBE_ROUTED = 0x02;  // try the SMC-routed line
constexpr UINT8 SERIAL_PROBE_STARTUP = SERIAL_PROBE_STORED;
constexpr UINT8 SERIAL_PROBE_CONSOLE = SERIAL_PROBE_STORED | SERIAL_PROBE_ROUTED;

// Waits of SerialPortReadByteTimeout used by the callers (delay, tries).
constexpr UINT32 SERIAL_TERMINAL_BYTE_DELAY = 1000;  // 50 ms per byte of the answer
constexpr UINT32 SERIAL_TERMINAL_BYTE_TRIES = 50;
constexpr UINT32 SERIAL_HOST_COMMAND_DELAY = 1000;  // about 300 ms for the command
constexpr UINT32 SERIAL_HOST_COMMAND_TRIES = 300;
constexpr UINT32 SERIAL_PACKET_BYTE_DELAY = 100;  // about 1 s per packet byte
constexpr UINT32 SERIAL_PACKET_BYTE_TRIES = 10000;
// What is waiting on the line before the identify query is dropped until the line
// has been quiet for 10 ms, or until 16 KiB (about 1.4 s of a full line at
// 115,200 baud) have gone, so that a far end that never stops still lets the
// probe end.
constexpr UINT32 SERIAL_DRAIN_QUIET_DELAY = 100;
constexpr UINT32 SERIAL_DRAIN_QUIET_TRIES = 100;
constexpr UINT32 SERIAL_DRAIN_LIMIT = 0x4000;

// The reply parser of the terminal probe; zeroed before each probe.
struct SERIAL_TERMINAL_PARSER {
  UINT8 State;        // 1 prefix, 2 expecting a parameter, 3 a parameter read
  UINT8 PrefixIndex;  // prefix bytes matched so far
  UINT8 Flags;        // TERMINAL_* being collected
  UINT8 Done;         // parsing stopped, for any reason
  UINT8 Valid;        // a complete reply was read
};
static_assert(sizeof(SERIAL_TERMINAL_PARSER) == 5);

extern "C" {
VOID SerialPortInitialize(VOID);
// Returns once the byte is in the transmit holding register.
VOID SerialPortWriteByte(UINT8 Byte);
// Bytes sent up to the NUL; 0 for a null or empty text.
UINT32 SerialPortWriteString(const CHAR8 *Text);
// TRUE with Byte when one was waiting; FALSE leaves Byte untouched.
BOOLEAN SerialPortPollByte(UINT8 *Byte);
// A byte is waiting; it is left for the next read.
BOOLEAN SerialPortByteWaiting(VOID);
// Waits without limit.
BOOLEAN SerialPortReadByte(UINT8 *Byte);
// At most Tries polls, each empty one followed by DelayMicroseconds. Tries 0 is
// taken as 1.
BOOLEAN SerialPortReadByteTimeout(UINT8 *Byte, UINT32 DelayMicroseconds, UINT32 Tries);
// The same, and also FALSE once Tries x DelayMicroseconds have passed on the PM
// timer: a processor held up between the polls (QEMU's, on a loaded host) does
// not stretch the window, as it stretches the count of delays.
BOOLEAN SerialPortReadByteWindow(UINT8 *Byte, UINT32 DelayMicroseconds, UINT32 Tries);
VOID SerialPortFlushReceive(VOID);
// Reads and drops bytes until the line has been quiet for the drain's quiet
// time or SERIAL_DRAIN_LIMIT bytes have gone; the number dropped. The FIFO is
// not all that waits: behind a socket line (QEMU's) or a busy sender, more
// comes as soon as it has room.
UINT32 SerialPortDrainReceive(VOID);
VOID SerialPortResetTransmit(VOID);
// TRUE when the scratch register keeps the probe value.
BOOLEAN SerialPortPresent(VOID);

// Feeds one byte of a terminal's answer to Parser.
VOID SerialTerminalParse(SERIAL_TERMINAL_PARSER *Parser, UINT8 Byte);
// Asks the far end to identify itself; always TRUE. Present and Flags are 0 unless
// a complete answer came.
BOOLEAN SerialProbeTerminal(UINT8 *Present, UINT8 *Flags);
// The SMC path: the stored terminal flags, then the SMC-routed line. 1 when a
// terminal was found on it.
UINT8 SerialDetectRouted(UINT8 *Flags, UINT8 Mode);
// The routed path, then the direct line with the configuration-port device's
// serial port on. 1 when a terminal answered.
UINT8 SerialDetect(UINT8 *Flags, UINT8 Mode);
// TRUE with one of 'p', 'd', 'o', 'r' when it arrived within about 300 ms; else
// FALSE with Command 0.
BOOLEAN SerialReadHostCommand(UINT8 *Command);
}
