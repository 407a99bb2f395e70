// The chipset's ACPI I/O block: the LPC bridge decodes it at ACPI_IO_BASE once
// PMBASE points there and ACPI is enabled (the board's reset vector and the agent's
// early set-up both do so). The registers the firmware uses, as offsets into the
// block and as ports.
#pragma once

#include "EfiTypes.h"

constexpr UINT16 ACPI_IO_BASE = 0x1800;
constexpr UINT16 ACPI_IO_BLOCK_SIZE = 0x80;

constexpr UINT16 ACPI_PM1_STATUS_OFFSET = 0;
constexpr UINT16 ACPI_PM1_ENABLE_OFFSET = 2;
constexpr UINT16 ACPI_PM1_CONTROL_OFFSET = 4;
constexpr UINT16 ACPI_PM_TIMER_OFFSET = 8;

constexpr UINT16 ACPI_PM1_STATUS_PORT = ACPI_IO_BASE + ACPI_PM1_STATUS_OFFSET;
constexpr UINT16 ACPI_PM1_CONTROL_PORT = ACPI_IO_BASE + ACPI_PM1_CONTROL_OFFSET;
constexpr UINT16 ACPI_PM_TIMER_PORT = ACPI_IO_BASE + ACPI_PM_TIMER_OFFSET;

// The PM timer: a free-running 24-bit count at 3.579545 MHz, only ever read.
constexpr UINT32 ACPI_PM_TIMER_HZ = 3579545;
constexpr UINT32 ACPI_PM_TIMER_MASK = 0xFFFFFF;
