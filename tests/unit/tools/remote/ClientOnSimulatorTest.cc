// The protocol client against the firmware's own handlers on the simulated
// machine (the remote protocol's test bed, which serves the line as the console
// does): every request the tools send, as the agent really reads and answers it.
#include <gtest/gtest.h>

#include "tests/unit/remote/RemoteBed.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {
namespace {

using remote_test::RemoteBed;

// The line to the bed: what the client writes is served at once, in virtual time,
// and what the agent sent comes back on the next read.
class BedLine final : public Transport {
 public:
  explicit BedLine(RemoteBed &Bed) : Bed_(Bed) {}
  bool Read(std::string &Into, Milliseconds) override {
    Into += Out_;
    Out_.clear();
    return true;
  }
  void Write(std::string_view Bytes) override {
    Bed_.M.SerialSend(std::string(Bytes));
    Bed_.M.Run([this] {
      do {
        Bed_.ServeLine();
      } while (Bed_.M.SerialPending() != 0);
    });
    Out_ += Bed_.M.SerialTake();
    if (HoldNext_) {
      Held_ = std::move(Out_);
      Out_.clear();
      HoldNext_ = false;
    } else {
      Out_ = std::move(Held_) + Out_;
      Held_.clear();
    }
  }
  // The answer to the next request comes only with the answer to the one after:
  // as from a QEMU that stalled past the client's time.
  void HoldNextAnswer() { HoldNext_ = true; }
  int Descriptor() const override { return -1; }
  const std::string &Name() const override { return Name_; }

 private:
  RemoteBed &Bed_;
  std::string Out_, Held_, Name_ = "simulator";
  bool HoldNext_ = false;
};

class ClientOnSimulator : public testing::Test {
 protected:
  explicit ClientOnSimulator(bool Unlocked = true) : Bed_(Unlocked), Line_(Bed_) {
    Settings_.ReplyTimeout = Milliseconds(50);
    Settings_.Attempts = 1;
  }
  RemoteBed Bed_;
  BedLine Line_;
  RemoteClientSettings Settings_;
  RemoteClient Client_{Line_, Settings_};
};

TEST_F(ClientOnSimulator, EveryRequestIsAnsweredAsTheClientReadsIt) {
  uint8_t *Ram = Bed_.Ram(0x00200000, 0x1000);
  for (int At = 0; At < 0x1000; At++) Ram[At] = (uint8_t)(At * 13);
  Bed_.Saved().Eip = 0xFFFC1234;
  Bed_.Saved().Eax = 0x0A0AFEFA;
  Client_.Connect();
  EXPECT_EQ(Bed_.State().HostAttached, 1);
  EXPECT_EQ(Client_.GetName(), "EFI");
  EXPECT_EQ(Client_.GetTargetInfo().Words[1], 7u);
  EXPECT_EQ(Client_.GetVersion()[0], 12u);
  RemoteIa32Registers R = Client_.ReadRegisters();
  EXPECT_EQ(R[REMOTE_EIP], 0xFFFC1234u);
  EXPECT_EQ(R[REMOTE_EAX], 0x0A0AFEFAu);
  R[REMOTE_EBX] = 0xFB0A0AFB;
  Client_.WriteRegisters(R);
  EXPECT_EQ(Bed_.Saved().Ebx, 0xFB0A0AFBu);
  Bytes Read = Client_.ReadMemory(0x00200010, 2000);
  ASSERT_EQ(Read.size(), 2000u);
  EXPECT_EQ(Read[1999], (uint8_t)((0x10 + 1999) * 13));
  Client_.WriteMemory(0x00200000, Bytes(1500, 0xFA));
  EXPECT_EQ(Ram[1499], 0xFA);
  EXPECT_EQ(Ram[1500], (uint8_t)(1500 * 13));
  Client_.SetBreakpoint(0xFFFC2000);
  RemoteDebugRegisters Debug = Client_.ReadDebugRegisters();
  EXPECT_EQ(Debug.Address[0], 0xFFFC2000u);
  EXPECT_EQ(Debug.Dr7 & 3, 3u);
  Client_.RemoveBreakpoint(0xFFFC2000);
  EXPECT_THROW(Client_.RemoveBreakpoint(0xFFFC2000), RemoteRefused);
  EXPECT_TRUE(Client_.TextRequest("watchpoint!", {0x13, 0x00, 0x30, 0x20, 0x00}).Ok());
  EXPECT_EQ(Client_.ReadDebugRegisters().Dr7 >> 16 & 0xF, 0xDu);
  EXPECT_EQ(Client_.ReadExceptionInfo().Vector, 3u);
  EXPECT_EQ(Client_.TextRequestOk("bootlog!").U32(7), 4096u);
  RemoteTextReply Rom = Client_.TextRequestOk("rominfo!");
  EXPECT_EQ(Rom.U32(7), 47u);  // the stand-in banner's length
  EXPECT_TRUE(Client_.TextRequest("smckeyinfo!", {'K', 'D', 'T', 'S'}).No());
  EXPECT_TRUE(Client_.TextRequestOk("stubinfo!", {'I', 'A', '3'}).Ok());
  Client_.WriteMsr(0x1B, 0x12345678);
  Client_.ReadMsr(0x1B);
  Client_.WritePort(0x80, 1, 0x55);
  Client_.ReadPort(0x3FB, 1);
  EXPECT_THROW(Client_.ReadPort(0x3FB, 3), RemoteRefused);
  Client_.Detach();
  EXPECT_EQ(Bed_.State().HostAttached, 0);
  EXPECT_EQ(Client_.Retries(), 0u);
  EXPECT_EQ(Client_.StaleReplies(), 0u);
}

// A request asked again after a late answer was served twice; a breakpoint or a
// watchpoint must still take one slot.
TEST_F(ClientOnSimulator, BreakpointsAskedAgainTakeOneSlot) {
  RemoteClientSettings Patient = Settings_;
  Patient.Attempts = 3;
  RemoteClient Client(Line_, Patient);
  // How many slots hold Address, each with the type and length code given.
  auto SlotsAt = [&](uint32_t Address, uint32_t Type, uint32_t Length) {
    int Count = 0;
    for (const BREAKPOINT_SLOT &Slot : Bed_.Context().Breakpoints)
      Count +=
          Slot.Valid == 1 && Slot.Address == Address && Slot.Type == Type && Slot.Length == Length;
    return Count;
  };
  Line_.HoldNextAnswer();
  Client.SetBreakpoint(0xFFFC2000);
  EXPECT_EQ(Client.Retries(), 1u);
  EXPECT_EQ(SlotsAt(0xFFFC2000, 0, 0), 1);
  Line_.HoldNextAnswer();
  Client.SetWatchpoint(0x00203000, 1, 3);
  EXPECT_EQ(SlotsAt(0x00203000, 1, 3), 1);
  Client.RemoveWatchpoint(0x00203000, 1, 3);
  EXPECT_EQ(SlotsAt(0x00203000, 1, 3), 0);
  EXPECT_EQ(SlotsAt(0xFFFC2000, 0, 0), 1);
}

class LockedClientOnSimulator : public ClientOnSimulator {
 protected:
  LockedClientOnSimulator() : ClientOnSimulator(false) {}
};

TEST_F(LockedClientOnSimulator, ChangesAreRefusedAndReadsServed) {
  Bed_.Ram(0x00200000, 0x100);
  try {
    Client_.WriteMemory(0x00200000, Bytes(16, 1));
    ADD_FAILURE() << "no refusal";
  } catch (const RemoteRefused &Refused) {
    EXPECT_EQ(Refused.Status, REMOTE_STATUS_REFUSED);
  }
  EXPECT_THROW(Client_.WriteRegisters({}), RemoteRefused);
  EXPECT_THROW(Client_.SetBreakpoint(0x1000), RemoteRefused);
  EXPECT_THROW(Client_.ReadPort(0x80, 1), RemoteRefused);
  EXPECT_THROW(Client_.TextRequestOk("reset!", {'h'}, 1), RemoteRefused);
  // A locked agent answers a reset with a status word where an empty reply belongs.
  try {
    Client_.Reset();
    ADD_FAILURE() << "the reset was not refused";
  } catch (const RemoteRefused &Refused) {
    EXPECT_EQ(Refused.Status, REMOTE_STATUS_REFUSED);
  }
  EXPECT_TRUE(Bed_.M.PortWrites(0xCF9).empty()) << "no reset";
  EXPECT_EQ(Client_.ReadMemory(0x00200000, 16), Bytes(16, 0));
}

}  // namespace
}  // namespace peihost
