// Register groups against the saved record of the stop: the IA32 groups, the X64
// groups against an X64 record, the groups that do not fit the record, writes
// that are stored only once they arrived whole.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

namespace remote_test {
namespace {

std::vector<uint32_t> Words(const Packet &P, size_t First, size_t Count) {
  std::vector<uint32_t> Result;
  for (size_t Index = First; Index < First + Count; Index++) {
    Result.push_back(P.Word(Index));
  }
  return Result;
}

void FillIa32(EFI_SYSTEM_CONTEXT_IA32 &S) {
  S.Eax = 0xA0;
  S.Ebx = 0xB0;
  S.Ecx = 0xC0;
  S.Edx = 0xD0;
  S.Edi = 0xD1;
  S.Esi = 0x51;
  S.Ebp = 0xB9;
  S.Esp = 0x59;
  S.Ss = 0x18;
  S.Eflags = 0x246;
  S.Eip = 0xFFF01234;
  S.Cs = 0x10;
  S.Ds = 0x1D;
  S.Es = 0x1E;
  S.Fs = 0x1F;
  S.Gs = 0x16;
  S.ExceptionData = 0x0D;
  S.Cr2 = 0xC2C2C2C2;
  S.Dr0 = 0xD0D0;
  S.Dr1 = 0xD1D1;
  S.Dr2 = 0xD2D2;
  S.Dr3 = 0xD3D3;
  S.Dr6 = 0x4000;
  S.Dr7 = 0x0403;
}

TEST(RemoteRegisters, Ia32GroupsInTheirOrder) {
  RemoteBed Bed;
  FillIa32(Bed.Saved());
  Bed.Record().Vector = 13;

  Packet General = Bed.Ask(ReadRegisters(REMOTE_GROUP_IA32_GENERAL));
  EXPECT_EQ(General.Header.PacketLength, 76);
  EXPECT_EQ(General.Word(0), REMOTE_STATUS_DONE);
  std::vector<uint32_t> ExpectedGeneral = {0xA0, 0xB0,  0xC0,       0xD0, 0xD1, 0x51, 0xB9, 0x59,
                                           0x18, 0x246, 0xFFF01234, 0x10, 0x1D, 0x1E, 0x1F, 0x16};
  EXPECT_EQ(Words(General, 1, 16), ExpectedGeneral);

  Packet Float = Bed.Ask(ReadRegisters(REMOTE_GROUP_IA32_FLOAT));
  EXPECT_EQ(Float.Header.PacketLength, 536);
  EXPECT_EQ(Float.Data, Bytes(Data().U32(0).Raw(Bytes(524, 0))));

  Packet Exception = Bed.Ask(ReadRegisters(REMOTE_GROUP_IA32_EXCEPTION));
  EXPECT_EQ(Exception.Header.PacketLength, 24);
  EXPECT_EQ(Words(Exception, 0, 4), (std::vector<uint32_t>{0, 13, 0x0D, 0xC2C2C2C2}));

  Packet Debug = Bed.Ask(ReadRegisters(REMOTE_GROUP_IA32_DEBUG));
  EXPECT_EQ(Debug.Header.PacketLength, 44);
  EXPECT_EQ(Words(Debug, 1, 8),
            (std::vector<uint32_t>{0xD0D0, 0xD1D1, 0xD2D2, 0xD3D3, 0, 0, 0x4000, 0x0403}));
}

TEST(RemoteRegisters, X64GroupsAgainstAnX64Record) {
  RemoteBed Bed;
  EFI_SYSTEM_CONTEXT_X64 &S = Bed.UseX64Record();
  uint64_t *General[] = {&S.Rax, &S.Rbx, &S.Rcx, &S.Rdx,    &S.Rdi, &S.Rsi, &S.Rbp,
                         &S.Rsp, &S.R8,  &S.R9,  &S.R10,    &S.R11, &S.R12, &S.R13,
                         &S.R14, &S.R15, &S.Rip, &S.Rflags, &S.Cs,  &S.Fs,  &S.Gs};
  for (size_t Index = 0; Index < 21; Index++) {
    *General[Index] = 0x1111111100000000ull * (Index + 1) + Index;
  }
  S.ExceptionData = 0xFFFFFFFF0000000Eull;
  S.Cr2 = 0x123456789ABCDEF0ull;
  S.Dr0 = 0xD0;
  S.Dr6 = 0xFFFF4FF0;
  S.Dr7 = 0x400;
  Bed.Record().Vector = 14;

  Packet P = Bed.Ask(ReadRegisters(REMOTE_GROUP_X64_GENERAL));
  EXPECT_EQ(P.Header.PacketLength, 180);
  for (size_t Index = 0; Index < 21; Index++) {
    EXPECT_EQ(P.Quad(4 + 8 * Index), *General[Index]) << Index;
  }
  Packet Exception = Bed.Ask(ReadRegisters(REMOTE_GROUP_X64_EXCEPTION));
  EXPECT_EQ(Exception.Header.PacketLength, 28);
  EXPECT_EQ(Exception.Word(1), 14u);
  EXPECT_EQ(Exception.Word(2), 0x0Eu) << "the low half of ExceptionData";
  EXPECT_EQ(Exception.Quad(12), 0x123456789ABCDEF0ull);
  Packet Debug = Bed.Ask(ReadRegisters(REMOTE_GROUP_X64_DEBUG));
  EXPECT_EQ(Debug.Header.PacketLength, 76);
  EXPECT_EQ(Debug.Quad(4), 0xD0u);
  EXPECT_EQ(Debug.Quad(4 + 8 * 4), 0u);
  EXPECT_EQ(Debug.Quad(4 + 8 * 6), 0xFFFF4FF0u);
  EXPECT_EQ(Debug.Quad(4 + 8 * 7), 0x400u);
  EXPECT_EQ(Bed.Ask(ReadRegisters(REMOTE_GROUP_X64_FLOAT)).Header.PacketLength, 536);

  Bytes Values;
  for (uint64_t Index = 0; Index < 21; Index++) {
    Values = Data().Raw(Values).U64(0xABCD000000000000ull | Index);
  }
  EXPECT_EQ(Bed.Ask(WriteRegisters(REMOTE_GROUP_X64_GENERAL, Values)).Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(S.Rax, 0xABCD000000000000ull);
  EXPECT_EQ(S.Rip, 0xABCD000000000010ull);
  EXPECT_EQ(S.Gs, 0xABCD000000000014ull);
}

// Unknown groups, and groups whose fields lie beyond the record: status 3 with
// nothing after it; a write of such a group is read to its end first.
TEST(RemoteRegisters, GroupsTheRecordCannotServe) {
  RemoteBed Bed;
  for (uint32_t Group : {0u, 7u, 8u, 9u, 12u, 0xFFFFFFFFu, REMOTE_GROUP_X64_GENERAL}) {
    Packet P = Bed.Ask(ReadRegisters(Group));
    EXPECT_EQ(P.Header.PacketLength, 12) << Group;
    EXPECT_EQ(P.Word(0), REMOTE_STATUS_UNSUPPORTED) << Group;
  }
  EFI_SYSTEM_CONTEXT_IA32 Before = Bed.Saved();
  Session S = Bed.Serve(Framed(WriteRegisters(REMOTE_GROUP_X64_GENERAL, Bytes(168, 0xEE))) +
                        Framed(Command(REMOTE_GET_VERSION, {}, 0x31)));
  ASSERT_EQ(S.Out.Packets.size(), 2u);
  EXPECT_EQ(S.Out.Packets[0].Word(0), REMOTE_STATUS_UNSUPPORTED);
  EXPECT_EQ(S.Out.Packets[1].Header.SequenceNumber, 0x31);
  EXPECT_EQ(0, std::memcmp(&Before, &Bed.Saved(), sizeof(Before)));

  // A layout the agent does not know: only the floating-point group, which needs
  // no record, is served.
  Bed.Record().Architecture = 2;
  EXPECT_EQ(Bed.Ask(ReadRegisters(REMOTE_GROUP_IA32_GENERAL)).Word(0), REMOTE_STATUS_UNSUPPORTED);
  EXPECT_EQ(Bed.Ask(ReadRegisters(REMOTE_GROUP_IA32_FLOAT)).Header.PacketLength, 536);
}

// Only groups 1, 2, 4 and 5 take writes; the others get no reply, and their data
// is dropped with the packet.
TEST(RemoteRegisters, ReadOnlyGroupsTakeNoWrites) {
  RemoteBed Bed;
  for (uint32_t Group : {REMOTE_GROUP_IA32_EXCEPTION, REMOTE_GROUP_IA32_DEBUG, 0u}) {
    Session S = Bed.Serve(WriteRegisters(Group, Data().U32(0x41414141)));
    EXPECT_TRUE(S.Out.Packets.empty()) << Group;
    EXPECT_TRUE(S.Keys.empty()) << Visible(S.Keys);
  }
}

TEST(RemoteRegisters, FloatGroupWriteIsReadAndDropped) {
  RemoteBed Bed;
  FillIa32(Bed.Saved());
  EFI_SYSTEM_CONTEXT_IA32 Before = Bed.Saved();
  Packet P = Bed.Ask(WriteRegisters(REMOTE_GROUP_IA32_FLOAT, Bytes(524, 0xFA)));
  EXPECT_EQ(P.Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(0, std::memcmp(&Before, &Bed.Saved(), sizeof(Before)));
}

// The values reach the interrupted code: written at a stop, they are what the
// processor has once the agent returns (ESP, SS and CS excepted).
TEST(RemoteRegisters, WrittenRegistersReachTheProcessor) {
  RemoteBed Bed;
  Bed.Attach();
  Bed.Record().SystemContext = nullptr;
  Data Values;
  for (uint32_t Value : {0x11u, 0x22u, 0x33u, 0x44u, 0x55u, 0x66u, 0x77u, 0x88u, 0x18u, 0x10246u,
                         0x00401000u, 0x10u, 0x18u, 0x18u, 0x18u, 0x18u}) {
    Values.U32(Value);
  }
  // The notification of the stop is acknowledged, then the registers are written
  // and the stop ends.
  Request Ack = Command(REMOTE_NOTIFY_EXCEPTION | REMOTE_REPLY_BIT, {}, 0x40);
  Bed.M.SerialSend(Framed(Ack) + Framed(WriteRegisters(REMOTE_GROUP_IA32_GENERAL, Values)) +
                   Framed(Command(REMOTE_CONTINUE, Data().U32(0))));
  sim::RunResult Run = Bed.M.Run([&] { Bed.M.DeliverBreakpoint(0x00300000); });
  EXPECT_EQ(Run.End, sim::RunEnd::Returned);
  EXPECT_EQ(Bed.M.LastRecord.Eip, 0x00401000u);
  EXPECT_EQ(Bed.M.Registers.Eax, 0x11u);
  EXPECT_EQ(Bed.M.Registers.Edx, 0x44u);
  EXPECT_EQ(Bed.M.Registers.Ebp, 0x77u);
  EXPECT_EQ(Bed.M.Registers.Eflags, 0x10246u) << "RF is set on the way back";
  Line Out = SplitLine(Bed.M.SerialTake());
  ASSERT_EQ(Out.Packets.size(), 3u);  // the notification, the write's reply, continue's
  EXPECT_EQ(Out.Packets[0].Header.CommandCode, REMOTE_NOTIFY_EXCEPTION);
  EXPECT_EQ(Out.Packets[1].Word(0), REMOTE_STATUS_DONE);
}

// A write cut short stores nothing: the values are stored once the end byte came.
TEST(RemoteRegisters, WriteCutShortChangesNothing) {
  RemoteBed Bed;
  FillIa32(Bed.Saved());
  EFI_SYSTEM_CONTEXT_IA32 Before = Bed.Saved();
  std::string Whole = Framed(WriteRegisters(REMOTE_GROUP_IA32_GENERAL, Bytes(64, 0x77)));
  for (const std::string &Cut :
       {Whole.substr(0, Whole.size() - 10), Whole.substr(0, Whole.size() - 1) + "\x01"}) {
    Session S = Bed.Serve(Cut);
    EXPECT_TRUE(S.Out.Packets.empty());
    EXPECT_EQ(0, std::memcmp(&Before, &Bed.Saved(), sizeof(Before)));
  }
}

}  // namespace
}  // namespace remote_test
