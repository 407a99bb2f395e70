// The requests of the command table, each with its data as the agent reads it
// and its reply checked before use.
#include "tools/base/HexText.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {

namespace {

// The second word of a register request, after a zero word, selects one of these groups.
constexpr uint32_t REGISTER_GROUP_IA32 = 1;
constexpr uint32_t REGISTER_GROUP_EXCEPTION = 3;
constexpr uint32_t REGISTER_GROUP_DEBUG = 10;

void Put16(Bytes &To, uint16_t Value) {
  To.resize(To.size() + 2);
  BytesPut16(&To[To.size() - 2], Value);
}
void Put32(Bytes &To, uint32_t Value) {
  To.resize(To.size() + 4);
  BytesPut32(&To[To.size() - 4], Value);
}
void Put64(Bytes &To, uint64_t Value) {
  To.resize(To.size() + 8);
  BytesPut64(&To[To.size() - 8], Value);
}
// A UDP port as it stands in a header: most significant byte first.
void PutPort(Bytes &To, uint16_t Port) {
  To.push_back((uint8_t)(Port >> 8));
  To.push_back((uint8_t)Port);
}

// Demands the exact size, so the callers can index the data afterwards. It throws a plain
// ToolError, which keeps a malformed reply apart from a RemoteRefused.
void NeedSize(const RemoteMessage &Reply, size_t Size) {
  if (Reply.Data.size() != Size)
    throw ToolError("the agent's reply to " + RemoteCommandName(Reply.Command()) + " carries " +
                    std::to_string(Reply.Data.size()) + " data bytes where " +
                    std::to_string(Size) + " belong");
}

}  // namespace

RemoteMessage RemoteClient::ExpectStatus(uint8_t Command, const Bytes &Data,
                                         const std::string &What, int Attempts) {
  RemoteMessage Reply = Exchange(Command, Data, Attempts);
  std::optional<uint32_t> Status = Reply.Status();
  // With no status the data is under 4 bytes, so this call is certain to throw and the dereference
  // below is never reached empty.
  if (!Status) NeedSize(Reply, 4);
  // Checked before the caller looks at the full size: a refused read that carries only its status
  // word is reported as refused, not as a reply of the wrong length.
  if (*Status != REMOTE_STATUS_DONE)
    throw RemoteRefused(What + ": " + RemoteStatusText(*Status), *Status);
  return Reply;
}

// The data is the two ports, then the text with a closing zero: 12 bytes for "peihost". Port 41140
// is 0xA0B4 and goes as A0 B4.
void RemoteClient::Connect(const std::string &Text) {
  Bytes Data;
  PutPort(Data, Settings_.Addressing.ReplyPort);
  PutPort(Data, Settings_.Addressing.NotifyPort);
  Data.insert(Data.end(), Text.begin(), Text.end());
  Data.push_back(0);
  NeedSize(ExpectStatus(REMOTE_CONNECT, Data, "connect"), 4);
}

void RemoteClient::Detach() { NeedSize(Exchange(REMOTE_DETACH, {}, 1), 0); }

RemoteTargetInfo RemoteClient::GetTargetInfo() {
  // This reply, like those of GetVersion and GetName, is taken as having no status word, so it
  // goes through Exchange directly and its data starts at offset 0.
  RemoteMessage Reply = Exchange(REMOTE_GET_TARGET_INFO, {});
  NeedSize(Reply, 12);
  RemoteTargetInfo Info;
  for (size_t Word = 0; Word < 3; Word++) Info.Words[Word] = BytesGet32(&Reply.Data[4 * Word]);
  return Info;
}

std::array<uint32_t, 4> RemoteClient::GetVersion() {
  RemoteMessage Reply = Exchange(REMOTE_GET_VERSION, {});
  NeedSize(Reply, 16);
  std::array<uint32_t, 4> Words;
  for (size_t Word = 0; Word < 4; Word++) Words[Word] = BytesGet32(&Reply.Data[4 * Word]);
  return Words;
}

std::string RemoteClient::GetName() {
  RemoteMessage Reply = Exchange(REMOTE_GET_NAME, {});
  // Any length is accepted, and the bytes are kept as they came, including a closing zero if there
  // is one.
  return std::string(Reply.Data.begin(), Reply.Data.end());
}

// Read once a stop: GDB asks for them after every step, and a step asks for them
// before it sets the trap flag.
RemoteIa32Registers RemoteClient::ReadRegisters() {
  // Answers from the copy kept for this stop without using the line, so whatever lets the machine
  // run has to clear Registers_ first.
  if (Registers_) return *Registers_;
  Bytes Data;
  Put32(Data, 0);
  Put32(Data, REGISTER_GROUP_IA32);
  RemoteMessage Reply = ExpectStatus(REMOTE_READ_REGISTERS, Data, "read registers");
  NeedSize(Reply, 4 + 4 * REMOTE_IA32_REGISTER_COUNT);
  RemoteIa32Registers Registers;
  for (size_t At = 0; At < Registers.size(); At++)
    Registers[At] = BytesGet32(&Reply.Data[4 + 4 * At]);
  Registers_ = Registers;
  return Registers;
}

void RemoteClient::WriteRegisters(const RemoteIa32Registers &Registers) {
  Bytes Data;
  Put32(Data, 0);
  Put32(Data, REGISTER_GROUP_IA32);
  for (uint32_t Value : Registers) Put32(Data, Value);
  NeedSize(ExpectStatus(REMOTE_WRITE_REGISTERS, Data, "write registers"), 4);
  // Reached only after the agent answered done. A refusal throws above and leaves the earlier
  // copy, which still matches the machine.
  Registers_ = Registers;  // the agent stores them as sent
}

RemoteDebugRegisters RemoteClient::ReadDebugRegisters() {
  Bytes Data;
  Put32(Data, 0);
  Put32(Data, REGISTER_GROUP_DEBUG);
  RemoteMessage Reply = ExpectStatus(REMOTE_READ_REGISTERS, Data, "read debug registers");
  NeedSize(Reply, 4 + 32);
  RemoteDebugRegisters Debug;
  for (size_t Slot = 0; Slot < 4; Slot++)
    Debug.Address[Slot] = BytesGet32(&Reply.Data[4 + 4 * Slot]);
  // Words 4 and 5 of the group are the two zero words, so DR6 is word 6 and DR7 word 7, counted
  // after the status.
  Debug.Dr6 = BytesGet32(&Reply.Data[4 + 24]);
  Debug.Dr7 = BytesGet32(&Reply.Data[4 + 28]);
  return Debug;
}

RemoteExceptionInfo RemoteClient::ReadExceptionInfo() {
  Bytes Data;
  Put32(Data, 0);
  Put32(Data, REGISTER_GROUP_EXCEPTION);
  RemoteMessage Reply = ExpectStatus(REMOTE_READ_REGISTERS, Data, "read the exception");
  NeedSize(Reply, 16);
  return {BytesGet32(&Reply.Data[4]), BytesGet32(&Reply.Data[8]), BytesGet32(&Reply.Data[12])};
}

// A Count of 2500 becomes requests of 1024, 1024 and 452 bytes. A Count of zero sends nothing, and
// a failure in a later piece throws away the pieces already read.
Bytes RemoteClient::ReadMemory(uint32_t Address, uint32_t Count) {
  Bytes Out;
  Out.reserve(Count);
  // Done is 64 bits wide so that it can reach any 32-bit Count without wrapping; the address of a
  // piece is cut to 32 bits and continues at 0 past the top.
  for (uint64_t Done = 0; Done < Count;) {
    const uint32_t Piece = (uint32_t)std::min<uint64_t>(Count - Done, REMOTE_MEMORY_READ_LIMIT);
    const uint32_t At = (uint32_t)(Address + Done);
    Bytes Data;
    Put64(Data, At);
    Put32(Data, Piece);
    RemoteMessage Reply =
        ExpectStatus(REMOTE_READ_MEMORY, Data, "read memory at " + HexText(At, 8));
    NeedSize(Reply, 4 + Piece);
    Out.insert(Out.end(), Reply.Data.begin() + 4, Reply.Data.end());
    Done += Piece;
  }
  return Out;
}

// Pieces are written in rising order and each is confirmed before the next. When one fails, those
// before it stay written.
void RemoteClient::WriteMemory(uint32_t Address, const Bytes &Content) {
  size_t Done = 0;
  do {  // a write of nothing is still one request: the agent answers it
    const size_t Piece = std::min<size_t>(Content.size() - Done, REMOTE_MEMORY_READ_LIMIT);
    const uint32_t At = (uint32_t)(Address + Done);
    Bytes Data;
    Put64(Data, At);
    Put32(Data, (uint32_t)Piece);
    Data.insert(Data.end(), Content.begin() + Done, Content.begin() + Done + Piece);
    NeedSize(ExpectStatus(REMOTE_WRITE_MEMORY, Data, "write memory at " + HexText(At, 8)), 4);
    Done += Piece;
  } while (Done < Content.size());
}

uint32_t RemoteClient::ReadPort(uint16_t Port, uint16_t Size) {
  Bytes Data;
  Put16(Data, 0);
  Put16(Data, Port);
  Put16(Data, Size);
  RemoteMessage Reply =
      ExpectStatus(REMOTE_READ_PORT, Data,
                   "read port " + HexText(Port, 4) + " (" + std::to_string(Size) + " bytes)");
  NeedSize(Reply, 4u + Size);
  uint32_t Value = 0;
  // The first byte is the lowest: 34 12 gives 0x1234. Value has room for four bytes, so Size
  // should be 1, 2 or 4.
  for (size_t Byte = 0; Byte < Size; Byte++) Value |= (uint32_t)Reply.Data[4 + Byte] << (8 * Byte);
  return Value;
}

// Bits of Value above Size bytes are dropped: 0x1234 with Size 1 writes 0x34. Any other Size still
// sends the request, without value bytes, and leaves the answer to the agent's status.
void RemoteClient::WritePort(uint16_t Port, uint16_t Size, uint32_t Value) {
  Bytes Data;
  Put16(Data, 0);
  Put16(Data, Port);
  Put16(Data, Size);
  // The agent reads a value only for the sizes it serves.
  if (Size == 1 || Size == 2 || Size == 4)
    for (size_t Byte = 0; Byte < Size; Byte++) Data.push_back((uint8_t)(Value >> (8 * Byte)));
  NeedSize(ExpectStatus(REMOTE_WRITE_PORT, Data,
                        "write port " + HexText(Port, 4) + " (" + std::to_string(Size) + " bytes)"),
           4);
}

uint64_t RemoteClient::ReadMsr(uint32_t Index) {
  Bytes Data;
  Put32(Data, Index);
  Put16(Data, 0);
  RemoteMessage Reply = ExpectStatus(REMOTE_READ_MSR, Data, "read MSR " + HexText(Index, 8));
  // The status word, then the 64-bit value.
  NeedSize(Reply, 12);
  return BytesGet64(&Reply.Data[4]);
}

void RemoteClient::WriteMsr(uint32_t Index, uint64_t Value) {
  Bytes Data;
  Put32(Data, Index);
  Put16(Data, 0);
  Put64(Data, Value);
  NeedSize(ExpectStatus(REMOTE_WRITE_MSR, Data, "write MSR " + HexText(Index, 8)), 4);
}

void RemoteClient::SetBreakpoint(uint32_t Address) {
  Bytes Data;
  Put64(Data, Address);
  NeedSize(ExpectStatus(REMOTE_SET_BREAKPOINT, Data, "set a breakpoint at " + HexText(Address, 8)),
           4);
  size_t Extra = 0;
  // Each late reply with status done stands for one more slot taken: with two of them three slots
  // hold the address, and two are removed. The count is finished before the first removal, because
  // RemoveBreakpoint runs an exchange of its own and LateReplies covers only the last one. A late
  // reply without a status does not count.
  for (const RemoteMessage &Late : LateReplies()) Extra += Late.Status() == REMOTE_STATUS_DONE;
  while (Extra-- > 0) RemoveBreakpoint(Address);
}

void RemoteClient::RemoveBreakpoint(uint32_t Address) {
  Bytes Data;
  Put64(Data, Address);
  NeedSize(ExpectStatus(REMOTE_REMOVE_BREAKPOINT, Data,
                        "remove the breakpoint at " + HexText(Address, 8)),
           4);
}

void RemoteClient::Continue() {
  Bytes Data;
  Put32(Data, 0);
  // Sent once: a repeat could resume a machine that has stopped again in the meantime.
  NeedSize(Exchange(REMOTE_CONTINUE, Data, 1), 0);
}

// A locked agent does not reset: it answers with a status word instead.
void RemoteClient::Reset() {
  RemoteMessage Reply = Exchange(REMOTE_RESET, {}, 1);
  // Any status word at all means the reset did not happen, so its value is not compared with done;
  // success is a reply without data.
  if (std::optional<uint32_t> Status = Reply.Status())
    throw RemoteRefused("reset: " + RemoteStatusText(*Status), *Status);
  NeedSize(Reply, 0);
}

}  // namespace peihost
