#include "tools/gdb/GdbStepWrites.h"

namespace peihost {

namespace {

constexpr uint8_t TWO_BYTE_ESCAPE = 0x0F;
constexpr uint8_t MOD_REGISTER = 3;       // ModRM mod 11b: the r/m operand is a register
constexpr uint8_t SIB_FOLLOWS = 4;        // ModRM r/m 100b: a SIB byte follows
constexpr uint8_t DISPLACEMENT_ONLY = 5;  // r/m (or SIB base) 101b with mod 00b: disp32
constexpr uint8_t NO_INDEX = 4;           // SIB index 100b

// How an opcode uses memory.
enum class Use {
  UNKNOWN,     // not in the table
  NONE,        // writes no memory, whatever its operands
  PUSHES,      // writes only below the stack pointer
  RM_WRITTEN,  // writes its r/m operand: no memory when that is a register
  POP_RM,      // POP r/m
  GROUP,       // as the ModRM reg field says
};

bool IsPrefix(uint8_t Byte) {
  switch (Byte) {
    case 0x26:  // segment overrides
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x64:
    case 0x65:
    case 0x66:  // operand size
    case 0x67:  // address size
    case 0xF0:  // LOCK: on a store, which the table tells apart anyway
    case 0xF2:  // repeats: of no string instruction the table holds
    case 0xF3:
      return true;
  }
  return false;
}

Use OneByte(uint8_t Op) {
  if (Op < 0x40) {
    // Eight ALU operations in blocks of eight: r/m,reg (twice), reg,r/m (twice),
    // AL/EAX,imm (twice), then two others.
    const uint8_t Form = Op & 7;
    if (Form <= 1) return (Op & 0xF8) == 0x38 ? Use::NONE : Use::RM_WRITTEN;  // CMP writes none
    if (Form <= 5) return Use::NONE;
    if (Op == 0x06 || Op == 0x0E || Op == 0x16 || Op == 0x1E) return Use::PUSHES;  // PUSH segment
    if (Op == 0x27 || Op == 0x2F || Op == 0x37 || Op == 0x3F) return Use::NONE;    // DAA ... AAS
    return Use::UNKNOWN;
  }
  if (Op < 0x50) return Use::NONE;                      // INC, DEC register
  if (Op < 0x58) return Use::PUSHES;                    // PUSH register
  if (Op < 0x60) return Use::NONE;                      // POP register
  if (Op >= 0x70 && Op < 0x80) return Use::NONE;        // Jcc
  if (Op >= 0x90 && Op < 0x98) return Use::NONE;        // NOP, XCHG EAX, register
  if (Op >= 0xB0 && Op < 0xC0) return Use::NONE;        // MOV register, immediate
  if (Op >= 0xD0 && Op < 0xD4) return Use::RM_WRITTEN;  // shifts and rotates
  if (Op >= 0xE0 && Op < 0xE4) return Use::NONE;        // LOOP, JECXZ
  if (Op >= 0xF8 && Op < 0xFE) return Use::NONE;        // CLC ... STD
  switch (Op) {
    case 0x60:  // PUSHA
    case 0x68:  // PUSH immediate
    case 0x6A:
    case 0x9C:  // PUSHF
    case 0xC8:  // ENTER
    case 0xE8:  // CALL relative
      return Use::PUSHES;
    case 0x61:  // POPA
    case 0x69:  // IMUL register, r/m, immediate
    case 0x6B:
    case 0x84:  // TEST
    case 0x85:
    case 0x8A:  // MOV register, r/m
    case 0x8B:
    case 0x8D:  // LEA
    case 0x98:  // CWDE, CDQ
    case 0x99:
    case 0x9D:  // POPF
    case 0x9E:  // SAHF, LAHF
    case 0x9F:
    case 0xA0:  // MOV AL/EAX, memory
    case 0xA1:
    case 0xA8:  // TEST AL/EAX, immediate
    case 0xA9:
    case 0xC2:  // RET
    case 0xC3:
    case 0xC9:  // LEAVE
    case 0xE9:  // JMP
    case 0xEB:
    case 0xF5:  // CMC
      return Use::NONE;
    case 0x86:  // XCHG r/m, register
    case 0x87:
    case 0x88:  // MOV r/m, register
    case 0x89:
    case 0x8C:  // MOV r/m, segment
    case 0xC0:  // shifts and rotates by an immediate
    case 0xC1:
    case 0xC6:  // MOV r/m, immediate
    case 0xC7:
      return Use::RM_WRITTEN;
    case 0x80:
    case 0x81:
    case 0x82:
    case 0x83:
    case 0x8F:
    case 0xF6:
    case 0xF7:
    case 0xFE:
    case 0xFF:
      return Use::GROUP;
  }
  return Use::UNKNOWN;
}

Use TwoByte(uint8_t Op) {
  if (Op >= 0x40 && Op < 0x50) return Use::NONE;        // CMOVcc
  if (Op >= 0x80 && Op < 0x90) return Use::NONE;        // Jcc
  if (Op >= 0x90 && Op < 0xA0) return Use::RM_WRITTEN;  // SETcc
  if (Op >= 0xC8 && Op < 0xD0) return Use::NONE;        // BSWAP
  switch (Op) {
    case 0x1F:  // NOP r/m
    case 0x31:  // RDTSC
    case 0xA2:  // CPUID
    case 0xA3:  // BT r/m, register
    case 0xAF:  // IMUL register, r/m
    case 0xB6:  // MOVZX, MOVSX
    case 0xB7:
    case 0xBC:  // BSF, BSR
    case 0xBD:
    case 0xBE:
    case 0xBF:
      return Use::NONE;
    case 0xA0:  // PUSH FS, GS
    case 0xA8:
      return Use::PUSHES;
    case 0xA4:  // SHLD, SHRD
    case 0xA5:
    case 0xAC:
    case 0xAD:
      return Use::RM_WRITTEN;
    case 0xBA:
      return Use::GROUP;
  }
  return Use::UNKNOWN;
}

// The groups whose ModRM reg field picks the operation.
Use Group(bool TwoBytes, uint8_t Op, uint8_t Reg) {
  if (TwoBytes) {  // 0F BA: BT, BTS, BTR, BTC r/m, immediate
    if (Reg == 4) return Use::NONE;
    return Reg > 4 ? Use::RM_WRITTEN : Use::UNKNOWN;
  }
  switch (Op) {
    case 0x80:  // ALU r/m, immediate: CMP is /7
    case 0x81:
    case 0x82:
    case 0x83:
      return Reg == 7 ? Use::NONE : Use::RM_WRITTEN;
    case 0x8F:  // POP r/m, whose address counts from the stack pointer after the pop
      return Reg == 0 ? Use::POP_RM : Use::UNKNOWN;
    case 0xF6:  // TEST, NOT, NEG, MUL, IMUL, DIV, IDIV
    case 0xF7:
      return Reg == 2 || Reg == 3 ? Use::RM_WRITTEN : Use::NONE;
    case 0xFE:  // INC, DEC r/m8
      return Reg <= 1 ? Use::RM_WRITTEN : Use::UNKNOWN;
    case 0xFF:  // INC, DEC, CALL, far CALL, JMP, far JMP, PUSH r/m
      if (Reg <= 1) return Use::RM_WRITTEN;
      if (Reg == 2 || Reg == 6) return Use::PUSHES;
      return Reg == 4 ? Use::NONE : Use::UNKNOWN;
  }
  return Use::UNKNOWN;
}

// How many bytes a store to the r/m operand writes: byte forms have the low
// opcode bit clear (but for MOV r/m, segment, which stores 16 bits).
uint32_t StoreLength(bool TwoBytes, uint8_t Op, bool OperandSize16) {
  const bool Byte = TwoBytes ? Op >= 0x90 && Op < 0xA0 : (Op & 1) == 0 && Op != 0x8C;
  if (Byte) return 1;
  return OperandSize16 || (!TwoBytes && Op == 0x8C) ? 2 : 4;
}

}  // namespace

GdbStepWrites GdbStepWritesOf(const uint8_t *Code, size_t Length,
                              const GdbGeneralRegisters &Registers) {
  const GdbStepWrites Unknown{GdbStepWrites::UNKNOWN}, Anywhere{GdbStepWrites::ANYWHERE};
  bool OperandSize16 = false, AddressSize16 = false, FsGs = false;
  size_t At = 0;
  for (; At < Length && IsPrefix(Code[At]); At++) {
    OperandSize16 = OperandSize16 || Code[At] == 0x66;
    AddressSize16 = AddressSize16 || Code[At] == 0x67;
    FsGs = FsGs || Code[At] == 0x64 || Code[At] == 0x65;
  }
  if (At >= Length) return Unknown;
  const bool TwoBytes = Code[At] == TWO_BYTE_ESCAPE;
  if (TwoBytes && ++At >= Length) return Unknown;
  const uint8_t Op = Code[At++];
  Use Used = TwoBytes ? TwoByte(Op) : OneByte(Op);
  if (Used == Use::GROUP) {
    if (At >= Length) return Unknown;
    Used = Group(TwoBytes, Op, (Code[At] >> 3) & 7);
  }
  switch (Used) {
    case Use::NONE:
      return {GdbStepWrites::NOTHING};
    case Use::PUSHES:
      return {GdbStepWrites::BELOW_STACK};
    case Use::RM_WRITTEN:
    case Use::POP_RM:
      break;
    default:
      return Unknown;
  }
  if (At >= Length) return Unknown;
  const uint8_t ModRm = Code[At++];
  const uint8_t Mod = ModRm >> 6, Rm = ModRm & 7;
  if (Mod == MOD_REGISTER) return {GdbStepWrites::NOTHING};
  if (Used == Use::POP_RM || AddressSize16 || FsGs) return Anywhere;
  // The operand's address: base, scaled index, displacement.
  auto Take32 = [&](uint32_t &Value) {
    if (At + 4 > Length) return false;
    Value = (uint32_t)Code[At] | (uint32_t)Code[At + 1] << 8 | (uint32_t)Code[At + 2] << 16 |
            (uint32_t)Code[At + 3] << 24;
    At += 4;
    return true;
  };
  uint32_t Address = 0, Displacement = 0;
  if (Rm == SIB_FOLLOWS) {
    if (At >= Length) return Unknown;
    const uint8_t Sib = Code[At++];
    const uint8_t Scale = Sib >> 6, Index = (Sib >> 3) & 7, Base = Sib & 7;
    if (Index != NO_INDEX) Address += Registers[Index] << Scale;
    if (Base == DISPLACEMENT_ONLY && Mod == 0) {
      if (!Take32(Displacement)) return Unknown;
      Address += Displacement;
    } else {
      Address += Registers[Base];
    }
  } else if (Rm == DISPLACEMENT_ONLY && Mod == 0) {
    if (!Take32(Displacement)) return Unknown;
    Address = Displacement;
  } else {
    Address = Registers[Rm];
  }
  if (Mod == 1) {
    if (At >= Length) return Unknown;
    Address += (uint32_t)(int32_t)(int8_t)Code[At++];
  } else if (Mod == 2) {
    if (!Take32(Displacement)) return Unknown;
    Address += Displacement;
  }
  const uint32_t Stored = StoreLength(TwoBytes, Op, OperandSize16);
  if ((uint64_t)Address + Stored > 0x100000000ull) return Anywhere;  // it wraps
  return {GdbStepWrites::RANGE, Address, Stored};
}

}  // namespace peihost
