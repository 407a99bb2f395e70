// What a host sends the agent's remote protocol: random bytes on COM1 while the
// console waits for input, in chunks with a second of silence after each (so
// that packets also end in timeouts), read as the console reads them: a start
// byte hands over to PacketReadHeader and PacketDispatch, any other byte is a key.
// The agent block and the saved record are heap blocks of their exact size, so a
// write or read past either (or past the 90-byte text reply) is reported. Checked
// on every input:
//   - a reply starts only once a whole request has arrived: when the agent sends
//     a start byte, the last byte it took from the line ends (unstuffed) a packet
//     with a full header;
//   - no byte of a packet reaches the console as a key: a packet runs from its
//     start byte to the next raw end byte, the next start byte or the silence
//     at the end of its chunk, whatever the agent made of it;
//   - every frame the agent sends is whole and its lengths agree;
//   - after all that, a well-formed request sent at once is answered correctly.
// Input: one byte of settings (bit 0 debug access, bit 1 an X64 record, bit 2 an
// SMC, bit 3 the upper CMOS bank), then up to four chunks of a length byte and
// that many bytes; what is left is the last chunk.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "DebugAgentContext.h"
#include "SystemContext.h"
#include "agent/transport/SerialTransport.h"
#include "console/output/RomBanner.h"
#include "platform/chipset/Smc.h"
#include "remote/PacketFraming.h"
#include "sim/MachineImpl.h"
#include "sim/SimMachine.h"

extern "C" {
// What the linked agent code calls in the console.
UINT32 ConsolePrint(const CHAR8 *, ...) { return 0; }
const CHAR8 RomVersionBanner[] = "fuzz banner\n";
}

namespace {

constexpr size_t MAX_CHUNKS = 4;
constexpr uint8_t CHECK_SEQUENCE = 0xA5;
constexpr uint32_t CHECK_EXTRA = 0x5EC0DE42;
constexpr uint16_t UART_DATA = 0x3F8;
constexpr uint16_t UART_LINE_STATUS = 0x3FD;

[[noreturn]] void Fail(const char *Why) {
  std::fprintf(stderr, "remote fuzz: %s\n", Why);
  std::abort();
}

std::string Stuffed(const std::vector<uint8_t> &Body) {
  std::string Line;
  for (uint8_t Byte : Body) {
    if (FrameByteNeedsEscape(Byte)) {
      Line.push_back((char)FRAME_ESCAPE);
      Byte = (uint8_t)~Byte;
    }
    Line.push_back((char)Byte);
  }
  return Line;
}

// GetVersion with fields the reply must give back.
std::string CheckRequest() {
  REMOTE_PACKET_HEADER Header;
  std::memset(&Header, 0xFA, sizeof(Header));
  Header.CommandCode = REMOTE_GET_VERSION;
  Header.SequenceNumber = CHECK_SEQUENCE;
  Header.PacketLength = REMOTE_COMMAND_HEADER_BYTES;
  Header.HeaderExtra = CHECK_EXTRA;
  std::vector<uint8_t> Body(sizeof(Header));
  std::memcpy(Body.data(), &Header, sizeof(Header));
  return (char)FRAME_START + Stuffed(Body) + (char)FRAME_END;
}

// The ports a host's port requests could use to take the line from under the
// agent are kept from them: every port is a dead one except the UART, the ACPI
// timer, CMOS and the SMC; of the UART, a receive or transmit access counts only
// right after a line-status read (as the transport always makes them), and its
// other registers take no writes.
void GuardPorts(sim::Machine &M) {
  M.AddPortDevice(0, 0xFFFF,
                  {[](uint16_t, uint8_t Width) -> uint32_t {
                     return Width == 4 ? 0xFFFFFFFF : (1u << (8 * Width)) - 1;
                   },
                   [](uint16_t, uint8_t, uint32_t) {}});
  auto Forward = [&M](uint16_t First, uint16_t Last, auto Read, auto Write) {
    M.AddPortDevice(First, Last,
                    {[&M, Read](uint16_t Port, uint8_t Width) -> uint32_t {
                       uint32_t Value = 0xFFFFFFFF;
                       Read(M, Port, Width, &Value);
                       return Value;
                     },
                     [&M, Write](uint16_t Port, uint8_t Width, uint32_t Value) {
                       Write(M, Port, Width, Value);
                     }});
  };
  auto NoWrite = [](sim::Machine &, uint16_t, uint8_t, uint32_t) { return true; };
  Forward(M.AcpiBase(), M.AcpiBase() + 0xB, sim::AcpiPortRead, NoWrite);
  Forward(0x70, 0x73, sim::CmosPortRead, sim::CmosPortWrite);
  Forward(SMC_DATA_PORT, SMC_DATA_PORT, sim::SmcPortRead, sim::SmcPortWrite);
  Forward(SMC_STATUS_PORT, SMC_STATUS_PORT, sim::SmcPortRead, sim::SmcPortWrite);
  auto AfterStatus = std::make_shared<bool>(false);
  M.AddPortDevice(UART_DATA, UART_DATA + 7,
                  {[&M, AfterStatus](uint16_t Port, uint8_t Width) -> uint32_t {
                     bool Own = *AfterStatus;
                     *AfterStatus = Port == UART_LINE_STATUS;
                     uint32_t Value = 0;
                     if (Port != UART_DATA || Own) {
                       sim::UartRead(M, Port, Width, &Value);
                     }
                     return Value;
                   },
                   [&M, AfterStatus](uint16_t Port, uint8_t Width, uint32_t Value) {
                     bool Own = *AfterStatus;
                     *AfterStatus = false;
                     if (Port == UART_DATA && Width == 1 && Own) {
                       sim::UartWrite(M, Port, Width, Value);
                     }
                   }});
}

// The line's bytes the agent has taken so far, and the check made as each start
// byte goes out.
struct LineWatch {
  std::string In;
  size_t Sent = 0;
  const sim::Machine *M = nullptr;
  std::vector<bool> InPacket;  // for each byte of In: part of a packet

  // Marks the chunk's bytes that belong to a packet. A packet still open at the
  // end of the chunk ends in the silence after it.
  void AddChunk(const std::string &Chunk) {
    bool Inside = false;
    for (char Raw : Chunk) {
      const uint8_t Byte = (uint8_t)Raw;
      Inside = Inside || Byte == FRAME_START;
      InPacket.push_back(Inside);
      Inside = Inside && Byte != FRAME_END;
    }
    In += Chunk;
    Sent += Chunk.size();
  }

  // The byte the console has just taken as a key.
  void CheckKey() const {
    if (InPacket.at(Consumed() - 1)) {
      Fail("a byte of a packet reached the console");
    }
  }

  size_t Consumed() const { return Sent - M->SerialPending(); }

  // The taken bytes end with the end byte of a packet whose header (50 bytes once
  // unstuffed) came whole; the end byte counts once unstuffed, so it may have
  // come escaped.
  void CheckReplyMayStart() const {
    size_t Taken = Consumed();
    size_t Start = Taken == 0 ? std::string::npos : In.rfind((char)FRAME_START, Taken - 1);
    if (Start == std::string::npos) {
      Fail("reply without a request");
    }
    size_t At = Start + 1;
    size_t Body = 0;
    uint8_t Last = 0;
    while (At < Taken) {
      Last = (uint8_t)In[At];
      // A raw end byte ends the packet, after an escape too.
      if (Last == FRAME_ESCAPE && At + 1 < Taken) {
        Last = (uint8_t)In[++At];
        if (Last != FRAME_END) {
          Last = (uint8_t)~Last;
        }
      }
      At++;
      Body++;
    }
    if (Last != FRAME_END) {
      Fail("reply without an end byte just read");
    }
    if (Body - 1 < sizeof(REMOTE_PACKET_HEADER)) {
      Fail("reply to a packet without a whole header");
    }
  }
};

struct Frame {
  REMOTE_PACKET_HEADER Header;
  std::vector<uint8_t> Data;
};

// Every frame on the output, each whole and self-consistent.
std::vector<Frame> Frames(const std::string &Out) {
  std::vector<Frame> Result;
  size_t At = 0;
  while ((At = Out.find((char)FRAME_START, At)) != std::string::npos) {
    std::vector<uint8_t> Body;
    At++;
    for (;;) {
      if (At >= Out.size()) {
        Fail("frame without its end byte");
      }
      uint8_t Byte = (uint8_t)Out[At++];
      if (Byte == FRAME_END) {
        break;
      }
      if (Byte == FRAME_START || Byte == 0x0A) {
        Fail("special byte inside a frame");
      }
      if (Byte == FRAME_ESCAPE) {
        Byte = (uint8_t) ~(uint8_t)Out.at(At++);
      }
      Body.push_back(Byte);
    }
    if (Body.size() < sizeof(REMOTE_PACKET_HEADER)) {
      Fail("frame shorter than a header");
    }
    Frame F;
    std::memcpy(&F.Header, Body.data(), sizeof(F.Header));
    F.Data.assign(Body.begin() + sizeof(F.Header), Body.end());
    const uint8_t *H = Body.data();
    if (F.Header.PacketLength != REMOTE_COMMAND_HEADER_BYTES + F.Data.size() ||
        (H[38] << 8 | H[39]) != F.Header.PacketLength + 8) {
      Fail("frame lengths disagree");
    }
    if ((F.Header.CommandCode & REMOTE_REPLY_BIT) == 0) {
      Fail("a reply without the reply bit");
    }
    Result.push_back(F);
  }
  return Result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  if (Size == 0) {
    return 0;
  }
  const uint8_t Settings = Data[0];
  std::vector<std::string> Chunks;
  size_t At = 1;
  while (At < Size && Chunks.size() + 1 < MAX_CHUNKS) {
    size_t Length = std::min<size_t>(Data[At], Size - At - 1);
    Chunks.emplace_back(reinterpret_cast<const char *>(Data + At + 1), Length);
    At += 1 + Length;
  }
  Chunks.emplace_back(reinterpret_cast<const char *>(Data + std::min(At, Size)),
                      Size - std::min(At, Size));
  Chunks.back() += CheckRequest();

  sim::Machine M;
  M.EnableAcpi();
  M.PmTimerReadNanoseconds = 100'000;  // a second's wait in few timer reads
  M.KeepAccessLogs = false;
  M.CmosUpperBankPresent = (Settings & 8) != 0;
  if ((Settings & 4) != 0) {
    M.SmcInstallPlatformKeys();
    M.SmcKeys[SmcKeyFromText("LONG")] = {std::vector<uint8_t>(100, 0x3C), 0, 0};
  }
  GuardPorts(M);
  // Memory requests land in a small window repeated over the whole space.
  std::vector<uint8_t> Window(256, 0x5A);
  M.AddMmioRegion(
      {0, 0xFFFFFFFF,
       [&Window](uint32_t Address, uint8_t) -> uint32_t { return Window[Address & 0xFF]; },
       [&Window](uint32_t Address, uint8_t, uint32_t Value) {
         Window[Address & 0xFF] = (uint8_t)Value;
       }});

  auto *Block = new DEBUG_AGENT_BLOCK();
  auto *Ia32 = new EFI_SYSTEM_CONTEXT_IA32();
  auto *X64 = new EFI_SYSTEM_CONTEXT_X64();
  Block->Context.DebugAccessAllowed = Settings & 1;
  Block->ExceptionRecord.Vector = 3;
  Block->ExceptionRecord.Architecture = (Settings & 2) != 0;
  Block->ExceptionRecord.SystemContext = (Settings & 2) != 0 ? (VOID *)X64 : (VOID *)Ia32;
  REMOTE_STATE *State = &Block->Context.RemoteState;

  LineWatch Watch;
  Watch.M = &M;
  M.SerialOnTransmit = [&Watch](uint8_t Byte) {
    if (Byte == FRAME_START) {
      Watch.CheckReplyMayStart();
    }
  };
  for (const std::string &Chunk : Chunks) {
    Watch.AddChunk(Chunk);
    M.SerialSend(Chunk);
    // Until the chunk is used up; a packet it leaves unfinished ends in the packet
    // reader's own second of silence.
    M.Run([&] {
      UINT8 Byte;
      while (M.SerialPending() != 0 && SerialPortPollByte(&Byte)) {
        if (Byte != FRAME_START) {
          Watch.CheckKey();
        } else if (PacketReadHeader(State)) {
          PacketDispatch(State);
        }
      }
    });
  }

  std::vector<Frame> Sent = Frames(M.SerialOutput());
  if (Sent.empty()) {
    Fail("the well-formed request got no reply");
  }
  const Frame &Last = Sent.back();
  const uint32_t Version[4] = {12, 1, 0, 0};
  if (Last.Header.CommandCode != (REMOTE_GET_VERSION | REMOTE_REPLY_BIT) ||
      Last.Header.SequenceNumber != CHECK_SEQUENCE || Last.Header.HeaderExtra != CHECK_EXTRA ||
      Last.Data.size() != sizeof(Version) || std::memcmp(Last.Data.data(), Version, 16) != 0) {
    Fail("the well-formed request was not answered correctly");
  }
  if (State->ReplyOpen != 0) {
    Fail("a reply left open");
  }
  delete X64;
  delete Ia32;
  delete Block;
  return 0;
}
