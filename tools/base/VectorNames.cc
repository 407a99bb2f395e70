#include "tools/base/VectorNames.h"

namespace peihost {

const char *ProcessorVectorName(uint32_t Vector) {
  static const char *const NAMES[] = {"divide error",
                                      "debug trap",
                                      "NMI",
                                      "breakpoint instruction",
                                      "overflow",
                                      "bound range exceeded",
                                      "invalid opcode",
                                      "device not available",
                                      "double fault",
                                      "coprocessor segment overrun",
                                      "invalid TSS",
                                      "segment not present",
                                      "stack fault",
                                      "general protection",
                                      "page fault",
                                      "reserved vector 15",
                                      "x87 floating-point error",
                                      "alignment check",
                                      "machine check",
                                      "SIMD floating-point error",
                                      "virtualization exception",
                                      "control protection"};
  return Vector < sizeof NAMES / sizeof NAMES[0] ? NAMES[Vector] : "exception";
}

}  // namespace peihost
