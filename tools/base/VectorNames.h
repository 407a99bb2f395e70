// The processor's exception vectors in words, as the host tools report a stop.
#pragma once

#include <cstdint>

namespace peihost {

// "breakpoint instruction" for 3, "general protection" for 13; "exception" past
// the architecture's.
const char *ProcessorVectorName(uint32_t Vector);

constexpr uint32_t VECTOR_DEBUG = 1;
constexpr uint32_t VECTOR_BREAKPOINT = 3;
constexpr uint32_t VECTOR_INVALID_OPCODE = 6;

}  // namespace peihost
