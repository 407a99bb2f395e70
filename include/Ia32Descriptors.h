// The IA-32 descriptor-table records that the agent's block holds and that the
// descriptor-table instructions read and write. The block publishes its IDT, so
// the records are part of what other modules read through its address.
#pragma once

#include "EfiTypes.h"

// The 6-byte pseudo-descriptor of LIDT/SIDT/LGDT.
struct __attribute__((packed)) IA32_DESCRIPTOR {
  UINT16 Limit;
  UINT32 Base;
};
static_assert(sizeof(IA32_DESCRIPTOR) == 6);
static_assert(offsetof(IA32_DESCRIPTOR, Base) == 2);

// An interrupt or trap gate of the IDT.
struct IA32_IDT_GATE {
  UINT16 OffsetLow;
  UINT16 Selector;
  UINT16 Attributes;
  UINT16 OffsetHigh;
};
static_assert(sizeof(IA32_IDT_GATE) == 8);
static_assert(offsetof(IA32_IDT_GATE, Selector) == 2);
static_assert(offsetof(IA32_IDT_GATE, Attributes) == 4);
static_assert(offsetof(IA32_IDT_GATE, OffsetHigh) == 6);
