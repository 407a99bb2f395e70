// The machine goes on as GDB asked: continue, a single step, or a range step
// (vCont;r: steps while EIP stays in the range, one packet for a whole source
// line). Before it goes, the slots are made to hold GDB's points; where some of
// GDB's breakpoints have no slot (all four are taken), even a continue goes by
// single steps until EIP reaches one of them. GDB's interrupt stops the running
// machine: through QEMU where the bridge started it, else at the next POST-code
// write the port-80 watch traps.
#include <algorithm>

#include "tools/gdb/GdbBridge.h"
#include "tools/gdb/GdbBridgeWords.h"
#include "tools/image/module/Elf.h"

namespace peihost {

namespace {

constexpr int POLL_MS = 100;
// Frames walked for return addresses: more than any PEI call chain holds.
constexpr int FRAME_LIMIT = 64;

constexpr const char *INTERRUPT_AT_POST_CODE =
    "peihost gdb: on this line the agent hears GDB only while it holds the machine: it stops at "
    "the machine's next POST-code write (the port-80 watch traps each one), or its next "
    "breakpoint, watchpoint or exception\n";
constexpr const char *INTERRUPT_UNHEARD =
    "peihost gdb: on this line the agent hears GDB only while it holds the machine, and the "
    "port-80 watch, which would stop it at the next POST-code write, holds no slot now (GDB's "
    "points have all four, or it was turned off): the machine stops at its next breakpoint, "
    "watchpoint or exception\n";

}  // namespace

std::optional<std::string> GdbBridge::ResumeFromVCont(std::string_view Actions) {
  // vCont;ACTION[:THREAD]...: the first action for the one thread (or for all).
  while (!Actions.empty()) {
    const size_t Semicolon = Actions.find(';');
    std::string_view Action = Actions.substr(0, Semicolon);
    Actions =
        Semicolon == std::string_view::npos ? std::string_view() : Actions.substr(Semicolon + 1);
    const size_t Colon = Action.find(':');
    const std::string_view Thread =
        Colon == std::string_view::npos ? std::string_view() : Action.substr(Colon + 1);
    Action = Action.substr(0, Colon);
    if (!Thread.empty() && Thread != "1" && Thread != "-1" && Thread != "0") continue;
    if (Action.empty()) return "E01";
    GdbResume How;
    switch (Action[0]) {
      case 'c':
      case 'C':
        How.Type = GdbResume::CONTINUE;
        break;
      case 's':
      case 'S':
        How.Type = GdbResume::STEP;
        break;
      case 'r': {
        uint64_t Start, End;
        if (!GdbAddressLength(Action.substr(1), Start, End) || End > 0xFFFFFFFF) return "E01";
        How = {GdbResume::RANGE, (uint32_t)Start, (uint32_t)End};
        break;
      }
      default:
        return "";  // t and the rest: not served
    }
    return Resume(How);
  }
  return "E01";
}

std::string GdbBridge::Resume(const GdbResume &How) {
  InterruptAsked_ = false;
  for (const std::string &Line : Slots_->Apply()) Console(Line + "\n");
  const std::vector<uint32_t> Targets = Slots_->Stepped();
  if (How.Type == GdbResume::CONTINUE && Targets.empty()) {
    std::optional<RemoteStopReport> Report = RunUntilStop(false);
    if (!Report) return "";
    LastStop_ = Report;
    return Stop(LastStop_);
  }
  RemoteIa32Registers Registers = Agent_->ReadRegisters();
  while (true) {
    std::optional<RemoteStopReport> Report = StepOnce(Registers);
    if (!Report) return "";
    LastStop_ = Report;
    Registers = Report->Registers;
    const uint32_t Eip = Registers[REMOTE_EIP];
    // A breakpoint, watchpoint or exception on the way is the stop.
    if (!Report->Stop.IsSingleStep()) return Stop(LastStop_);
    // Between steps the machine is stopped: GDB's interrupt needs no more than
    // not going on.
    Gdb_->Poll();
    if (Gdb_->TakeInterrupt()) InterruptAsked_ = true;
    if (InterruptAsked_) return Stop(LastStop_, GdbStopAs::INTERRUPT);
    if (std::find(Targets.begin(), Targets.end(), Eip) != Targets.end())
      return Stop(LastStop_, GdbStopAs::BREAKPOINT);
    if (How.Type == GdbResume::STEP ||
        (How.Type == GdbResume::RANGE && (Eip < How.Start || Eip >= How.End)))
      return Stop(LastStop_);
    if (Gdb_->Closed() || Settings_.Ending()) {
      End_ = Gdb_->Closed() ? GdbBridgeEnd::GDB_LEFT : GdbBridgeEnd::ENDING;
      return "";
    }
  }
}

// The step goes as the client makes it (the trap flag in a register write, or
// the console's istep typed at an open agent), and what GDB read of RAM is kept
// where the instruction cannot have written.
std::optional<RemoteStopReport> GdbBridge::StepOnce(const RemoteIa32Registers &Registers) {
  Memory_->Stepping(Registers);
  Agent_->Step();
  return RunUntilStop(true);
}

std::optional<RemoteStopReport> GdbBridge::RunUntilStop(bool Step) {
  // The agent, or the extension at the stop, may change the slots meanwhile.
  Slots_->Resumed();
  if (!Step) {
    Memory_->Resumed();
    Agent_->Continue();
  }
  Running_ = true;
  ExtensionStop_ = false;
  while (true) {
    std::optional<RemoteStop> Stopped = Agent_->WaitStop(Milliseconds(POLL_MS));
    if (!Stopped) {
      Gdb_->Poll();
      // A step ends by itself, and a stop already on its way is the stop: the
      // interrupt would only land in the agent handling it.
      if (Gdb_->TakeInterrupt()) {
        if (Step || (Stopped = Agent_->WaitStop(Milliseconds(0))))
          InterruptAsked_ = true;
        else
          Interrupt(true);
      }
    }
    if (Stopped) {
      RemoteStopReport Report = RemoteStopExamine(*Agent_, *Stopped);
      if (Settings_.Extension.Stopped) {
        // The extension's own stop that it lets go on: GDB hears nothing of it.
        std::optional<std::string> Said = Settings_.Extension.Stopped(Report);
        if (!Said) {
          Memory_->Resumed();
          Agent_->Continue();
          continue;
        }
        if (!Said->empty()) {
          Console(*Said + "\n");
          ExtensionStop_ = true;
        }
      }
      Running_ = false;
      Memory_->Stopped(Report);
      return Report;
    }
    if (Gdb_->Closed() || Settings_.Ending()) {
      End_ = Gdb_->Closed() ? GdbBridgeEnd::GDB_LEFT : GdbBridgeEnd::ENDING;
      return std::nullopt;
    }
  }
}

void GdbBridge::Interrupt(bool Tell) {
  if (InterruptAsked_) return;
  InterruptAsked_ = true;
  if (Settings_.Interrupt) {
    try {
      Settings_.Interrupt();
      return;
    } catch (const ToolError &Error) {
      Settings_.Note(std::string("GDB's interrupt could not stop the machine through QEMU: ") +
                     Error.what());
    }
  }
  Agent_->AskStop();
  if (Tell) Console(Slots_->WatchArmed() ? INTERRUPT_AT_POST_CODE : INTERRUPT_UNHEARD);
}

// From the stop: the return address on top of the stack (a function's first
// instruction), those of the frames EBP chains, and the function EIP is the entry
// of.
GdbStepReach GdbBridge::Reach() {
  GdbStepReach Out;
  const RemoteIa32Registers R = Agent_->ReadRegisters();
  Out.ReturnAddresses.push_back(BytesGet32(Memory_->Read(R[REMOTE_ESP], 4).data()));
  uint32_t Frame = R[REMOTE_EBP];
  for (int Depth = 0; Frame != 0 && Depth < FRAME_LIMIT; Depth++) {
    const Bytes Pair = Memory_->Read(Frame, 8);
    Out.ReturnAddresses.push_back(BytesGet32(&Pair[4]));
    const uint32_t Caller = BytesGet32(&Pair[0]);
    if (Caller <= Frame) break;  // callers' frames lie above
    Frame = Caller;
  }
  if (!Functions_) {
    Functions_.emplace();
    for (const GdbLibrary &Library : Settings_.Libraries) {
      try {
        for (const ElfSymbol &Symbol : ElfLoad(Library.Path).Symbols)
          if (Symbol.Size != 0)
            Functions_->push_back(
                {Library.Base + Symbol.Value, Library.Base + Symbol.Value + Symbol.Size});
      } catch (const ToolError &) {
      }
    }
  }
  for (const auto &[Start, End] : *Functions_)
    if (R[REMOTE_EIP] == Start) {
      Out.FunctionStart = Start;
      Out.FunctionEnd = End;
    }
  return Out;
}

}  // namespace peihost
