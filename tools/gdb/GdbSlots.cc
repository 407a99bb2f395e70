#include "tools/gdb/GdbSlots.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>

#include "DebugAgentContext.h"
#include "tools/base/HexText.h"
#include "tools/remote/RemoteStop.h"

namespace peihost {

namespace {

constexpr uint32_t WATCH_KINDS = PORT80_WATCH_BREAK | PORT80_WATCH_PRINT | PORT80_WATCH_COMMAND;
constexpr uint32_t TABLE_OFFSET = offsetof(DEBUG_AGENT_CONTEXT, Breakpoints);
constexpr uint32_t WATCH_OFFSET = offsetof(DEBUG_AGENT_CONTEXT, Port80Watch);
constexpr uint32_t TABLE_BYTES = WATCH_OFFSET + 4 - TABLE_OFFSET;
// The console's own command arms the watch in its slot; no request of the remote
// protocol names a slot.
constexpr const char *WATCH_ARM_LINE = "p80s en";

enum class Holder { FREE, WATCH, GDB, OTHER };

std::string Budget(int Others) {
  std::string Text =
      "peihost gdb: the machine has four hardware breakpoint slots (DR0-DR3), and the code runs "
      "from flash, so every breakpoint and watchpoint takes one";
  if (Others == 0) return Text + ": GDB's points hold all four (monitor slots lists them)";
  return Text + "; " + std::to_string(Others) + (Others == 1 ? " is" : " are") +
         " held by points this bridge did not set (at the agent's console, or by an earlier "
         "host), and GDB's points hold the others (monitor slots lists them)";
}

}  // namespace

uint32_t GdbPoint::SlotType() const {
  if (IsBreakpoint()) return BREAKPOINT_TYPE_EXECUTE;
  return Type == 2 ? BREAKPOINT_TYPE_WRITE : BREAKPOINT_TYPE_ACCESS;
}

uint32_t GdbPoint::LengthCode() const {
  return IsBreakpoint() ? 0 : RemoteLengthCode(Length).value_or(0);
}

bool GdbPoint::SameSlot(const GdbPoint &Other) const {
  return SlotType() == Other.SlotType() && Address == Other.Address &&
         LengthCode() == Other.LengthCode();
}

std::string GdbPoint::Text() const {
  static const char *const Kinds[] = {"write", "read", "access"};
  if (IsBreakpoint()) return "breakpoint at " + HexText(Address, 8);
  return std::string(Kinds[Type - 2]) + " watchpoint at " + HexText(Address, 8) + ", " +
         std::to_string(Length) + (Length == 1 ? " byte" : " bytes");
}

bool GdbStepReach::Reaches(uint32_t Address) const {
  if (Address >= FunctionStart && Address < FunctionEnd) return true;
  return std::find(ReturnAddresses.begin(), ReturnAddresses.end(), Address) !=
         ReturnAddresses.end();
}

struct GdbSlots::Table {
  uint32_t Context = 0;
  std::array<BREAKPOINT_SLOT, BREAKPOINT_SLOTS> Slots{};
  uint32_t Watch = 0;  // Port80Watch
  // The agent arms its watch as the I/O breakpoint in slot 3, on the POST-code
  // port; the port is taken from the slot, as the agent set it.
  bool WatchSlot() const {
    const BREAKPOINT_SLOT &Slot = Slots[PORT80_WATCH_SLOT];
    return Slot.Valid && Slot.Type == BREAKPOINT_TYPE_IO;
  }
  GdbPoint Point(size_t At) const {
    const BREAKPOINT_SLOT &Slot = Slots[At];
    GdbPoint Out;
    Out.Address = Slot.Address;
    Out.Type = Slot.Type == BREAKPOINT_TYPE_EXECUTE ? 1
               : Slot.Type == BREAKPOINT_TYPE_WRITE ? 2
                                                    : 4;
    Out.Length = RemoteSlot{true, 0, 0, Slot.Length}.Length();
    return Out;
  }
};

GdbSlots::GdbSlots(RemoteClient &Agent, NoteFunction Note, std::function<uint32_t()> BlockAt)
    : Agent_(Agent), Note_(std::move(Note)), BlockAt_(std::move(BlockAt)) {
  const Table Now = Read();
  WatchHome_ = Now.WatchSlot();
  WatchKinds_ = Now.Watch & WATCH_KINDS;
}

GdbSlots::Table GdbSlots::Read() {
  if (!Known_) {
    auto Fresh = std::make_shared<Table>();
    Fresh->Context = BlockAt_();
    const Bytes Raw = Agent_.ReadMemory(Fresh->Context + TABLE_OFFSET, TABLE_BYTES);
    std::memcpy(Fresh->Slots.data(), Raw.data(), sizeof Fresh->Slots);
    Fresh->Watch = BytesGet32(&Raw[WATCH_OFFSET - TABLE_OFFSET]);
    Known_ = std::move(Fresh);
  }
  const Table Out = *Known_;
  // What the bridge put there is still there, or has gone; anything else valid
  // (but the watch) was set by someone else.
  std::vector<GdbPoint> Found, Mine = Placed_;
  Others_ = 0;
  SlotThreeOthers_ = false;
  for (size_t At = 0; At < BREAKPOINT_SLOTS; At++) {
    if (!Out.Slots[At].Valid || (At == PORT80_WATCH_SLOT && Out.WatchSlot())) continue;
    const GdbPoint Point = Out.Point(At);
    auto Asked = std::find_if(Mine.begin(), Mine.end(),
                              [&](const GdbPoint &P) { return P.SameSlot(Point); });
    if (Asked == Mine.end()) {
      Others_++;
      SlotThreeOthers_ = SlotThreeOthers_ || At == PORT80_WATCH_SLOT;
      continue;
    }
    Found.push_back(*Asked);
    Mine.erase(Asked);
  }
  Placed_ = Found;
  return Out;
}

// Every point that must have a slot has one of the slots not held by others.
bool GdbSlots::Fits(const std::vector<GdbPoint> &Points) {
  int Needed = 0;
  for (size_t At = 0; At < Points.size(); At++) Needed += !Steppable_[At];
  return Needed <= (int)BREAKPOINT_SLOTS - Others_;
}

std::optional<std::string> GdbSlots::Insert(const GdbPoint &Point,
                                            const std::function<GdbStepReach()> &Reach) {
  Wanted_.push_back(Point);
  Steppable_.push_back(false);
  Applied_ = false;
  if (Fits(Wanted_)) return std::nullopt;
  // Over the budget: the breakpoints a step reaches need no slot.
  const GdbStepReach Reached = Reach();
  for (size_t At = 0; At < Wanted_.size(); At++)
    Steppable_[At] = Wanted_[At].IsBreakpoint() && Reached.Reaches(Wanted_[At].Address);
  if (Fits(Wanted_)) return std::nullopt;
  Wanted_.pop_back();
  Steppable_.pop_back();
  const std::string Refusal = Budget(Others_);
  Note_("refused GDB's " + Point.Text() + ": " + Refusal.substr(sizeof "peihost gdb: " - 1));
  return Refusal;
}

void GdbSlots::Remove(const GdbPoint &Point) {
  for (size_t At = Wanted_.size(); At-- > 0;)
    if (Wanted_[At].Type == Point.Type && Wanted_[At].SameSlot(Point)) {
      Wanted_.erase(Wanted_.begin() + (long)At);
      Steppable_.erase(Steppable_.begin() + (long)At);
      Applied_ = false;
      return;
    }
}

void GdbSlots::Take(const Table &Before) {
  WatchKinds_ = Before.Watch & WATCH_KINDS;
  // Its kinds off first: a point of GDB's in slot 3 would otherwise be taken for
  // a POST-code write and passed over.
  Bytes Off(4);
  BytesPut32(Off.data(), Before.Watch & ~WATCH_KINDS);
  Known_.reset();
  Agent_.WriteMemory(Before.Context + WATCH_OFFSET, Off);
  Agent_.RemoveWatchpoint(Before.Slots[PORT80_WATCH_SLOT].Address, BREAKPOINT_TYPE_IO, 0);
  WatchHome_ = false;
  WatchTaken_ = true;
}

void GdbSlots::GiveBack() {
  Known_.reset();
  Agent_.TypeLine(WATCH_ARM_LINE);
  const Table After = Read();
  if (!After.WatchSlot())
    throw ToolError("the agent's console did not arm the port-80 watch in slot 3 again");
  Bytes Kinds(4);
  BytesPut32(Kinds.data(), (After.Watch & ~WATCH_KINDS) | WatchKinds_);
  Known_.reset();
  Agent_.WriteMemory(After.Context + WATCH_OFFSET, Kinds);
  WatchHome_ = true;
  WatchTaken_ = false;
}

namespace {

// Takes from Pool one point that goes in the same slot as Point; false if none does.
bool TakeSame(std::vector<GdbPoint> &Pool, const GdbPoint &Point) {
  auto Found =
      std::find_if(Pool.begin(), Pool.end(), [&](const GdbPoint &P) { return P.SameSlot(Point); });
  if (Found == Pool.end()) return false;
  Pool.erase(Found);
  return true;
}

}  // namespace

std::vector<std::string> GdbSlots::Apply() {
  if (Applied_) return {};
  const int Capacity = (int)BREAKPOINT_SLOTS - Others_;
  // The watch stays (or comes back) when everything GDB wants fits beside it.
  const bool WatchStays =
      (WatchHome_ || WatchTaken_) && !SlotThreeOthers_ && (int)Wanted_.size() <= Capacity - 1;
  const int ForGdb = WatchStays ? Capacity - 1 : Capacity;

  // What goes into slots: every point that must, then the steppable ones as room
  // allows; steps reach the rest.
  std::vector<GdbPoint> Hardware;
  Stepped_.clear();
  for (int Pass = 0; Pass < 2; Pass++)
    for (size_t At = 0; At < Wanted_.size(); At++) {
      if (Steppable_[At] != (Pass == 1)) continue;
      if ((int)Hardware.size() < ForGdb)
        Hardware.push_back(Wanted_[At]);
      else
        Stepped_.push_back(Wanted_[At].Address);
    }
  std::vector<GdbPoint> Unchanged = Placed_;
  const bool Same = Hardware.size() == Placed_.size() &&
                    std::all_of(Hardware.begin(), Hardware.end(),
                                [&](const GdbPoint &P) { return TakeSame(Unchanged, P); });
  if (Same && WatchStays == WatchHome_) {
    Applied_ = true;
    return {};
  }

  std::vector<std::string> Told;
  const Table Now = Read();
  // Out with what GDB no longer wants; what stays is off the list to place.
  std::vector<GdbPoint> ToPlace = Hardware, Mine = Placed_;
  for (size_t At = 0; At < BREAKPOINT_SLOTS; At++) {
    if (!Now.Slots[At].Valid || (At == PORT80_WATCH_SLOT && Now.WatchSlot())) continue;
    const GdbPoint Point = Now.Point(At);
    if (!TakeSame(Mine, Point)) continue;
    // A point of GDB's leaves slot 3 to the watch coming back, for a slot below.
    const bool Evicted = WatchStays && WatchTaken_ && At == PORT80_WATCH_SLOT;
    if (!Evicted && TakeSame(ToPlace, Point)) continue;
    Known_.reset();
    TakeSame(Placed_, Point);
    if (Point.IsBreakpoint())
      Agent_.RemoveBreakpoint(Point.Address);
    else
      Agent_.RemoveWatchpoint(Point.Address, Point.SlotType(), Point.LengthCode());
  }
  if (!WatchStays && WatchHome_) {
    Take(Now);
    Told.push_back(
        "peihost gdb: GDB's breakpoints and watchpoints need all four slots: the port-80 watch "
        "gives up slot 3 until one is free again (it shows and stops at no POST code meanwhile)");
  } else if (WatchStays && WatchTaken_) {
    GiveBack();
    Told.push_back("peihost gdb: slot 3 is free again: the port-80 watch has it back");
  }
  for (const GdbPoint &Point : ToPlace) {
    Known_.reset();
    if (Point.IsBreakpoint())
      Agent_.SetBreakpoint(Point.Address);
    else
      Agent_.SetWatchpoint(Point.Address, Point.SlotType(), Point.LengthCode());
    Placed_.push_back(Point);
  }
  // The agent refuses what it does not place, so Placed_ is what the slots hold
  // now, and no read follows this one: the table is read again only where it is
  // wanted before the machine has run (the slots changed, and which slot the
  // agent chose is not known).
  Applied_ = true;
  for (const std::string &Line : Told) Note_(Line.substr(sizeof "peihost gdb: " - 1));
  return Told;
}

std::vector<uint32_t> GdbSlots::Stepped() const { return Stepped_; }

std::vector<std::string> GdbSlots::Release() {
  Wanted_.clear();
  Steppable_.clear();
  Applied_ = false;
  return Apply();
}

std::string GdbSlots::Listing() {
  const Table Now = Read();
  std::string Text;
  for (size_t At = 0; At < BREAKPOINT_SLOTS; At++) {
    const BREAKPOINT_SLOT &Slot = Now.Slots[At];
    Text += "slot " + std::to_string(At) + " (DR" + std::to_string(At) + "): ";
    if (!Slot.Valid) {
      Text += "free\n";
      continue;
    }
    if (At == PORT80_WATCH_SLOT && Now.WatchSlot()) {
      Text += "the port-80 watch (I/O at 0x80): it traps every POST-code write";
      Text += (Now.Watch & WATCH_KINDS) == 0 ? ", and does nothing with it\n" : "\n";
      continue;
    }
    const GdbPoint Point = Now.Point(At);
    const bool Mine = std::any_of(Placed_.begin(), Placed_.end(),
                                  [&](const GdbPoint &P) { return P.SameSlot(Point); });
    GdbPoint Shown = Point;
    for (const GdbPoint &Asked : Placed_)
      if (Asked.SameSlot(Point)) Shown = Asked;
    Text +=
        (Mine ? "GDB's " : "not set by this bridge (the agent's console, or an earlier host): ") +
        Shown.Text() + (Slot.Enabled ? "" : " (disabled)") + "\n";
  }
  for (uint32_t Address : Stepped_)
    Text += "no slot: GDB's breakpoint at " + HexText(Address, 8) +
            ", reached by single steps (all four slots are taken)\n";
  if (WatchTaken_) Text += "the port-80 watch has given slot 3 to GDB until a slot is free again\n";
  return Text;
}

}  // namespace peihost
