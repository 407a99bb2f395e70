#include "tools/gdb/GdbNmi.h"

#include <cstdio>

#include "tools/base/HexText.h"

namespace peihost {

namespace {

constexpr uint32_t MSR_APIC_BASE = 0x1B;
constexpr uint64_t APIC_GLOBAL_ENABLE = 1u << 11;
constexpr uint64_t APIC_BASE_MASK = 0xFFFFF000;
constexpr uint32_t APIC_LVT_LINT1 = 0x360;
// Delivery mode NMI (100b in bits 8..10), not masked.
constexpr uint32_t LVT_DELIVER_NMI = 0x400;
constexpr uint32_t LVT_MASKED = 1u << 16;

// The console writes its numbers in hexadecimal without the prefix.
std::string Bare(uint32_t Value) { return HexText(Value).substr(2); }

std::optional<uint32_t> ConsoleDword(RemoteClient &Agent, uint32_t Address) {
  const std::string Answer = Agent.TypeLine("dword(" + Bare(Address) + ")");
  unsigned Shown = 0, Value = 0;
  if (std::sscanf(Answer.c_str(), " 0x%x: %x", &Shown, &Value) != 2 || Shown != Address)
    return std::nullopt;
  return Value;
}

}  // namespace

bool GdbNmiArm(RemoteClient &Agent, std::string &Why) {
  const uint64_t Base = Agent.ReadMsr(MSR_APIC_BASE);
  // With the APIC off, QEMU hands the NMI to the processor itself.
  if ((Base & APIC_GLOBAL_ENABLE) == 0) return true;
  const uint32_t Lint1 = (uint32_t)(Base & APIC_BASE_MASK) + APIC_LVT_LINT1;
  std::optional<uint32_t> Now = ConsoleDword(Agent, Lint1);
  if (Now && (*Now & (LVT_MASKED | 0x700)) == LVT_DELIVER_NMI) return true;
  Agent.TypeLine("dword(" + Bare(Lint1) + ") = " + Bare(LVT_DELIVER_NMI));
  Now = ConsoleDword(Agent, Lint1);
  if (Now && (*Now & (LVT_MASKED | 0x700)) == LVT_DELIVER_NMI) return true;
  Why = "the local APIC's LINT1 (" + HexText(Lint1, 8) +
        "), which QEMU's nmi goes through, is masked, and the agent's console did not change it";
  return false;
}

}  // namespace peihost
