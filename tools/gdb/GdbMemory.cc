#include "tools/gdb/GdbMemory.h"

#include <algorithm>

#include "DebugAgentContext.h"
#include "tools/gdb/GdbStepWrites.h"
#include "tools/remote/RemoteAgentState.h"

namespace peihost {

namespace {

// RAM below the legacy video window and above 1 MiB up to where PCI devices
// start: no register there changes on its own.
constexpr uint32_t LEGACY_VIDEO = 0xA0000;
constexpr uint32_t HIGH_MEMORY = 0x100000;
constexpr uint32_t PCI_HOLE = 0xB0000000;
constexpr uint64_t ADDRESS_SPACE_END = 0x100000000ull;
constexpr uint64_t NO_READ = UINT64_MAX;
// The second read of a run takes this much more; each further one twice as much.
constexpr uint64_t FIRST_READ_AHEAD = 64;
// The longest instruction; and the code read with a stepped one, for the next steps.
constexpr uint32_t INSTRUCTION_LIMIT = 15;
constexpr uint32_t CODE_READ_AHEAD = 64;

}  // namespace

GdbMemory::Kind GdbMemory::KindAt(uint32_t Address, uint64_t &End) const {
  if (const uint64_t VolumeEnd = Flash_->VolumeEnd(Address)) {
    End = VolumeEnd;
    return Kind::FLASH;
  }
  if (Address < LEGACY_VIDEO) {
    End = LEGACY_VIDEO;
    return Kind::RAM;
  }
  if (Address >= HIGH_MEMORY && Address < PCI_HOLE) {
    End = PCI_HOLE;
    return Kind::RAM;
  }
  End = Address < HIGH_MEMORY ? HIGH_MEMORY : ADDRESS_SPACE_END;
  for (const FlashVolumeFound &Volume : Flash_->Volumes())
    if (Volume.Address > Address) End = std::min<uint64_t>(End, Volume.Address);
  return Kind::DEVICE;
}

Bytes GdbMemory::Fetch(uint32_t Address, uint32_t Count) {
  AgentBytes_ += Count;
  return Agent_.ReadMemory(Address, Count);
}

Bytes GdbMemory::Read(uint32_t Address, uint32_t Length) {
  const uint64_t End = (uint64_t)Address + Length;
  Streak_ = Length != 0 && Address == LastEnd_ ? Streak_ + 1 : 0;
  LastEnd_ = End;
  // No more than one request holds with what was asked for.
  const uint64_t Room = Length < REMOTE_MEMORY_READ_LIMIT ? REMOTE_MEMORY_READ_LIMIT - Length : 0;
  const uint64_t Ahead =
      Streak_ == 0 ? 0 : std::min<uint64_t>(Room, FIRST_READ_AHEAD << std::min(Streak_ - 1, 5u));
  Bytes Out;
  Out.reserve(Length);
  for (uint64_t At = Address; At < End;) {
    uint64_t KindEnd;
    const Kind Here = KindAt((uint32_t)At, KindEnd);
    const uint64_t PieceEnd = std::min(End, KindEnd);
    const uint64_t PieceAhead = PieceEnd == End ? Ahead : 0;
    Bytes Piece;
    if (Here == Kind::FLASH) {
      Piece = Flash_->Read((uint32_t)At, (uint32_t)(PieceEnd - At), (uint32_t)PieceAhead);
    } else if (Here == Kind::RAM) {
      GdbFetchPolicy Policy;
      Policy.ReadAhead = PieceAhead;
      Policy.Limit = KindEnd;
      Policy.Bridge = GDB_REQUEST_COST;
      Ram_.Fill(
          At, PieceEnd, [this](uint32_t From, uint32_t Count) { return Fetch(From, Count); },
          Policy);
      Piece = Ram_.Get(At, PieceEnd);
    } else {
      Piece = Fetch((uint32_t)At, (uint32_t)(PieceEnd - At));
    }
    Out.insert(Out.end(), Piece.begin(), Piece.end());
    At = PieceEnd;
  }
  return Out;
}

void GdbMemory::Resumed() {
  Ram_.Clear();
  StepStack_.reset();
  AgentBlock_.reset();
  LastEnd_ = NO_READ;
  Streak_ = 0;
}

// The instruction's bytes come from the flash, or from RAM already read: fetching
// them would cost what keeping RAM saves.
void GdbMemory::Stepping(const RemoteIa32Registers &Before) {
  const uint32_t Eip = Before[REMOTE_EIP];
  Bytes Code;
  if (const uint64_t End = Flash_->VolumeEnd(Eip))
    Code = Flash_->Read(Eip, (uint32_t)std::min<uint64_t>(INSTRUCTION_LIMIT, End - Eip),
                        CODE_READ_AHEAD);
  else if (Ram_.Has(Eip, (uint64_t)Eip + INSTRUCTION_LIMIT))
    Code = Ram_.Get(Eip, (uint64_t)Eip + INSTRUCTION_LIMIT);
  const GdbGeneralRegisters General = {Before[REMOTE_EAX], Before[REMOTE_ECX], Before[REMOTE_EDX],
                                       Before[REMOTE_EBX], Before[REMOTE_ESP], Before[REMOTE_EBP],
                                       Before[REMOTE_ESI], Before[REMOTE_EDI]};
  const GdbStepWrites Writes =
      Code.empty() ? GdbStepWrites{} : GdbStepWritesOf(Code.data(), Code.size(), General);
  LastEnd_ = NO_READ;
  Streak_ = 0;
  StepStack_.reset();
  switch (Writes.What) {
    case GdbStepWrites::RANGE:
      Ram_.Drop(Writes.Address, (uint64_t)Writes.Address + Writes.Length);
      [[fallthrough]];
    case GdbStepWrites::NOTHING:
    case GdbStepWrites::BELOW_STACK:
      StepStack_ = Before[REMOTE_ESP];
      return;
    case GdbStepWrites::ANYWHERE:
      Ram_.Clear();
      return;
    case GdbStepWrites::UNKNOWN:
      // Only an instruction the table does not know (LIDT among them) moves the agent.
      Resumed();
      return;
  }
}

void GdbMemory::Stopped(const RemoteStopReport &Stop) {
  LastEnd_ = NO_READ;
  Streak_ = 0;
  const std::optional<uint32_t> Started = StepStack_;
  StepStack_.reset();
  if (!Stop.Stop.IsSingleStep()) {
    Resumed();  // the machine ran, or stopped elsewhere than after the instruction
    return;
  }
  if (!Started) return;
  Ram_.Drop(0, std::max(*Started, Stop.Registers[REMOTE_ESP]));
  if (Ram_.Empty()) return;
  uint32_t Block;
  try {
    Block = AgentBlock();
  } catch (const RemoteRefused &) {
    Ram_.Clear();  // without the block's place, nothing is sure
    return;
  }
  Ram_.Drop(Block, (uint64_t)Block + DEBUG_AGENT_BLOCK_SIZE);
}

uint32_t GdbMemory::AgentBlock() {
  if (!AgentBlock_) AgentBlock_ = RemoteAgentContext(Agent_);
  return *AgentBlock_;
}

void GdbMemory::Written(uint32_t Address, uint32_t Length) {
  Ram_.Drop(Address, (uint64_t)Address + Length);
  Flash_->Forget(Address, (uint64_t)Address + Length);
}

}  // namespace peihost
