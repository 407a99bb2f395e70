// The write-back cache model behind Machine::WriteBackCache, and CLFLUSH. Only
// what code that manages caches can tell is modelled: which writes the MTRRs make
// write-back, that such writes stay in the cache until flushed, and that an
// uncached read does not see them.
#include <cstring>

#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint32_t MSR_MTRR_CAP = 0xFE;
constexpr uint32_t MSR_MTRR_PHYS_BASE0 = 0x200;
constexpr uint32_t MSR_MTRR_DEF_TYPE = 0x2FF;
constexpr uint64_t MTRR_VALID = 1u << 11;
constexpr uint64_t MTRR_DEF_ENABLE = 1u << 11;
constexpr uint64_t MTRR_DEF_FIXED_ENABLE = 1u << 10;
constexpr uint8_t MEMORY_UNCACHED = 0;
constexpr uint8_t MEMORY_WRITE_BACK = 6;
constexpr uint32_t LINE_SIZE = 64;
constexpr uint32_t FIXED_RANGES_END = 0x100000;

uint64_t MsrValue(const Machine &M, uint32_t Index) {
  auto It = M.Msrs.find(Index);
  return It == M.Msrs.end() ? 0 : It->second;
}

CacheState::Range DecodePair(uint64_t Base, uint64_t Mask) {
  return {Base, Mask, (Mask & MTRR_VALID) != 0, Base & ~0xFFFull, Mask & ~0xFFFull, (uint8_t)Base};
}

void Decode(Machine &M) {
  CacheState &Cache = M.Internals().Cache;
  const uint64_t DefType = MsrValue(M, MSR_MTRR_DEF_TYPE);
  Cache.Enabled = (DefType & MTRR_DEF_ENABLE) != 0;
  Cache.FixedEnabled = (DefType & MTRR_DEF_FIXED_ENABLE) != 0;
  Cache.DefaultType = (uint8_t)DefType;
  Cache.Ranges.clear();
  const uint32_t Count = (uint32_t)MsrValue(M, MSR_MTRR_CAP) & 0xFF;
  for (uint32_t Pair = 0; Pair < Count; Pair++) {
    Cache.Ranges.push_back(DecodePair(MsrValue(M, MSR_MTRR_PHYS_BASE0 + 2 * Pair),
                                      MsrValue(M, MSR_MTRR_PHYS_BASE0 + 2 * Pair + 1)));
  }
  Cache.Decoded = true;
}

// Where variable ranges overlap, uncached wins; any other overlap is taken as
// the first range's type, which is all this model needs.
bool WriteBack(Machine &M, uint32_t Address) {
  CacheState &Cache = M.Internals().Cache;
  if (!Cache.Decoded) {
    Decode(M);
  }
  if (!Cache.Enabled || (Cache.FixedEnabled && Address < FIXED_RANGES_END)) {
    return false;
  }
  bool Covered = false;
  uint8_t Type = Cache.DefaultType;
  for (const CacheState::Range &Range : Cache.Ranges) {
    if (Range.Valid && ((Address ^ Range.Base) & Range.Mask) == 0) {
      if (Range.Type == MEMORY_UNCACHED) {
        return false;
      }
      if (!Covered) {
        Type = Range.Type;
        Covered = true;
      }
    }
  }
  return Type == MEMORY_WRITE_BACK;
}

// Accesses of the primitives never cross a line when aligned; an unaligned one
// that would is left to memory.
bool WithinOneLine(uint32_t Address, uint8_t Width) {
  return Address % LINE_SIZE + Width <= LINE_SIZE;
}

}  // namespace

bool CacheWrite(Machine &M, uint32_t Address, uint8_t Width, uint32_t Value) {
  if (!WithinOneLine(Address, Width) || !WriteBack(M, Address)) {
    return false;
  }
  CacheState &Cache = M.Internals().Cache;
  CacheState::Line &Line = Cache.Lines[Address / LINE_SIZE];
  if (Line.Written == 0) {
    Cache.Held++;
  }
  for (uint8_t Byte = 0; Byte < Width; Byte++) {
    const uint32_t Offset = Address % LINE_SIZE + Byte;
    Line.Bytes[Offset] = (uint8_t)(Value >> (8 * Byte));
    Line.Written |= 1ull << Offset;
  }
  return true;
}

uint32_t CacheRead(Machine &M, uint32_t Address, uint8_t Width, uint32_t MemoryValue) {
  CacheState &Cache = M.Internals().Cache;
  if (Cache.Held == 0 || !WithinOneLine(Address, Width)) {
    return MemoryValue;
  }
  auto It = Cache.Lines.find(Address / LINE_SIZE);
  if (It == Cache.Lines.end() || It->second.Written == 0 || !WriteBack(M, Address)) {
    return MemoryValue;
  }
  uint32_t Value = MemoryValue;
  for (uint8_t Byte = 0; Byte < Width; Byte++) {
    const uint32_t Offset = Address % LINE_SIZE + Byte;
    if ((It->second.Written >> Offset) & 1) {
      Value = (Value & ~(0xFFu << (8 * Byte))) | (uint32_t)It->second.Bytes[Offset] << (8 * Byte);
    }
  }
  return Value;
}

// A write to one pair, the common case, updates that pair alone.
void CacheMtrrWritten(Machine &M, uint32_t Index, uint64_t Value) {
  CacheState &Cache = M.Internals().Cache;
  const uint32_t Pair = (Index - MSR_MTRR_PHYS_BASE0) / 2;
  if (Cache.Decoded && Index >= MSR_MTRR_PHYS_BASE0 && Pair < Cache.Ranges.size()) {
    CacheState::Range &Range = Cache.Ranges[Pair];
    Range = Index % 2 == 0 ? DecodePair(Value, Range.MaskMsr) : DecodePair(Range.BaseMsr, Value);
  } else if (Index == MSR_MTRR_CAP ||
             (Index >= MSR_MTRR_PHYS_BASE0 && Index <= MSR_MTRR_DEF_TYPE)) {
    Cache.Decoded = false;
  }
}

// CLFLUSH writes the held bytes back, aligned dwords as dword stores and the
// rest bytewise, and drops the line.
void Machine::FlushCacheLine(uint32_t Address) {
  if (KeepAccessLogs) {
    FlushedLines.push_back(Address);
  }
  CacheState &Cache = Impl_->Cache;
  if (Cache.Held == 0) {
    return;
  }
  auto It = Cache.Lines.find(Address / LINE_SIZE);
  if (It == Cache.Lines.end() || It->second.Written == 0) {
    return;
  }
  const uint32_t Base = Address & ~(LINE_SIZE - 1);
  const uint8_t *Bytes = It->second.Bytes;
  uint64_t Written = It->second.Written;
  It->second.Written = 0;
  Cache.Held--;
  while (Written != 0) {
    const uint32_t Offset = (uint32_t)__builtin_ctzll(Written);
    const uint64_t Dword = 0xFull << Offset;
    if (Offset % 4 == 0 && (Written & Dword) == Dword) {
      uint32_t Value;
      std::memcpy(&Value, Bytes + Offset, 4);
      MemoryStore(*this, Base + Offset, 4, Value);
      Written &= ~Dword;
    } else {
      MemoryStore(*this, Base + Offset, 1, Bytes[Offset]);
      Written &= ~(1ull << Offset);
    }
  }
}

size_t Machine::CachedLines() const { return Impl_->Cache.Held; }

}  // namespace sim
