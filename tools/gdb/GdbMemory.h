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
#pragma once

#include <memory>

#include "tools/gdb/GdbFlash.h"
#include "tools/gdb/GdbRanges.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {

class GdbMemory {
 public:
  GdbMemory(RemoteClient &Agent, std::shared_ptr<GdbFlash> Flash)
      : Agent_(Agent), Flash_(std::move(Flash)) {}

  Bytes Read(uint32_t Address, uint32_t Length);
  // The machine ran on: what was read of RAM no longer counts.
  void Resumed();
  // GDB wrote [Address, Address + Length).
  void Written(uint32_t Address, uint32_t Length);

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
  uint64_t LastEnd_ = UINT64_MAX;  // where GDB's last read ended
  unsigned Streak_ = 0;            // reads in a row that each started where the last ended
  size_t AgentBytes_ = 0;
};

}  // namespace peihost
