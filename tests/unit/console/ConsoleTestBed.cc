#include "tests/unit/console/ConsoleTestBed.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "console/commands/ConsoleCommands.h"
#include "console/prompt/Console.h"
#include "platform/ExceptionEntry.h"

namespace console_test {

namespace {

constexpr uint16_t UART_LINE_STATUS = 0x3FD;
constexpr uint8_t LSR_DATA_READY = 0x01;
constexpr uint8_t LSR_TRANSMITTER_IDLE = 0x60;  // holding register and shifter empty

// Flat 4 GiB code and data segments, as the reset vector leaves them.
constexpr uint64_t FLAT_CODE = 0x00CF9A000000FFFFull;
constexpr uint64_t FLAT_DATA = 0x00CF92000000FFFFull;

}  // namespace

ConsoleBed::ConsoleBed(bool DebugAccessAllowed)
    : Agent_(Machine, {.Unlocked = DebugAccessAllowed}) {
  Gdt_[FLAT_CODE_SELECTOR / 8] = FLAT_CODE;
  Gdt_[FLAT_DATA_SELECTOR / 8] = FLAT_DATA;
  // The console runs while the agent handles a breakpoint.
  Agent_.Stop(EXCEPTION_VECTOR_BREAKPOINT);
  Saved().Gdtr[0] = (uint32_t)(sizeof(Gdt_) - 1) << 16;
  Saved().Gdtr[1] = (uint32_t)(uintptr_t)Gdt_;

  Machine.AddPortDevice(UART_LINE_STATUS, UART_LINE_STATUS,
                        {[this](uint16_t, uint8_t) -> uint32_t {
                           if (Machine.SerialPending() != 0) {
                             IdlePolls_ = 0;
                             return LSR_TRANSMITTER_IDLE | LSR_DATA_READY;
                           }
                           if (++IdlePolls_ >= IdleLimit) {
                             IdlePolls_ = 0;
                             Machine.EndRun(sim::RunEnd::Halted, CONSOLE_BED_OUT_OF_INPUT);
                           }
                           return LSR_TRANSMITTER_IDLE;
                         },
                         nullptr});
  // A poll that comes before a byte goes out was waiting for the transmitter.
  Machine.SerialOnTransmit = [this](uint8_t) { IdlePolls_ = 0; };
}

void ConsoleBed::Type(const std::string &Keys) { Machine.SerialSend(Keys); }

SessionResult ConsoleBed::Call(const std::function<void()> &Body) {
  Machine.SerialTake();
  IdlePolls_ = 0;
  sim::RunResult Result = Machine.Run(Body);
  return {Result, Machine.SerialTake()};
}

SessionResult ConsoleBed::Run() {
  return Call([this] { ConsoleRun(&Context()); });
}

SessionResult ConsoleBed::ReadLine(const std::string &Keys) {
  Type(Keys);
  return Call([this] { ConsoleReadLine(&Context()); });
}

SessionResult ConsoleBed::Command(const std::string &Text) {
  // The zero fill supplies the NUL after the copied text and clears what the previous command left
  // in the line area.
  std::memset(&Line(), 0, sizeof(CONSOLE_LINE));
  std::memcpy(Line().CommandLine, Text.data(), std::min<size_t>(Text.size(), 79));
  return Call([this] { ConsoleDispatch(&Context()); });
}

std::string Visible(const std::string &Bytes) {
  std::string Text;
  for (unsigned char Byte : Bytes) {
    // A backslash is escaped too, as \x5C, so that a printed \n can only mean a real newline.
    if (Byte >= 0x20 && Byte < 0x7F && Byte != '\\') {
      Text.push_back((char)Byte);
    } else if (Byte == '\n') {
      Text += "\\n";
    } else {
      char Escape[8];
      std::snprintf(Escape, sizeof(Escape), "\\x%02X", Byte);
      Text += Escape;
    }
  }
  return Text;
}

}  // namespace console_test
