// The input layouts of the console's fuzz targets, shared with the seed writer.
//   fuzz_console:        a set-up byte, then the bytes typed on COM1;
//   fuzz_console_format: a mode byte, the format's length, the format, then the
//                        bytes the argument slots are made of.
#pragma once

#include <cstdint>

namespace fuzz {

// Set-up byte of fuzz_console.
constexpr uint8_t CONSOLE_SETUP_UNLOCKED = 0x01;     // DebugAccessAllowed
constexpr uint8_t CONSOLE_SETUP_MARKERS = 0x02;      // MarkerMode
constexpr uint8_t CONSOLE_SETUP_HOST = 0x04;         // a remote host attached
constexpr uint8_t CONSOLE_SETUP_FIRST_STOP = 0x08;   // the full report on entry
constexpr uint8_t CONSOLE_SETUP_NO_TERMINAL = 0x10;  // TerminalPresent 0

// Mode byte of fuzz_console_format.
constexpr uint8_t CONSOLE_FORMAT_POINTERS = 0x01;  // every slot points into the arena
constexpr uint8_t CONSOLE_FORMAT_TERMINAL = 0x02;  // TerminalPresent 1
constexpr uint32_t CONSOLE_FORMAT_HEADER_SIZE = 2;

// Memory the console fuzz target's machine has: a small RAM at 0 holding a TE
// image and a frame chain; reads elsewhere give 0, and a range that faults.
constexpr uint32_t CONSOLE_FUZZ_RAM_SIZE = 0x10000;
constexpr uint32_t CONSOLE_FUZZ_FAULT_BASE = 0xDEAD0000;
constexpr uint32_t CONSOLE_FUZZ_FAULT_SIZE = 0x10000;

}  // namespace fuzz
