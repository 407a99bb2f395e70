// The 16550 UART's register map: offsets from the base port and the bits the
// firmware and the simulated UART agree on. COM1 is the debug line.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 UART_COM1_BASE = 0x3F8;

// Offsets from the base port.
constexpr UINT16 UART_RBR_THR = 0;  // received byte / byte to send; DLL while DLAB
constexpr UINT16 UART_IER_DLM = 1;  // interrupt enable; DLM while DLAB
constexpr UINT16 UART_IIR_FCR = 2;  // interrupt identification / FIFO control
constexpr UINT16 UART_LCR = 3;
constexpr UINT16 UART_MCR = 4;
constexpr UINT16 UART_LSR = 5;
constexpr UINT16 UART_MSR = 6;
constexpr UINT16 UART_SCR = 7;
constexpr UINT16 UART_REGISTER_COUNT = 8;

constexpr UINT8 UART_LCR_DLAB = 0x80;
constexpr UINT8 UART_LCR_8N1 = 0x03;  // 8 data bits, no parity, 1 stop bit

constexpr UINT8 UART_FCR_ENABLE = 0x01;
constexpr UINT8 UART_FCR_RECEIVE_RESET = 0x02;
constexpr UINT8 UART_FCR_TRANSMIT_RESET = 0x04;

constexpr UINT8 UART_MCR_DTR_RTS = 0x03;
constexpr UINT8 UART_MCR_LOOPBACK = 0x10;

constexpr UINT8 UART_LSR_DATA_READY = 0x01;
constexpr UINT8 UART_LSR_THR_EMPTY = 0x20;
constexpr UINT8 UART_LSR_TRANSMITTER_EMPTY = 0x40;

// 115,200 baud from the standard 1.8432 MHz clock (1843200 / 16 / 115200).
constexpr UINT16 UART_DIVISOR_115200 = 1;

// The presence test writes this to the scratch register and reads it back.
constexpr UINT8 UART_SCRATCH_PROBE = 0x21;
