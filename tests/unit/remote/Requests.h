// Requests as a host builds them, one function per command.
#pragma once

#include <string>

#include "tests/unit/remote/RemoteWire.h"

namespace remote_test {

// Each builder lays out one command's payload with the little-endian Data appender and hands it to
// Command, which leaves PacketLength at -1 so that the length follows from the payload's size.
// Nothing is framed or sent here: a test passes the Request to the bed or to Framed. The fields
// stay open, so a finished request can still be altered before it goes out, as TextRequestWord
// does.
inline Request Command(uint8_t Number, Bytes Payload = {}, uint8_t Sequence = 0x21) {
  Request R;
  R.Command = Number;
  R.Data = std::move(Payload);
  R.Sequence = Sequence;
  return R;
}

// The ports go out byte by byte in the order given, never as a u16, so no byte order applies to
// them. The closing zero ends the name.
inline Request ConnectRequest(const uint8_t ReplyPort[2], const uint8_t NotifyPort[2],
                              const std::string &Name, uint8_t Sequence = 0x40) {
  return Command(
      REMOTE_CONNECT,
      Data().U8(ReplyPort[0]).U8(ReplyPort[1]).U8(NotifyPort[0]).U8(NotifyPort[1]).Text(Name).U8(0),
      Sequence);
}

inline Request ReadRegisters(uint32_t Group) {
  return Command(REMOTE_READ_REGISTERS, Data().U32(0).U32(Group));
}

inline Request WriteRegisters(uint32_t Group, const Bytes &Values) {
  return Command(REMOTE_WRITE_REGISTERS, Data().U32(0).U32(Group).Raw(Values));
}

inline Request ReadMemory(uint64_t Address, uint32_t Count, bool Extended = false) {
  Data D;
  D.U64(Address).U32(Count);
  if (Extended) {
    D.U16(0xBEEF);
  }
  return Command(Extended ? REMOTE_READ_MEMORY_EX : REMOTE_READ_MEMORY, D);
}

inline Request WriteMemory(uint64_t Address, const Bytes &Values, bool Extended = false) {
  Data D;
  D.U64(Address).U32((uint32_t)Values.size());
  // In the extended form a further u16 follows the count, so the values begin at byte 14 of the
  // payload instead of 12.
  if (Extended) {
    D.U16(0xBEEF);
  }
  D.Raw(Values);
  return Command(Extended ? REMOTE_WRITE_MEMORY_EX : REMOTE_WRITE_MEMORY, D);
}

inline Request ReadPort(uint16_t Port, uint16_t Size) {
  return Command(REMOTE_READ_PORT, Data().U16(0).U16(Port).U16(Size));
}

// Value bytes follow only for the sizes 1, 2 and 4.
inline Request WritePort(uint16_t Port, uint16_t Size, uint32_t Value) {
  Data D;
  D.U16(0).U16(Port).U16(Size);
  // Low byte first: size 2 with Value 0x1234 appends 34 12. The size check also keeps the shift
  // below 32.
  for (uint16_t Index = 0; Index < Size && (Size == 1 || Size == 2 || Size == 4); Index++) {
    D.U8((uint8_t)(Value >> (8 * Index)));
  }
  return Command(REMOTE_WRITE_PORT, D);
}

inline Request ReadMsr(uint32_t Index) {
  return Command(REMOTE_READ_MSR, Data().U32(Index).U16(0));
}

inline Request WriteMsr(uint32_t Index, uint64_t Value) {
  return Command(REMOTE_WRITE_MSR, Data().U32(Index).U16(0).U64(Value));
}

inline Request SetBreakpoint(uint64_t Address) {
  return Command(REMOTE_SET_BREAKPOINT, Data().U64(Address));
}

inline Request RemoveBreakpoint(uint64_t Address) {
  return Command(REMOTE_REMOVE_BREAKPOINT, Data().U64(Address));
}

// Command 31 with Text at the start of the 90-byte block, the rest zero.
inline Request TextRequest(const std::string &Text) {
  Bytes Block(REMOTE_TEXT_REQUEST_BYTES, 0);
  // Text beyond the block is dropped, and a text that fills it has no NUL.
  for (size_t Index = 0; Index < Text.size() && Index < Block.size(); Index++) {
    Block[Index] = (uint8_t)Text[Index];
  }
  return Command(REMOTE_TEXT_REQUEST, Block);
}

// The text block with a u32 at Offset.
inline Request TextRequestWord(const std::string &Keyword, size_t Offset, uint32_t Value) {
  Request R = TextRequest(Keyword);
  for (int Index = 0; Index < 4; Index++) {
    // Overwrites four bytes in place, low byte first, so Offset may be at most 86 in the 90-byte
    // block.
    R.Data[Offset + Index] = (uint8_t)(Value >> (8 * Index));
  }
  return R;
}

}  // namespace remote_test
