// The serial line's three carriers: bytes both ways unchanged, the peer's hang-up
// seen as the end of the line, connections retried while QEMU is still starting.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <thread>

#include "tests/helpers/SerialPeer.h"
#include "tests/helpers/UnixListener.h"
#include "tools/base/ToolError.h"
#include "tools/line/Transport.h"

namespace peihost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Every byte value, the line's specials among them.
std::string AllBytes() {
  std::string Bytes;
  // The counter is an int because an 8-bit one could never reach 256 and end the loop.
  for (int Value = 0; Value < 256; Value++) Bytes.push_back((char)Value);
  return Bytes;
}

// Reads from Line until Size bytes have come or the line closes.
std::string ReadBytes(Transport &Line, size_t Size) {
  std::string Got;
  // The deadline ends the loop when the line stays open but too few bytes come, so the caller's
  // comparison fails instead of the test hanging.
  auto Deadline = std::chrono::steady_clock::now() + seconds(10);
  // Read appends to Got and returns false once the line is closed. Got may end up longer than
  // Size, as the last read is not cut to fit.
  while (Got.size() < Size && std::chrono::steady_clock::now() < Deadline &&
         Line.Read(Got, milliseconds(100))) {
  }
  return Got;
}

TEST(HostTransport, UnixSocketCarriesEveryByteAndSeesTheHangUp) {
  SerialPeer Peer;
  // A bare path that is a socket, and the unix: form.
  for (const std::string &Address : {Peer.Path(), "unix:" + Peer.Path()}) {
    std::unique_ptr<Transport> Line = TransportOpen(Address, seconds(5));
    // The connection is already made when the peer accepts it: the kernel queues it on the
    // listening socket, so one thread can play both ends.
    ASSERT_TRUE(Peer.Accept(seconds(5)));
    // Both forms of the address give the same name, with the prefix.
    EXPECT_EQ(Line->Name(), "unix:" + Peer.Path());
    EXPECT_GE(Line->Descriptor(), 0);
    Peer.Send(AllBytes());
    EXPECT_EQ(ReadBytes(*Line, 256), AllBytes());
    Line->Write(AllBytes());
    EXPECT_TRUE(Peer.WaitFor(AllBytes(), seconds(5)));
    Peer.Close();
    std::string Rest;
    // Read has to turn false for this loop to end, which is how the hang-up shows. All 256 bytes
    // were taken before, so nothing may be left over.
    while (Line->Read(Rest, milliseconds(1000))) {
    }
    EXPECT_TRUE(Rest.empty());
    EXPECT_FALSE(Line->Read(Rest, milliseconds(0))) << "a closed line stays closed";
    EXPECT_THROW(Line->Write("x"), ToolError);
  }
}

TEST(HostTransport, ConnectingWaitsForTheServerWithinTheTimeout) {
  UnixListener Late("peihost-late", UnixListener::LISTEN_LATER);
  auto Started = std::chrono::steady_clock::now();
  EXPECT_THROW(TransportConnectUnix(Late.Path(), milliseconds(100)), ToolError);
  // Giving up early would also throw, so the time spent is checked too.
  EXPECT_GE(std::chrono::steady_clock::now() - Started, milliseconds(100));

  // The server starts listening only after about 200 ms, so the connect below has to keep trying
  // through its first refusals.
  std::thread Server([&] {
    std::this_thread::sleep_for(milliseconds(200));
    Late.Listen();
  });
  std::unique_ptr<Transport> Line = TransportConnectUnix(Late.Path(), seconds(10));
  // The thread is joined before it goes out of scope, since destroying a joinable std::thread ends
  // the process.
  Server.join();
  EXPECT_NE(Line, nullptr);
}

TEST(HostTransport, TcpCarriesEveryByte) {
  int Listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in Address{};
  // The port stays 0 from the initialiser, so bind picks a free one and getsockname below reads it
  // back for the address.
  Address.sin_family = AF_INET;
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(Listener, reinterpret_cast<sockaddr *>(&Address), sizeof Address), 0);
  ASSERT_EQ(listen(Listener, 1), 0);
  socklen_t Size = sizeof Address;
  getsockname(Listener, reinterpret_cast<sockaddr *>(&Address), &Size);
  const std::string Port = std::to_string(ntohs(Address.sin_port));

  // The backlog holds this connection until accept is called further down.
  std::unique_ptr<Transport> Line = TransportOpen("tcp:127.0.0.1:" + Port, seconds(5));
  EXPECT_EQ(Line->Name(), "tcp:127.0.0.1:" + Port);
  int Server = accept(Listener, nullptr, nullptr);
  ASSERT_GE(Server, 0);
  ASSERT_EQ(write(Server, AllBytes().data(), 256), 256);
  EXPECT_EQ(ReadBytes(*Line, 256), AllBytes());
  Line->Write("go\r");
  char Got[3];
  ASSERT_EQ(read(Server, Got, 3), 3);
  EXPECT_EQ(std::string(Got, 3), "go\r");
  // Closing the accepted socket is the hang-up that ends the read loop below; closing the listener
  // alone would leave the connection open.
  close(Server);
  close(Listener);
  std::string Rest;
  while (Line->Read(Rest, milliseconds(1000))) {
  }
  EXPECT_TRUE(Rest.empty());
}

TEST(HostTransport, APtyIsRawBothWays) {
  int Master, Slave;
  char Name[256];
  // No terminal settings are passed, so the pty starts with the system's defaults and the raw mode
  // checked below is the transport's doing.
  ASSERT_EQ(openpty(&Master, &Slave, Name, nullptr, nullptr), 0);
  close(Slave);  // the transport opens it by its path, as for QEMU's -serial pty
  std::unique_ptr<Transport> Line = TransportOpen(Name, seconds(5));
  EXPECT_EQ(Line->Name(), Name);

  termios Mode;
  ASSERT_EQ(tcgetattr(Line->Descriptor(), &Mode), 0);
  EXPECT_EQ(cfgetospeed(&Mode), (speed_t)B115200);
  // CSIZE masks the whole character-size field, so equality with CS8 means eight data bits and
  // also no parity, one stop bit and no hardware flow control.
  EXPECT_EQ(Mode.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS), (tcflag_t)CS8);
  // ICANON would hold input back until a line ends, ISIG would turn 0x03 and 0x1a into signals,
  // and ECHO would send the input back to the master.
  EXPECT_EQ(Mode.c_lflag & (ECHO | ICANON | ISIG), 0u);

  // CR, LF, Ctrl-C, Ctrl-Z, ESC and the protocol's bytes pass untranslated.
  const std::string Keys = "a\rb\nc\x03\x1a\x1b[c\xFA\xFE\x05\xFB\x7f";
  ASSERT_EQ(write(Master, Keys.data(), Keys.size()), (ssize_t)Keys.size());
  EXPECT_EQ(ReadBytes(*Line, Keys.size()), Keys);
  Line->Write("x\ny\r");
  std::string Out;
  char Buffer[16];
  // One read may return only part of the output, so pieces are gathered until four bytes are
  // there. With CR added before the line feed they would begin "x\r\n" and the comparison would
  // fail.
  while (Out.size() < 4) {
    ssize_t Got = read(Master, Buffer, sizeof Buffer);
    ASSERT_GT(Got, 0);
    Out.append(Buffer, (size_t)Got);
  }
  EXPECT_EQ(Out, "x\ny\r") << "no CR added before the line feed";

  close(Master);
  std::string Rest;
  while (Line->Read(Rest, milliseconds(1000))) {
  }
  EXPECT_TRUE(Rest.empty()) << "the pty's hang-up ends the line";
}

TEST(HostTransport, AddressesThatNameNoLineAreRefused) {
  // mkstemp writes the real name over the X's, so this must be a writable array, and the table
  // below must be built after the call to copy the finished path.
  char Template[] = "/tmp/peihost-file-XXXXXX";
  int File = mkstemp(Template);
  close(File);
  const std::pair<std::string, std::string> Cases[] = {
      {"tcp:localhost", "a TCP address is tcp:HOST:PORT"},
      {"tcp:localhost:", "a TCP address is tcp:HOST:PORT"},
      {"/nonexistent/serial", "no such socket or device"},
      {Template, "is neither a socket nor a terminal device"},
      {"/dev/null", "not a terminal device"},
  };
  for (const auto &[Address, Message] : Cases) {
    try {
      TransportOpen(Address, milliseconds(10));
      ADD_FAILURE() << Address << " was taken";
    } catch (const ToolError &Error) {
      // Only part of the text is compared, so the error may say more around it. ADD_FAILURE above
      // does not throw a ToolError, so an accepted address cannot pass as a refusal.
      EXPECT_NE(std::string(Error.what()).find(Message), std::string::npos) << Error.what();
    }
  }
  unlink(Template);
}

}  // namespace
}  // namespace peihost
