// COM1: a 16550 at 0x3F8 as QEMU models it. Transmission is immediate (QEMU does
// not pace the line), so THR-empty and transmitter-empty always read set. The far
// end is a queue of bytes with arrival times; the receive FIFO holds what has
// arrived, up to 16 bytes (1 with the FIFOs off) as far as a FIFO reset can see.
// On a socket line the FIFO is that and no more: the rest waits in the socket
// until a read of RBR makes the UART take more.
#include <iterator>

#include "platform/Uart16550Registers.h"
#include "sim/MachineImpl.h"

namespace sim {

namespace {

constexpr uint16_t UART_BASE = UART_COM1_BASE;
constexpr uint8_t LCR_DLAB = UART_LCR_DLAB;
constexpr uint8_t MCR_LOOPBACK = UART_MCR_LOOPBACK;
constexpr uint8_t FCR_ENABLE = UART_FCR_ENABLE;
constexpr uint8_t FCR_RECEIVE_RESET = UART_FCR_RECEIVE_RESET;
constexpr uint8_t LSR_DATA_READY = UART_LSR_DATA_READY;
constexpr uint8_t LSR_THR_EMPTY = UART_LSR_THR_EMPTY;
constexpr uint8_t LSR_TRANSMITTER_EMPTY = UART_LSR_TRANSMITTER_EMPTY;
constexpr uint8_t IIR_NO_INTERRUPT = 0x01;
constexpr uint8_t IIR_FIFOS_ENABLED = 0xC0;
// Carrier, data-set-ready and clear-to-send: what QEMU shows for a socket.
constexpr uint8_t MSR_LINE_UP = 0xB0;
constexpr size_t FIFO_DEPTH = 16;

size_t FifoDepth(const UartState &Uart) { return (Uart.Fcr & FCR_ENABLE) != 0 ? FIFO_DEPTH : 1; }

bool SocketLine(const Machine &M) { return M.SerialSocketRefillNanoseconds != 0; }

// What has come from the socket by now, as far as the FIFO has room.
void SocketRefill(const Machine &M, UartState &Uart) {
  if (M.Nanoseconds < Uart.RefillAt) {
    return;
  }
  while (Uart.InFifo < FifoDepth(Uart) && Uart.InFifo < Uart.Receive.size() &&
         Uart.Receive[Uart.InFifo].At <= M.Nanoseconds) {
    Uart.InFifo++;
  }
}

bool UartArrived(const Machine &M, UartState &Uart) {
  if (SocketLine(M)) {
    SocketRefill(M, Uart);
    return Uart.InFifo != 0;
  }
  return !Uart.Receive.empty() && Uart.Receive.front().At <= M.Nanoseconds;
}

// A read of RBR tells QEMU's UART it has room: it takes more from the socket a
// little later.
void SocketRead(const Machine &M, UartState &Uart) {
  Uart.RefillAt = M.Nanoseconds + M.SerialSocketRefillNanoseconds;
}

// A socket keeps what was sent in order: later bytes never pass earlier ones.
void UartQueue(UartState &Uart, uint64_t At, const std::string &Bytes, bool Stream) {
  if (Stream && !Uart.Receive.empty() && Uart.Receive.back().At > At) {
    At = Uart.Receive.back().At;
  }
  auto Position = Uart.Receive.end();
  while (Position != Uart.Receive.begin() && std::prev(Position)->At > At) {
    --Position;
  }
  for (char Byte : Bytes) {
    Position = Uart.Receive.insert(Position, {At, (uint8_t)Byte});
    ++Position;
  }
}

// Loopback wires DTR->DSR, RTS->CTS, OUT1->RI, OUT2->DCD.
uint8_t UartModemStatus(const UartState &Uart) {
  if ((Uart.Mcr & MCR_LOOPBACK) == 0) {
    return MSR_LINE_UP;
  }
  return (uint8_t)(((Uart.Mcr & 0x01) << 5) | ((Uart.Mcr & 0x02) << 3) | ((Uart.Mcr & 0x04) << 4) |
                   ((Uart.Mcr & 0x08) << 4));
}

void UartDropReceived(Machine &M, UartState &Uart) {
  if (SocketLine(M)) {
    // A reset makes room without saying so: a UART that had stopped taking from
    // its socket (the FIFO was full) takes nothing more until RBR is read.
    SocketRefill(M, Uart);
    const bool Full = Uart.InFifo >= FifoDepth(Uart);
    Uart.Receive.erase(Uart.Receive.begin(), Uart.Receive.begin() + (ptrdiff_t)Uart.InFifo);
    Uart.InFifo = 0;
    if (Full) {
      Uart.RefillAt = UINT64_MAX;
    }
    return;
  }
  size_t Depth = FifoDepth(Uart);
  for (size_t Dropped = 0; Dropped < Depth && UartArrived(M, Uart); Dropped++) {
    Uart.Receive.pop_front();
  }
}

uint8_t UartReadRegister(Machine &M, UartState &Uart, uint16_t Offset) {
  bool Dlab = (Uart.Lcr & LCR_DLAB) != 0;
  switch (Offset) {
    case UART_RBR_THR:
      if (Dlab) {
        return Uart.Dll;
      }
      if (UartArrived(M, Uart)) {
        Uart.LastReceived = Uart.Receive.front().Byte;
        Uart.Receive.pop_front();
        if (SocketLine(M)) {
          Uart.InFifo--;
        }
      }
      if (SocketLine(M)) {
        SocketRead(M, Uart);
      }
      return Uart.LastReceived;
    case 1:
      return Dlab ? Uart.Dlm : Uart.Ier;
    case 2:
      return (uint8_t)(IIR_NO_INTERRUPT | ((Uart.Fcr & FCR_ENABLE) != 0 ? IIR_FIFOS_ENABLED : 0));
    case 3:
      return Uart.Lcr;
    case 4:
      return Uart.Mcr;
    case 5:
      return (uint8_t)(LSR_THR_EMPTY | LSR_TRANSMITTER_EMPTY |
                       (UartArrived(M, Uart) ? LSR_DATA_READY : 0));
    case 6:
      return UartModemStatus(Uart);
    default:
      return Uart.Scr;
  }
}

void UartWriteRegister(Machine &M, UartState &Uart, uint16_t Offset, uint8_t Value) {
  bool Dlab = (Uart.Lcr & LCR_DLAB) != 0;
  switch (Offset) {
    case 0:
      if (Dlab) {
        Uart.Dll = Value;
      } else if ((Uart.Mcr & MCR_LOOPBACK) != 0) {
        UartQueue(Uart, M.Nanoseconds, std::string(1, (char)Value), SocketLine(M));
      } else {
        Uart.Sent.push_back((char)Value);
        if (M.SerialOnTransmit) {
          M.SerialOnTransmit(Value);
        }
      }
      break;
    case 1:
      if (Dlab) {
        Uart.Dlm = Value;
      } else {
        Uart.Ier = Value & 0x0F;
      }
      break;
    case 2:
      // Switching the FIFOs on or off resets both, as on the real part.
      if (((Value ^ Uart.Fcr) & FCR_ENABLE) != 0) {
        Value |= FCR_RECEIVE_RESET;
      }
      if ((Value & FCR_RECEIVE_RESET) != 0) {
        UartDropReceived(M, Uart);
      }
      Uart.Fcr = Value & 0xC9;  // the reset bits are self-clearing
      break;
    case 3:
      Uart.Lcr = Value;
      break;
    case 4:
      Uart.Mcr = Value & 0x1F;
      break;
    case 7:
      Uart.Scr = Value;
      break;
    default:
      break;  // LSR and MSR ignore writes
  }
}

}  // namespace

// The UART decodes byte accesses; a wider one reaches consecutive registers.
bool UartRead(Machine &M, uint16_t Port, uint8_t Width, uint32_t *Value) {
  if (Port < UART_BASE || Port > UART_BASE + 7) {
    return false;
  }
  UartState &Uart = M.Internals().Uart;
  uint32_t Result = 0;
  for (uint8_t Index = 0; Index < Width; Index++) {
    uint16_t Offset = (uint16_t)(Port + Index - UART_BASE);
    uint8_t Byte = Offset <= 7 ? UartReadRegister(M, Uart, Offset) : 0xFF;
    Result |= (uint32_t)Byte << (8 * Index);
  }
  *Value = Result;
  return true;
}

bool UartWrite(Machine &M, uint16_t Port, uint8_t Width, uint32_t Value) {
  if (Port < UART_BASE || Port > UART_BASE + 7) {
    return false;
  }
  UartState &Uart = M.Internals().Uart;
  for (uint8_t Index = 0; Index < Width; Index++) {
    uint16_t Offset = (uint16_t)(Port + Index - UART_BASE);
    if (Offset <= 7) {
      UartWriteRegister(M, Uart, Offset, (uint8_t)(Value >> (8 * Index)));
    }
  }
  return true;
}

std::string Machine::SerialOutput() const { return Impl_->Uart.Sent; }

std::string Machine::SerialTake() {
  std::string Fresh = Impl_->Uart.Sent.substr(Impl_->Uart.Taken);
  Impl_->Uart.Taken = Impl_->Uart.Sent.size();
  return Fresh;
}

void Machine::SerialSend(const std::string &Bytes) {
  UartQueue(Impl_->Uart, Nanoseconds, Bytes, SocketLine(*this));
}

void Machine::SerialSendAt(uint64_t AtNanoseconds, const std::string &Bytes) {
  UartQueue(Impl_->Uart, AtNanoseconds, Bytes, SocketLine(*this));
}

size_t Machine::SerialPending() const { return Impl_->Uart.Receive.size(); }

}  // namespace sim
