// The test process's own memory as a machine's memory for tools/pei: the core ran
// in this process, so its records lie at their addresses here. Read through the
// kernel, so that an address nothing is mapped at reads as absent (0xFF) instead
// of faulting, as a stray pointer in a damaged record may.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include "tools/pei/PeiMemory.h"

inline peihost::Bytes ProcessMemoryRead(uint32_t Address, uint32_t Count) {
  peihost::Bytes Out(Count, 0xFF);
  constexpr uint32_t PAGE = 0x1000;
  for (uint64_t At = Address; At < (uint64_t)Address + Count;) {
    const uint64_t Take = std::min<uint64_t>((uint64_t)Address + Count - At, PAGE - At % PAGE);
    iovec Local{Out.data() + (At - Address), (size_t)Take};
    iovec Remote{reinterpret_cast<void *>((uintptr_t)At), (size_t)Take};
    process_vm_readv(getpid(), &Local, 1, &Remote, 1, 0);
    At += Take;
  }
  return Out;
}
