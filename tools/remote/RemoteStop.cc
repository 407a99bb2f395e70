/*
 * Turns the agent's bare stop notification into a full report and then into one line of text.
 * RemoteStopExamine queries the agent through the client, so it has to run while the machine is
 * still stopped, and it may also write EIP back. RemoteStopText works from the finished report
 * alone and sends nothing. Both rely on the decoding of DR6 and DR7, the processor's debug status
 * and control registers.
 */
#include "tools/remote/RemoteStop.h"

#include "tools/base/HexText.h"
#include "tools/base/VectorNames.h"

namespace peihost {

namespace {

constexpr uint32_t DR6_SLOT_BITS = 0xF;
// DR7's R/W codes.
constexpr uint32_t DR7_EXECUTE = 0, DR7_WRITE = 1, DR7_IO = 2;
// The first reason word of an invalid-opcode notification.
constexpr uint32_t REASON_INVALID_OPCODE = 2;

}  // namespace

// Slot must be 0 to 3. For slot 1 the enable bits are 2 and 3, the type bits 20 and 21, the length
// bits 22 and 23: a DR7 of 0x00D00008 gives enabled, type 1 (write) and length code 3 (four
// bytes).
RemoteSlot RemoteSlotDecode(const RemoteDebugRegisters &Debug, int Slot) {
  RemoteSlot Out;
  Out.Enabled = (Debug.Dr7 >> (2 * Slot) & 3) != 0;
  Out.Address = Debug.Address[Slot];
  Out.Type = Debug.Dr7 >> (16 + 4 * Slot) & 3;
  Out.LengthCode = Debug.Dr7 >> (18 + 4 * Slot) & 3;
  return Out;
}

const char *RemoteSlotTypeName(uint32_t Type) {
  static const char *const Names[4] = {"exe", "wr", "io", "acc"};
  return Type < 4 ? Names[Type] : "-";
}

// The codes do not rise with the length: 8 bytes is code 2 and 4 bytes code 3. Other lengths have
// no code.
std::optional<uint32_t> RemoteLengthCode(uint32_t Length) {
  switch (Length) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 4:
      return 3;
    case 8:
      return 2;
  }
  return std::nullopt;
}

RemoteStopReport RemoteStopExamine(RemoteClient &Agent, const RemoteStop &Stop) {
  RemoteStopReport Report;
  Report.Stop = Stop;
  // Only a debug trap with the single-step bit gives a step's reasons, and the
  // slots do not matter for it: its registers are all there is to read.
  if (Stop.IsSingleStep()) {
    Report.Exception.Vector = VECTOR_DEBUG;
    Report.Registers = Agent.ReadRegisters();
    return Report;
  }
  Report.Exception = Agent.ReadExceptionInfo();
  Report.Debug = Agent.ReadDebugRegisters();
  Report.Registers = Agent.ReadRegisters();
  // The lowest slot wins when several hit at once: DR6 bits 0x6 report slot 1.
  for (int Slot = 0; Slot < 4 && !Report.Slot; Slot++)
    if (Report.Debug.Dr6 & DR6_SLOT_BITS & (1u << Slot)) Report.Slot = Slot;
  // The agent reports a debug trap as a breakpoint with EIP advanced by one, so EIP is put back. A
  // breakpoint instruction has another vector and keeps its EIP, which rightly stands after the
  // instruction.
  if (Stop.IsBreakpoint() && Report.Exception.Vector == VECTOR_DEBUG) {
    RemoteIa32Registers Put = Report.Registers;
    Put[REMOTE_EIP] -= 1;
    try {
      // The report takes the new EIP only once the write succeeded. A refusal is noted and the
      // report still returned; other errors, such as no reply, pass to the caller.
      Agent.WriteRegisters(Put);
      Report.Registers = Put;
      Report.EipRestored = true;
    } catch (const RemoteRefused &) {
      Report.EipNotRestored = true;
    }
  }
  return Report;
}

std::string RemoteStopText(const RemoteStopReport &Report, const RemoteAddressWords &Words) {
  const uint32_t Eip = Report.Registers[REMOTE_EIP];
  // After is true where EIP already stands past the instruction responsible, as with data
  // watchpoints, I/O breakpoints and breakpoint instructions.
  auto Place = [&](uint32_t Address, bool After) {
    return Words ? Words(Address, After) : HexText(Address, 8);
  };
  const uint32_t Vector = Report.Exception.Vector;
  std::optional<RemoteSlot> Slot;
  if (Report.Slot && !Report.Stop.IsSingleStep())
    Slot = RemoteSlotDecode(Report.Debug, *Report.Slot);
  std::string Text;
  if (Report.Stop.IsSingleStep()) {
    Text = "single step at " + Place(Eip, false);
  } else if (Report.Stop.IsBreakpoint() && Vector == VECTOR_DEBUG) {
    if (!Slot)
      Text = "debug trap at " + Place(Eip, false);
    else if (Slot->Type == DR7_EXECUTE)
      Text = "hardware breakpoint at " + Place(Eip, false);
    else if (Slot->Type == DR7_IO)
      Text = "I/O breakpoint on port " + HexText(Slot->Address, 4) + " in " + Place(Eip, true);
    else
      Text = std::string(Slot->Type == DR7_WRITE ? "write" : "access") + " watchpoint on " +
             HexText(Slot->Address, 8) + " (" + std::to_string(Slot->Length()) + " bytes) in " +
             Place(Eip, true);
  } else if (Report.Stop.IsBreakpoint()) {
    Text = "breakpoint instruction in " + Place(Eip, true);
  } else {
    Text = std::string(Report.Stop.Reason[0] == REASON_INVALID_OPCODE
                           ? "invalid opcode"
                           : "exception " + std::to_string(Vector) + " (" +
                                 ProcessorVectorName(Vector) + ")") +
           " at " + Place(Eip, false);
  }
  // With a slot the line ends like "; slot 1, vector 1, EIP ...", without one like "; vector 3,
  // EIP ...".
  if (Slot) Text += "; slot " + std::to_string(*Report.Slot) + ",";
  Text += std::string(Slot ? " " : "; ") + "vector " + std::to_string(Vector) + ", EIP " +
          HexText(Eip, 8);
  if (Report.EipNotRestored)
    Text += " (advanced by one by the agent; the machine refused to put it back)";
  return Text;
}

}  // namespace peihost
