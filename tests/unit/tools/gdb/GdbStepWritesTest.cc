// What a stepped instruction may write, for the encodings compilers emit: the sure
// answers only where opcode, ModRM and SIB say so, a store's bytes from the
// registers before the step, and no answer from bytes cut short.
#include <gtest/gtest.h>

#include <vector>

#include "tools/gdb/GdbStepWrites.h"

namespace peihost {
namespace {

using W = GdbStepWrites;

// EAX, ECX, EDX, EBX, ESP, EBP, ESI, EDI
const GdbGeneralRegisters REGISTERS = {0x2000, 2, 0x3300, 0x4400, 0x8000, 0x9000, 0xA000, 0xB000};

// One table of machine code goes through GdbStepWritesOf with the single register set above. The
// addresses in the RANGE rows are worked out from REGISTERS, so changing a value there means
// recomputing the rows that use it: [ecx-4] falls below 0 only because ECX is 2.
TEST(GdbStepWrites, KnowsWhatTheCommonInstructionsWrite) {
  struct Case {
    const char *Instruction;
    // Its size is the count of bytes the decoder may look at, so a row that leaves off trailing
    // bytes stands for an instruction cut short.
    std::vector<uint8_t> Code;
    W::Kind What;
    // Filled in by the RANGE rows alone; elsewhere the zeros are no expectation, as the loop skips
    // them.
    uint32_t Address = 0, Length = 0;
  };
  // Some rows share an opcode and differ in ModRM: 0x83 with 7 in the middle bits is cmp and
  // writes nothing, with 0 it is add and stores. In [esp+ecx*4+0x10] the SIB byte 0x8C gives scale
  // 4, index ECX and base ESP, so 0x8000 + 2*4 + 0x10 = 0x8018. In [ecx*8+0x100] mod 0 with base
  // bits 101 means no base register: 2*8 + 0x100 = 0x110. The displacement 0xF8 is signed, hence
  // 0x9000 - 8 = 0x8FF8.
  const std::vector<Case> Cases = {
      {"mov ebx, eax", {0x89, 0xC3}, W::NOTHING},
      {"mov eax, [ebp+8]", {0x8B, 0x45, 0x08}, W::NOTHING},
      {"mov ax, cx", {0x66, 0x89, 0xC8}, W::NOTHING},
      {"lea eax, [ebx+4]", {0x8D, 0x43, 0x04}, W::NOTHING},
      {"sub esp, 16", {0x83, 0xEC, 0x10}, W::NOTHING},
      {"cmp dword [ebp+8], 0", {0x83, 0x7D, 0x08, 0x00}, W::NOTHING},
      {"add eax, [ebx]", {0x03, 0x03}, W::NOTHING},
      {"test eax, eax", {0x85, 0xC0}, W::NOTHING},
      {"div ecx", {0xF7, 0xF1}, W::NOTHING},
      {"movzx eax, byte [ebp+8]", {0x0F, 0xB6, 0x45, 0x08}, W::NOTHING},
      {"sete al", {0x0F, 0x94, 0xC0}, W::NOTHING},
      {"bt dword [eax], 3", {0x0F, 0xBA, 0x20, 0x03}, W::NOTHING},
      {"je +5", {0x74, 0x05}, W::NOTHING},
      {"jne near", {0x0F, 0x85, 0, 0, 0, 0}, W::NOTHING},
      {"ret", {0xC3}, W::NOTHING},
      {"rep ret", {0xF3, 0xC3}, W::NOTHING},
      {"leave", {0xC9}, W::NOTHING},
      {"pop ebx", {0x5B}, W::NOTHING},
      {"jmp [eax]", {0xFF, 0x20}, W::NOTHING},
      {"push ebp", {0x55}, W::BELOW_STACK},
      {"push 8", {0x6A, 0x08}, W::BELOW_STACK},
      {"push dword [ebp+8]", {0xFF, 0x75, 0x08}, W::BELOW_STACK},
      {"call rel32", {0xE8, 0, 0, 0, 0}, W::BELOW_STACK},
      {"call eax", {0xFF, 0xD0}, W::BELOW_STACK},
      // Stores: the operand's bytes.
      {"mov [ebp-8], eax", {0x89, 0x45, 0xF8}, W::RANGE, 0x8FF8, 4},
      {"mov [ebp+0x100], eax", {0x89, 0x85, 0x00, 0x01, 0, 0}, W::RANGE, 0x9100, 4},
      {"mov byte [eax], 1", {0xC6, 0x00, 0x01}, W::RANGE, 0x2000, 1},
      {"mov word [eax], 1", {0x66, 0xC7, 0x00, 0x01, 0x00}, W::RANGE, 0x2000, 2},
      {"mov [0x5000], eax", {0x89, 0x05, 0x00, 0x50, 0, 0}, W::RANGE, 0x5000, 4},
      {"mov [esp+ecx*4+0x10], eax", {0x89, 0x44, 0x8C, 0x10}, W::RANGE, 0x8018, 4},
      {"mov [eax+ebx], ecx", {0x89, 0x0C, 0x18}, W::RANGE, 0x6400, 4},
      {"mov [ecx*8+0x100], eax", {0x89, 0x04, 0xCD, 0x00, 0x01, 0, 0}, W::RANGE, 0x110, 4},
      {"add dword [ebp+8], 1", {0x83, 0x45, 0x08, 0x01}, W::RANGE, 0x9008, 4},
      {"add [ebx], eax", {0x01, 0x03}, W::RANGE, 0x4400, 4},
      {"neg dword [eax]", {0xF7, 0x18}, W::RANGE, 0x2000, 4},
      {"inc byte [esi]", {0xFE, 0x06}, W::RANGE, 0xA000, 1},
      {"xchg [eax], ebx", {0x87, 0x18}, W::RANGE, 0x2000, 4},
      {"sete [eax]", {0x0F, 0x94, 0x00}, W::RANGE, 0x2000, 1},
      {"bts dword [eax], 3", {0x0F, 0xBA, 0x28, 0x03}, W::RANGE, 0x2000, 4},
      {"mov [eax], es", {0x8C, 0x00}, W::RANGE, 0x2000, 2},
      {"lock inc dword [eax]", {0xF0, 0xFF, 0x00}, W::RANGE, 0x2000, 4},
      // Stores whose bytes the registers do not give.
      {"mov fs:[eax], ebx", {0x64, 0x89, 0x18}, W::ANYWHERE},
      {"mov [bx], eax (16-bit addressing)", {0x67, 0x89, 0x07}, W::ANYWHERE},
      {"pop dword [eax]", {0x8F, 0x00}, W::ANYWHERE},
      {"mov [ecx-4], eax (below 0)", {0x89, 0x41, 0xFC}, W::ANYWHERE},
      // Not in the table.
      {"rep stosd", {0xF3, 0xAB}, W::UNKNOWN},
      {"movsb", {0xA4}, W::UNKNOWN},
      {"mov [0x5000], eax (moffs)", {0xA3, 0x00, 0x50, 0, 0}, W::UNKNOWN},
      {"int 0x21", {0xCD, 0x21}, W::UNKNOWN},
      {"int3", {0xCC}, W::UNKNOWN},
      {"out dx, al", {0xEE}, W::UNKNOWN},
      {"lidt [eax]", {0x0F, 0x01, 0x18}, W::UNKNOWN},
      {"cmpxchg [ebx], ecx", {0x0F, 0xB1, 0x0B}, W::UNKNOWN},
      {"fstp dword [eax]", {0xD9, 0x18}, W::UNKNOWN},
      {"movaps xmm0, [eax]", {0x0F, 0x28, 0x00}, W::UNKNOWN},
      // Cut short: no answer without the bytes that decide.
      {"mov r/m without its ModRM", {0x89}, W::UNKNOWN},
      {"mov [ebp+disp32] without all of it", {0x89, 0x85, 0x00, 0x01}, W::UNKNOWN},
      {"a SIB without its byte", {0x89, 0x04}, W::UNKNOWN},
      {"a prefix alone", {0x66}, W::UNKNOWN},
      {"the two-byte escape alone", {0x0F}, W::UNKNOWN},
      {"nothing", {}, W::UNKNOWN},
  };
  for (const Case &C : Cases) {
    // The last row passes a length of 0, which has to give UNKNOWN without a byte being read.
    const GdbStepWrites Got = GdbStepWritesOf(C.Code.data(), C.Code.size(), REGISTERS);
    EXPECT_EQ(Got.What, C.What) << C.Instruction;
    // An address and a length mean something only for RANGE; the other kinds are settled by What.
    if (C.What != W::RANGE) continue;
    EXPECT_EQ(Got.Address, C.Address) << C.Instruction;
    // The length follows the operand size: 4 bytes by default, 2 after a 0x66 prefix, 1 for the
    // byte opcodes. A segment register stores 2 without any prefix.
    EXPECT_EQ(Got.Length, C.Length) << C.Instruction;
  }
}

}  // namespace
}  // namespace peihost
