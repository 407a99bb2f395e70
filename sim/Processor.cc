// Processor state the primitives reach: MSRs, CPUID, the time-stamp counter and
// RDRAND. The defaults are what QEMU's `-cpu max` shows under TCG: an
// "AuthenticAMD" family 6 model 6 stepping 3 part with RDRAND, the MTRRs
// (MTRRcap 0x508) and no MSR_PLATFORM_INFO.
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint32_t MSR_APIC_BASE = 0x1B;
constexpr uint32_t MSR_MTRR_CAP = 0xFE;
constexpr uint32_t MSR_MTRR_PHYS_BASE0 = 0x200;
constexpr uint32_t MSR_MTRR_VARIABLE_COUNT = 8;
constexpr uint32_t MsrFixedMtrrs[] = {0x250, 0x258, 0x259, 0x268, 0x269, 0x26A,
                                      0x26B, 0x26C, 0x26D, 0x26E, 0x26F};
constexpr uint32_t MSR_PAT = 0x277;
constexpr uint32_t MSR_MTRR_DEF_TYPE = 0x2FF;

constexpr uint32_t Chars(const char (&Text)[5]) {
  return (uint32_t)(uint8_t)Text[0] | (uint32_t)(uint8_t)Text[1] << 8 |
         (uint32_t)(uint8_t)Text[2] << 16 | (uint32_t)(uint8_t)Text[3] << 24;
}

}  // namespace

void ProcessorInstallDefaults(Machine &M) {
  M.Msrs[MSR_APIC_BASE] = 0xFEE00900;  // enabled, bootstrap processor
  M.Msrs[MSR_MTRR_CAP] = 0x508;        // 8 variable ranges, fixed ranges, write-combining
  for (uint32_t Index = 0; Index < 2 * MSR_MTRR_VARIABLE_COUNT; Index++) {
    M.Msrs[MSR_MTRR_PHYS_BASE0 + Index] = 0;
  }
  for (uint32_t Index : MsrFixedMtrrs) {
    M.Msrs[Index] = 0;
  }
  M.Msrs[MSR_PAT] = 0x0007040600070406ull;
  M.Msrs[MSR_MTRR_DEF_TYPE] = 0;

  M.Cpuid[0] = {0x0D, Chars("Auth"), Chars("cAMD"), Chars("enti")};
  // Family 6, model 6, stepping 3; ECX has RDRAND (bit 30) and no silicon-debug
  // interface (bit 11). The words are what `qemu-system-i386 -M q35 -cpu max`
  // answered at reset.
  M.Cpuid[1] = {0x00000663, 0x00000800, 0xF6D8320B, 0x0FCBFBFD};
  M.Cpuid[0x80000000] = {0x8000000A, Chars("Auth"), Chars("cAMD"), Chars("enti")};
  M.Cpuid[0x80000001] = {0x00000663, 0, 0x00000075, 0xCDD3F3FD};
  M.Cpuid[0x80000008] = {0x00000024, 0, 0, 0};
  const char Brand[49] = "QEMU TCG CPU version 2.5+";
  for (uint32_t Leaf = 0; Leaf < 3; Leaf++) {
    std::vector<uint32_t> Words(4);
    for (int Word = 0; Word < 4; Word++) {
      const char *Piece = Brand + Leaf * 16 + Word * 4;
      Words[Word] = (uint32_t)(uint8_t)Piece[0] | (uint32_t)(uint8_t)Piece[1] << 8 |
                    (uint32_t)(uint8_t)Piece[2] << 16 | (uint32_t)(uint8_t)Piece[3] << 24;
    }
    M.Cpuid[0x80000002 + Leaf] = Words;
  }
}

void ProcessorState::SetCpuSignature(uint32_t Leaf1Eax) {
  std::vector<uint32_t> &Leaf = Cpuid[1];
  Leaf.resize(4);
  Leaf[0] = Leaf1Eax;
}

// Under TCG an MSR QEMU does not know reads 0 and drops writes (no #GP).
uint64_t Machine::MsrRead(uint32_t Index) {
  auto It = Msrs.find(Index);
  uint64_t Value = It == Msrs.end() ? 0 : It->second;
  if (KeepAccessLogs) {
    MsrLog.push_back({Index, false, Value});
  }
  return Value;
}

void Machine::MsrWrite(uint32_t Index, uint64_t Value) {
  if (KeepAccessLogs) {
    MsrLog.push_back({Index, true, Value});
  }
  auto It = Msrs.find(Index);
  if (It != Msrs.end()) {
    It->second = Value;
    CacheMtrrWritten(*this, Index, Value);
  }
}

void Machine::CpuidRead(uint32_t Leaf, uint32_t Result[4]) const {
  auto It = Cpuid.find(Leaf);
  for (size_t Index = 0; Index < 4; Index++) {
    Result[Index] = It != Cpuid.end() && Index < It->second.size() ? It->second[Index] : 0;
  }
}

uint64_t Machine::TscRead() {
  TscReads++;
  Nanoseconds += TscReadNanoseconds;
  return Nanoseconds / 1000 * TscPerMicrosecond + Nanoseconds % 1000 * TscPerMicrosecond / 1000;
}

uint32_t Machine::RdRand() {
  if (!RdRandValues.empty()) {
    uint32_t Value = RdRandValues.front();
    RdRandValues.pop_front();
    return Value;
  }
  // xorshift32: a fixed series, so a test run repeats exactly.
  RdRandState ^= RdRandState << 13;
  RdRandState ^= RdRandState >> 17;
  RdRandState ^= RdRandState << 5;
  return RdRandState;
}

}  // namespace sim
