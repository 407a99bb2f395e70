// A configuration-port device (one that carries a legacy serial port) at an index
// port P and a data port P + 1. 0x55 at P enters its configuration mode and 0xAA
// leaves it; a register is written as its number to P and its value to P + 1.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 CONFIG_PORT_INDEX = 0x2E;          // where the early set-up puts it
constexpr UINT16 CONFIG_PORT_RESET_INDEX = 0x164E;  // where it answers after reset
constexpr UINT8 CONFIG_PORT_ENTER = 0x55;
constexpr UINT8 CONFIG_PORT_EXIT = 0xAA;
constexpr UINT8 CONFIG_PORT_PRESENCE_REGISTER = 0x00;
constexpr UINT8 CONFIG_PORT_UART_REGISTER = 0x24;
constexpr UINT8 CONFIG_PORT_UART_OFF = 0x00;
constexpr UINT8 CONFIG_PORT_INDEX_LOW_REGISTER = 0x12;
constexpr UINT8 CONFIG_PORT_INDEX_HIGH_REGISTER = 0x13;

// TRUE when a device answers at Port. An absent device (0xFF) is left in
// configuration mode: the exit key is written only to a device that answered.
BOOLEAN ConfigPortPresent(UINT16 Port);
VOID ConfigPortUartOff(UINT16 Port);
VOID ConfigPortUartOn(UINT16 Port);
// Moves the device's index port; it answers at NewPort as soon as both halves are
// written, so the exit key goes there.
VOID ConfigPortRelocate(UINT16 Port, UINT16 NewPort);
