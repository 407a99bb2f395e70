// The processor's state that the primitives read and write (MSRs, CPUID, debug
// and control registers, descriptor-table registers, the general registers of the
// interrupted code, MM7, RDRAND), as a test sets and reads it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "sim/SimRecords.h"

namespace sim {

struct ProcessorState {
  std::map<uint32_t, uint64_t> Msrs;                // unknown MSRs read 0 and ignore writes
  std::map<uint32_t, std::vector<uint32_t>> Cpuid;  // leaf -> {eax, ebx, ecx, edx}
  void SetCpuSignature(uint32_t Leaf1Eax);
  // On: RDRAND, CLFLUSH and MFENCE raise #UD unless CPUID leaf 1 announces them,
  // as on QEMU's older models (pentium3, qemu32). Off (the default, whose CPUID
  // announces them all), they always run, and cost no CPUID look-up each.
  bool InstructionsFollowCpuid = false;
  uint32_t Dr[8] = {};
  uint32_t Cr0 = 0x60000011;  // protected mode, caches off, as the reset vector leaves it
  uint32_t Cr2 = 0;
  uint32_t Cr3 = 0;
  uint32_t Cr4 = 0;
  uint16_t IdtLimit = 0;
  uint32_t IdtBase = 0;
  // A flat GDT in host memory (code 0x10, data 0x18, base 0), as the reset vector
  // builds one; the saved record's Gdtr points here.
  uint64_t Gdt[4] = {0, 0, 0x00CF9B000000FFFFull, 0x00CF93000000FFFFull};
  uint16_t GdtLimit = sizeof(Gdt) - 1;
  uint32_t GdtBase = 0;  // set to Gdt by the machine's constructor
  CpuRegisters Registers;
  uint64_t Mm7 = 0;
  std::deque<uint32_t> RdRandValues;  // delivered first; then a fixed pseudo-random series
  uint32_t RdRandState = 0x2545F491;
};

}  // namespace sim
