// The machine's four debug-register slots as the bridge shares them out. The code
// runs from flash, so every breakpoint GDB sets is a slot, as is every
// watchpoint; the port-80 watch keeps slot 3 for as long as GDB leaves it room,
// and gives it up when GDB needs all four (it traps no POST code meanwhile);
// slots the bridge did not set (at the agent's console) are left alone.
//
// GDB takes its points out at every stop and puts them back before it resumes, so
// the slots follow GDB's set only when the machine resumes (Apply): a point taken
// out and put back costs the agent nothing, and slot 3 changes hands only when
// what GDB resumes with needs it, or leaves it free again.
//
// The agent's table of the slots is read once a stop at most: the console, or the
// agent at a stop, may change the slots while the machine runs, but while it stays
// stopped nothing but this process does. What was read holds until the machine
// goes on (continue, a step, a typed console line) or another part of the host
// sets a breakpoint of its own (Resumed), or the bridge changes the slots itself.
//
// A breakpoint that no slot can hold is taken only where steps reach it soon
// (GdbStepReach): GDB's own breakpoints for next, step and finish. The bridge then
// steps the machine until it gets there (Stepped). Any other request beyond the
// budget is refused with a sentence that names it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/remote/RemoteClient.h"

namespace peihost {

// A point GDB asks for with Z.
struct GdbPoint {
  int Type = 0;  // GDB's Z type: 0 and 1 breakpoints, 2 write, 3 read, 4 access watchpoints
  uint32_t Address = 0;
  uint32_t Length = 1;  // of a watchpoint: 1, 2, 4 or 8
  bool IsBreakpoint() const { return Type <= 1; }
  // The DR7 R/W code: the processor has no read-only watch, so a read watchpoint
  // watches every access.
  uint32_t SlotType() const;
  uint32_t LengthCode() const;
  bool SameSlot(const GdbPoint &Other) const;
  std::string Text() const;  // "breakpoint at 0xFFF83350", "write watchpoint at ..., 4 bytes"
};

// Where single steps from the stop get soon without a slot: the return addresses
// on the stack (GDB's breakpoints for next over a call, and for finish), and, at a
// function's first instruction, the rest of that function (step's breakpoint at
// the end of the prologue). A breakpoint elsewhere could cost steps through the
// whole run.
struct GdbStepReach {
  std::vector<uint32_t> ReturnAddresses;        // on the stack, innermost first
  uint32_t FunctionStart = 0, FunctionEnd = 0;  // EIP's function when EIP is its entry
  bool Reaches(uint32_t Address) const;
};

class GdbSlots {
 public:
  using NoteFunction = std::function<void(const std::string &)>;
  // BlockAt: where the agent's block, which holds the slots' table, lies now.
  GdbSlots(RemoteClient &Agent, NoteFunction Note, std::function<uint32_t()> BlockAt);

  // GDB's Z: the sentence that refuses it, or nullopt when it is taken. Reach is
  // asked only when the point does not fit the slots.
  std::optional<std::string> Insert(const GdbPoint &Point,
                                    const std::function<GdbStepReach()> &Reach);
  void Remove(const GdbPoint &Point);
  // Before the machine resumes: the slots made to hold GDB's points. The
  // sentences tell GDB's console what changed hands.
  std::vector<std::string> Apply();
  // GDB's breakpoints that no slot holds once Apply has run: steps reach them.
  std::vector<uint32_t> Stepped() const;
  // "monitor slots": who holds each slot, read from the agent.
  std::string Listing();
  // The session ends: GDB's points leave the slots, the port-80 watch comes back.
  std::vector<std::string> Release();
  // The port-80 watch traps POST-code writes: it holds slot 3.
  bool WatchArmed() const { return WatchHome_; }
  // The points GDB has asked for and not taken back.
  const std::vector<GdbPoint> &Wanted() const { return Wanted_; }
  // The slots may have changed by another hand than the bridge's: the machine
  // went on, a console line was typed, or another part set or took out a point.
  void Resumed() { Known_.reset(); }

 private:
  struct Table;
  // The table, from the agent unless it was read since the slots last changed.
  Table Read();
  void Take(const Table &Before);
  void GiveBack();
  bool Fits(const std::vector<GdbPoint> &Points);

  RemoteClient &Agent_;
  NoteFunction Note_;
  std::function<uint32_t()> BlockAt_;
  std::shared_ptr<const Table> Known_;  // the table as last read, while it holds
  std::vector<GdbPoint> Wanted_;
  std::vector<bool> Steppable_;   // by Wanted_'s index, once asked
  std::vector<GdbPoint> Placed_;  // in the machine's slots, put there by the bridge
  std::vector<uint32_t> Stepped_;
  bool Applied_ = true;  // the slots hold Wanted_ as far as they can
  // The port-80 watch holds slot 3 / the bridge took it from there, with the
  // watch's kinds (PORT80_WATCH_*) to give back with it.
  bool WatchHome_ = false, WatchTaken_ = false;
  uint32_t WatchKinds_ = 0;
  int Others_ = 0;                // slots held by points the bridge did not set
  bool SlotThreeOthers_ = false;  // ... slot 3 among them
};

}  // namespace peihost
