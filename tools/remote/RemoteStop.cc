#include "tools/remote/RemoteStop.h"

#include "tools/base/HexText.h"

namespace peihost {

namespace {

constexpr uint32_t VECTOR_DEBUG = 1;
constexpr uint32_t DR6_SLOT_BITS = 0xF;

}  // namespace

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
  for (int Slot = 0; Slot < 4 && !Report.Slot; Slot++)
    if (Report.Debug.Dr6 & DR6_SLOT_BITS & (1u << Slot)) Report.Slot = Slot;
  if (Stop.IsBreakpoint() && Report.Exception.Vector == VECTOR_DEBUG) {
    RemoteIa32Registers Put = Report.Registers;
    Put[REMOTE_EIP] -= 1;
    try {
      Agent.WriteRegisters(Put);
      Report.Registers = Put;
      Report.EipRestored = true;
    } catch (const RemoteRefused &) {
      Report.EipNotRestored = true;
    }
  }
  return Report;
}

std::string RemoteStopText(const RemoteStopReport &Report) {
  std::string Text;
  const auto &Reason = Report.Stop.Reason;
  if (Report.Stop.IsSingleStep())
    Text = "single step";
  else if (Report.Stop.IsBreakpoint())
    Text = Report.Exception.Vector == VECTOR_DEBUG ? "breakpoint" : "breakpoint instruction";
  else if (Reason[0] == 2)
    Text = "invalid opcode";
  else
    Text = "exception";
  if (Report.Slot && !Report.Stop.IsSingleStep()) {
    RemoteSlot Slot = RemoteSlotDecode(Report.Debug, *Report.Slot);
    Text += " (slot " + std::to_string(*Report.Slot) + ", " + RemoteSlotTypeName(Slot.Type) +
            " at " + HexText(Slot.Address, 8) + ")";
  }
  Text += ", reasons " + std::to_string(Reason[0]) + "," + std::to_string(Reason[1]) + "," +
          std::to_string(Reason[2]) + ", vector " + std::to_string(Report.Exception.Vector) +
          ", EIP " + HexText(Report.Registers[REMOTE_EIP], 8);
  if (Report.EipNotRestored)
    Text += " (advanced by one by the agent; the machine refused to put it back)";
  return Text;
}

}  // namespace peihost
