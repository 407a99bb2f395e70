// The debug agent's service interrupt, INT 0x21, as any module sees it: the
// function number and five arguments on the caller's stack (platform/
// AgentServiceCall.h makes the call), the result in EAX.
#pragma once

#include "EfiTypes.h"

// The functions, by number (only the low 16 bits of Function count; any other
// number returns 0 and does nothing).
constexpr UINT32 AGENT_SERVICE_ASSERT = 1;         // A1 file, A2 line, A3 expression
constexpr UINT32 AGENT_SERVICE_PRINT = 2;          // A1 format, A2 arguments: console print
constexpr UINT32 AGENT_SERVICE_DEBUG_MESSAGE = 3;  // A2 format, A3 arguments: formatting engine
constexpr UINT32 AGENT_SERVICE_STATUS_CODE_SERIAL = 4;  // a status code's line on COM1
constexpr UINT32 AGENT_SERVICE_STATUS_CODE_PORT80 = 5;  // a status code's POST code
constexpr UINT32 AGENT_SERVICE_POST_CODE = 6;           // A1 a 16-bit POST code
constexpr UINT32 AGENT_SERVICE_BACKTRACE = 7;           // the caller's back-trace
constexpr UINT32 AGENT_SERVICE_HEX_DUMP = 8;            // A1 buffer, A2 length
constexpr UINT32 AGENT_SERVICE_DELAY = 9;               // A1 microseconds
constexpr UINT32 AGENT_SERVICE_SERIAL_DETECT = 10;      // A1 terminal flags, A2 probe mode
constexpr UINT32 AGENT_SERVICE_PORT80_WATCH_STOP = 11;
constexpr UINT32 AGENT_SERVICE_PORT80_WATCH_START = 12;
