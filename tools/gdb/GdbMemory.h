// GDB's memory reads as the bridge serves them, each from where it costs least:
//   - the flash's volumes from GdbFlash: the image file the flash holds, or what
//     the agent gave before (each byte once a session);
//   - RAM (below the legacy video window, and from 1 MiB to where PCI devices
//     start) from what the agent gave since the machine stopped, while it stays
//     stopped: GDB reads the same stack words again and again;
//   - everything else (device registers, the legacy windows) as asked, every time.
// A read brings only what GDB asked for, unless GDB's reads follow one another
// (x/1024xb asks one byte at a time): each read that starts where the one before
// ended takes twice as much more as the one before, up to what one request holds.
//
// GDB reads its stack again after every step. A single step keeps what was read
// of RAM at and above both stack pointers, the one it started with and the one
// it stopped with, but for what the instruction may have written (GdbStepWrites:
// nothing, only below the stack pointer, or its memory operand): the agent writes
// its record of the stop below the second, and its own block (found through
// stubinfo! once the machine has run freely or stepped an instruction the table
// does not know), which it writes at every stop, is read again as well. An
// instruction that may have written anywhere keeps nothing.
#pragma once

#include <memory>
#include <optional>

#include "tools/gdb/GdbFlash.h"
#include "tools/gdb/GdbRanges.h"
#include "tools/remote/RemoteClient.h"
#include "tools/remote/RemoteStop.h"

namespace peihost {

class GdbMemory {
 public:
  GdbMemory(RemoteClient &Agent, std::shared_ptr<GdbFlash> Flash)
      : Agent_(Agent), Flash_(std::move(Flash)) {}

  Bytes Read(uint32_t Address, uint32_t Length);
  // The machine runs on: what was read of RAM no longer counts.
  void Resumed();
  // GDB asked for one instruction, from the registers Before.
  void Stepping(const RemoteIa32Registers &Before);
  // The machine stopped after Resumed or Stepping.
  void Stopped(const RemoteStopReport &Stop);
  // GDB wrote [Address, Address + Length).
  void Written(uint32_t Address, uint32_t Length);

  // Where the agent's block lies now, found through stubinfo! at most once from
  // the last time the machine ran freely or stepped an instruction the table does
  // not know (the move to permanent memory moves it); the slots are read there too.
  uint32_t AgentBlock();

  // Payload bytes the agent's replies carried for GDB's reads.
  size_t AgentBytes() const { return AgentBytes_ + Flash_->AgentBytes(); }

 private:
  enum class Kind { FLASH, RAM, DEVICE };
  // What [Address, ...) is and where that kind of memory ends.
  Kind KindAt(uint32_t Address, uint64_t &End) const;
  Bytes Fetch(uint32_t Address, uint32_t Count);

  RemoteClient &Agent_;
  std::shared_ptr<GdbFlash> Flash_;
  GdbRanges Ram_;
  std::optional<uint32_t> StepStack_;   // the stack pointer a step that keeps RAM started with
  std::optional<uint32_t> AgentBlock_;  // where the agent's block lies, since the machine ran
  uint64_t LastEnd_ = UINT64_MAX;       // where GDB's last read ended
  unsigned Streak_ = 0;                 // reads in a row that each started where the last ended
  size_t AgentBytes_ = 0;
};

}  // namespace peihost
