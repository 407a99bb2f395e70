// Port I/O: one IN or OUT each, port number in DX.
#include "platform/PortIo.h"

extern "C" {

UINT8 PortIn8(UINT16 Port) {
  UINT8 Value;
  // Volatile keeps the read even when its result is dropped, as in Uart16550FlushReceive, where
  // the read itself removes the waiting byte.
  __asm__ __volatile__("inb %w1, %b0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT16 PortIn16(UINT16 Port) {
  UINT16 Value;
  __asm__ __volatile__("inw %w1, %w0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

UINT32 PortIn32(UINT16 Port) {
  UINT32 Value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(Value) : "Nd"(Port));
  return Value;
}

VOID PortOut8(UINT16 Port, UINT8 Value) {
  // Without a memory clobber, the compiler keeps this in order with other volatile accesses only,
  // not with ordinary memory.
  __asm__ __volatile__("outb %b0, %w1" : : "a"(Value), "Nd"(Port));
}

VOID PortOut16(UINT16 Port, UINT16 Value) {
  __asm__ __volatile__("outw %w0, %w1" : : "a"(Value), "Nd"(Port));
}

VOID PortOut32(UINT16 Port, UINT32 Value) {
  __asm__ __volatile__("outl %0, %w1" : : "a"(Value), "Nd"(Port));
}

}  // extern "C"
