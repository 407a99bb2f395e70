/*
 * Runs the agent's packet code on a simulated machine and gives a test what came back over the
 * serial line. The constructor puts the agent into a breakpoint stop, so requests find a saved
 * record to work on. Ask goes through Serve, which queues the host's bytes, runs ServeLine inside
 * the machine and splits the output; Keys_ and Resumed_ carry ServeLine's findings back to it.
 */
#include "tests/unit/remote/RemoteBed.h"

#include <gtest/gtest.h>

#include <cstring>

#include "agent/transport/SerialTransport.h"
#include "remote/PacketFraming.h"

namespace remote_test {

namespace {

// Holds one bed at a time: a second would replace the first, and either destructor clears it.
RemoteBed *gBed = nullptr;

}  // namespace

RemoteBed &CurrentBed() { return *gBed; }

// Waits of a second in fewer timer reads.
RemoteBed::RemoteBed(bool Unlocked)
    : Agent_(M, {.Unlocked = Unlocked, .PmTimerReadNanoseconds = 20'000}) {
  gBed = this;
  M.EnableAcpi();
  Agent_.Stop(EXCEPTION_VECTOR_BREAKPOINT);
}

RemoteBed::~RemoteBed() { gBed = nullptr; }

EFI_SYSTEM_CONTEXT_X64 &RemoteBed::UseX64Record() {
  if (!Saved64_) {
    Saved64_ = std::make_unique<EFI_SYSTEM_CONTEXT_X64>();
  }
  Record().Architecture = EXCEPTION_ARCHITECTURE_X64;
  Record().SystemContext = Saved64_.get();
  return *Saved64_;
}

void RemoteBed::ServeLine() {
  for (;;) {
    UINT8 Byte;
    if (!SerialPortReadByteTimeout(&Byte, SERIAL_PACKET_BYTE_DELAY, SERIAL_PACKET_BYTE_TRIES)) {
      return;
    }
    if (Byte != FRAME_START) {
      Keys_.push_back((char)Byte);
      continue;
    }
    // Cleared before each packet, so a nonzero value afterwards was set by this one.
    Context().ConsoleExit = 0;
    if (PacketReadHeader(&State())) {
      PacketDispatch(&State());
    }
    if (Context().ConsoleExit != 0) {
      Resumed_ = true;
      return;
    }
  }
}

Session RemoteBed::Serve(const std::string &Bytes) {
  M.SerialTake();
  Keys_.clear();
  Resumed_ = false;
  M.SerialSend(Bytes);
  Session S;
  S.Run = M.Run([this] {
    // ServeLine also returns when a packet ends the stop; bytes queued behind that packet are
    // served by another pass.
    do {
      ServeLine();
    } while (M.SerialPending() != 0);
  });
  S.Out = SplitLine(M.SerialTake());
  S.Keys = Keys_;
  S.Resumed = Resumed_;
  return S;
}

Packet RemoteBed::Ask(const Request &R) {
  Session S = Serve(R);
  EXPECT_EQ(S.Out.Packets.size(), 1u) << "command " << (int)R.Command;
  EXPECT_TRUE(S.Out.Text.empty()) << Visible(S.Out.Text);
  return S.Out.Packets.empty() ? Packet{} : S.Out.Packets.front();
}

void RemoteBed::Attach(uint8_t Sequence) {
  Request R;
  R.Command = REMOTE_CONNECT;
  R.Sequence = Sequence;
  R.Data = Data()
               .U8(HOST_REPLY_PORT[0])
               .U8(HOST_REPLY_PORT[1])
               .U8(HOST_NOTIFY_PORT[0])
               .U8(HOST_NOTIFY_PORT[1])
               .Text("test host")
               .U8(0);
  Ask(R);
}

}  // namespace remote_test
