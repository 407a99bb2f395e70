/*
 * Answers reads by walking the address range a cache line at a time and copying out the wanted
 * part of each. Read finds the runs of lines still missing and has Fetch store them in Lines_,
 * where they stay. A running total in Asked_ bounds the work over the object's whole life.
 */
#include "tools/pei/PeiMemory.h"

#include "tools/base/HexText.h"
#include "tools/base/ToolError.h"

namespace peihost {

namespace {

constexpr uint64_t ADDRESS_SPACE_END = 0x100000000ull;
constexpr uint8_t ABSENT = 0xFF;

}  // namespace

// Consecutive lines not read yet go in one request.
void PeiMemory::Fetch(uint32_t FirstLine, uint32_t Lines) {
  const uint32_t Count = Lines * Line_;
  Requests_++;
  Bytes Got = Read_(FirstLine, Count);
  BytesRead_ += Got.size();
  // Pads a short answer so that each line sliced below has its full length.
  Got.resize(Count, ABSENT);
  for (uint32_t Line = 0; Line < Lines; Line++)
    Lines_[FirstLine + Line * Line_].assign(Got.begin() + (long)(Line * Line_),
                                            Got.begin() + (long)((Line + 1) * Line_));
}

Bytes PeiMemory::Read(uint32_t Address, uint32_t Count) {
  // Bytes already cached count too, so a loop through damaged records ends even if it revisits the
  // same lines.
  Asked_ += Count;
  if (Asked_ > PEI_MEMORY_READ_LIMIT)
    throw ToolError("reading the core's state took more than " + HexText(PEI_MEMORY_READ_LIMIT) +
                    " bytes of memory (at " + HexText(Address, 8) + "): its records look damaged");
  Bytes Out;
  Out.reserve(Count);
  // The sum is made in 64 bits so it cannot wrap: 0x20 bytes from 0xFFFFFFF0 stop at 4 GiB after
  // 16, and the final resize fills the other 16.
  const uint64_t End = std::min<uint64_t>((uint64_t)Address + Count, ADDRESS_SPACE_END);
  uint64_t At = Address;
  while (At < End) {
    const uint32_t Line = (uint32_t)(At & ~(uint64_t)(Line_ - 1));
    if (!Lines_.count(Line)) {
      uint32_t Missing = 1;
      while ((uint64_t)Line + (Missing + 1) * (uint64_t)Line_ <= BytesAlignUp(End, Line_) &&
             !Lines_.count(Line + Missing * Line_))
        Missing++;
      Fetch(Line, Missing);
    }
    const Bytes &Data = Lines_[Line];
    const uint64_t Take = std::min<uint64_t>(End - At, (uint64_t)Line + Line_ - At);
    Out.insert(Out.end(), Data.begin() + (long)(At - Line),
               Data.begin() + (long)(At - Line + Take));
    At += Take;
  }
  Out.resize(Count, ABSENT);
  return Out;
}

}  // namespace peihost
