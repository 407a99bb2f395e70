// Memory, I/O ports and MSRs: counts at the read limit, the Ex forms, a write's
// end byte, port sizes, MSR values.
#include <gtest/gtest.h>

#include "tests/unit/remote/RemoteBed.h"
#include "tests/unit/remote/Requests.h"

namespace remote_test {
namespace {

constexpr uint32_t RAM_BASE = 0x00200000;

TEST(RemoteMemory, ReadsUpToTheLimit) {
  for (bool Extended : {false, true}) {
    SCOPED_TRACE(Extended ? "ReadMemoryEx" : "ReadMemory");
    RemoteBed Bed;
    // Twice the limit, so that the read of 1025 bytes would still lie within RAM and its refusal
    // can only come from the count.
    uint8_t *Ram = Bed.Ram(RAM_BASE, 2048);
    for (uint32_t Index = 0; Index < 2048; Index++) {
      // Since 7 is odd, 256 neighbouring bytes all differ, and a reply that starts at the wrong
      // offset does not match.
      Ram[Index] = (uint8_t)(Index * 7);
    }
    Packet Full = Bed.Ask(ReadMemory(RAM_BASE, 1024, Extended));
    // 12 bytes for a reply with status only, plus the 1024 bytes read.
    EXPECT_EQ(Full.Header.PacketLength, 1036);
    EXPECT_EQ(Full.Word(0), REMOTE_STATUS_DONE);
    EXPECT_EQ(Bytes(Full.Data.begin() + 4, Full.Data.end()), Bytes(Ram, Ram + 1024));

    // The full read above may have left entries; the log has to start empty for the check on the
    // refused read to mean anything.
    Bed.M.MmioLog.clear();
    Packet Over = Bed.Ask(ReadMemory(RAM_BASE, 1025, Extended));
    EXPECT_EQ(Over.Header.PacketLength, 12);
    EXPECT_EQ(Over.Word(0), REMOTE_STATUS_COUNT_TOO_LARGE);
    EXPECT_TRUE(Bed.M.MmioLog.empty()) << "refused before anything is read";

    // A count of 0 is a success without data, not an error.
    Packet None = Bed.Ask(ReadMemory(RAM_BASE, 0, Extended));
    EXPECT_EQ(None.Header.PacketLength, 12);
    EXPECT_EQ(None.Word(0), REMOTE_STATUS_DONE);

    // The upper half of the address is not used.
    Packet High = Bed.Ask(ReadMemory(0xFFFFFFFF00000000ull | (RAM_BASE + 3), 2, Extended));
    EXPECT_EQ(Bytes(High.Data.begin() + 4, High.Data.end()), Bytes(Ram + 3, Ram + 5));
  }
}

TEST(RemoteMemory, WritesByteByByteUpToTheEndByte) {
  for (bool Extended : {false, true}) {
    SCOPED_TRACE(Extended ? "WriteMemoryEx" : "WriteMemory");
    RemoteBed Bed;
    uint8_t *Ram = Bed.Ram(RAM_BASE, 4096);
    // 3000 bytes are well over the 1024 a read may ask for, and from offset 8 they still end
    // inside the 4096 bytes of RAM.
    Bytes Values(3000);
    for (size_t Index = 0; Index < Values.size(); Index++) {
      Values[Index] = (uint8_t)(Index ^ 0x5A);
    }
    Packet P = Bed.Ask(WriteMemory(0x1234567800000000ull | (RAM_BASE + 8), Values, Extended));
    EXPECT_EQ(P.Header.PacketLength, 12);
    EXPECT_EQ(P.Word(0), REMOTE_STATUS_DONE);
    EXPECT_EQ(Bytes(Ram + 8, Ram + 8 + Values.size()), Values) << "no limit on a write";
    // A count of 0 takes the end byte at once.
    EXPECT_EQ(Bed.Ask(WriteMemory(RAM_BASE, {}, Extended)).Word(0), REMOTE_STATUS_DONE);
  }
}

// A write stores each byte as it arrives; one whose byte after the data is not
// the end byte gets no reply.
TEST(RemoteMemory, WriteWithoutItsEndByteIsNotAnswered) {
  RemoteBed Bed;
  uint8_t *Ram = Bed.Ram(RAM_BASE, 16);
  std::string Line = Framed(WriteMemory(RAM_BASE, {1, 2, 3}));
  Line.back() = 4;  // one byte more than the count says
  // Serve is used here because Ask expects exactly one reply and would fail without it.
  Session S = Bed.Serve(Line);
  EXPECT_TRUE(S.Out.Packets.empty());
  // The fourth byte stays 0: the 4 was taken in the end byte's place and not stored as data.
  EXPECT_EQ(Bytes(Ram, Ram + 4), Bytes({1, 2, 3, 0}));
}

TEST(RemotePorts, ReadSizes) {
  RemoteBed Bed;
  Bed.M.AddPortDevice(0x510, 0x513,
                      {[](uint16_t, uint8_t Width) -> uint32_t {
                         // Each width answers with its own value, so the reply shows which access
                         // the agent made. The value travels low byte first: 0xBEEF comes back as
                         // EF BE.
                         return Width == 4 ? 0xA1B2C3D4 : Width == 2 ? 0xBEEF : 0x5A;
                       },
                       nullptr});
  struct Case {
    uint16_t Size;
    uint32_t Status;
    Bytes Value;
  };
  for (const Case &C : std::vector<Case>{{1, 0, {0x5A}},
                                         {2, 0, {0xEF, 0xBE}},
                                         {4, 0, {0xD4, 0xC3, 0xB2, 0xA1}},
                                         {3, 3, {}},
                                         {0, 3, {}},
                                         {8, 3, {}}}) {
    SCOPED_TRACE(C.Size);
    Bed.M.PortLog.clear();
    Packet P = Bed.Ask(ReadPort(0x510, C.Size));
    EXPECT_EQ(P.Header.PacketLength, 12 + C.Value.size());
    EXPECT_EQ(P.Word(0), C.Status);
    EXPECT_EQ(Bytes(P.Data.begin() + 4, P.Data.end()), C.Value);
    // An unsupported size must not touch the port at all, since reading a port can have side
    // effects on a device.
    EXPECT_EQ(Bed.M.PortReads(0x510).size(), C.Value.empty() ? 0u : 1u);
  }
}

TEST(RemotePorts, WriteSizes) {
  RemoteBed Bed;
  for (uint16_t Size : {1, 2, 4}) {
    Bed.M.PortLog.clear();
    EXPECT_EQ(Bed.Ask(WritePort(0x80, Size, 0x12345678)).Word(0), REMOTE_STATUS_DONE);
    // Size 4 is handled apart because shifting a 32-bit value by 32 is undefined. For the others
    // the mask keeps the low bytes: size 1 leaves 0x78, size 2 leaves 0x5678.
    uint32_t Mask = Size == 4 ? 0xFFFFFFFF : (1u << (8 * Size)) - 1;
    // Comparing the whole log also proves that there was one access of the full width, not several
    // single bytes.
    EXPECT_EQ(Bed.M.PortWrites(0x80),
              (std::vector<sim::PortAccess>{{0x80, (uint8_t)Size, true, 0x12345678 & Mask}}));
  }
  // Another size reads no value: the end byte follows the size at once.
  Bed.M.PortLog.clear();
  EXPECT_EQ(Bed.Ask(WritePort(0x80, 3, 0)).Word(0), REMOTE_STATUS_UNSUPPORTED);
  // The extra byte 1 stands where the end byte is due after size 3, so the packet gets no reply,
  // not even a refusal.
  Session WithValue = Bed.Serve(Command(REMOTE_WRITE_PORT, Data().U16(0).U16(0x80).U16(3).U8(1)));
  EXPECT_TRUE(WithValue.Out.Packets.empty());
  EXPECT_TRUE(Bed.M.PortWrites(0x80).empty());
}

TEST(RemoteMsrs, ReadAndWrite) {
  RemoteBed Bed;
  Bed.M.Msrs[0x1B] = 0xFEE00900;
  Bed.M.Msrs[0x2FF] = 0;
  Packet P = Bed.Ask(ReadMsr(0x1B));
  // 12 bytes as for a status alone, plus the 8 bytes of the MSR value.
  EXPECT_EQ(P.Header.PacketLength, 20);
  EXPECT_EQ(P.Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(P.Quad(4), 0xFEE00900u);
  // Bit 32 is set, so a write that kept only the low half would be noticed.
  EXPECT_EQ(Bed.Ask(WriteMsr(0x2FF, 0x0000000100000C06ull)).Word(0), REMOTE_STATUS_DONE);
  EXPECT_EQ(Bed.M.Msrs[0x2FF], 0x0000000100000C06ull);
}

}  // namespace
}  // namespace remote_test
