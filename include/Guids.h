// Every GUID the core and its board know by name, in one list. Each entry is
// X(name, Data1, Data2, Data3, the eight bytes of Data4); the list expands here
// into the constants code uses by name, and where a name is printed (the DXE IPL's
// report, peihost) into a table of names. Board file names are not here: the
// board's layout file gives them.
#pragma once

#include "EfiTypes.h"

// Holds the GUID values in a single X-macro, so the constants and a table of names come from the
// same text and stay in step. A user passes in a macro taking twelve arguments (the name, three
// integers and eight separate bytes), and the preprocessor applies it to each entry in turn. The
// first expansion below defines the constants; GuidPtr then turns one into the pointer type that
// descriptors hold. A new entry goes inside the list, with a backslash ending each line but the
// last, and only block comments fit there, since a line comment would swallow the rest of the
// joined definition.
#define PEI_KNOWN_GUIDS(X)                                                                         \
  /* PPIs */                                                                                       \
  X(gEfiPeiMemoryDiscoveredPpiGuid, 0xF894643D, 0xC449, 0x42D1, 0x8E, 0xA8, 0x85, 0xBD, 0xD8,      \
    0xC6, 0x5B, 0xDE)                                                                              \
  X(gEfiDxeIplPpiGuid, 0x0AE8CE5D, 0xE448, 0x4437, 0xA8, 0xD7, 0xEB, 0xF5, 0xF1, 0x94, 0xF7, 0x31) \
  X(gPeiCpuIoPpiGuid, 0xE6AF1F7B, 0xFC3F, 0x46DA, 0xA8, 0x28, 0xA3, 0xB4, 0x57, 0xA4, 0x42, 0x82)  \
  X(gPeiPciCfgPpiGuid, 0xE1F2EBA0, 0xF7B9, 0x4A26, 0x86, 0x20, 0x13, 0x12, 0x21, 0x64, 0x2A, 0x90) \
  X(gPeiFindFvPpiGuid, 0x36164812, 0xA023, 0x44E5, 0xBD, 0x85, 0x05, 0xBF, 0x3C, 0x77, 0x00, 0xAA) \
  X(gPeiProgressCodePpiGuid, 0xEFF280DC, 0x1826, 0x48B7, 0x9D, 0xE1, 0xDB, 0xFD, 0xD9, 0xF9, 0x9D, \
    0x08)                                                                                          \
  X(gPeiSecurityPpiGuid, 0x1388066E, 0x3A57, 0x4EFA, 0x98, 0xF3, 0xC1, 0x2F, 0x3A, 0x95, 0x8A,     \
    0x29)                                                                                          \
  X(gPeiFvFileLoaderPpiGuid, 0x7E1F0D85, 0x04FF, 0x4BB2, 0x86, 0x6A, 0x31, 0xA2, 0x99, 0x6A, 0x48, \
    0xA8)                                                                                          \
  X(gPeiPreMigrationPpiGuid, 0xAB25694E, 0xBD1E, 0x4C4A, 0xAF, 0x45, 0xCF, 0x57, 0xA3, 0x46, 0xD9, \
    0x4F)                                                                                          \
  X(gPeiStatusCodePpiGuid, 0x229832D3, 0x7A30, 0x4B36, 0xB8, 0x27, 0xF4, 0x0C, 0xB7, 0xD4, 0x54,   \
    0x36)                                                                                          \
  X(gPeiResetPpiGuid, 0xEF398D58, 0x9DFD, 0x4103, 0xBF, 0x94, 0x78, 0xC6, 0xF4, 0xFE, 0x71, 0x2F)  \
  /* HOBs */                                                                                       \
  X(gCpuBusRatioHobGuid, 0xA734B117, 0x29CA, 0x4E8D, 0x9C, 0xF1, 0x0A, 0x8D, 0x5E, 0x3E, 0xBA,     \
    0xBC)                                                                                          \
  X(gPeiPerformanceHobGuid, 0x10F432DE, 0xDEEC, 0x4631, 0x80, 0xCD, 0x47, 0xF6, 0x5D, 0x8F, 0x80,  \
    0xBB)                                                                                          \
  X(gCorePrivateHobGuid, 0xD641A0F5, 0xCB7C, 0x4846, 0xA3, 0x80, 0x1D, 0x01, 0xB4, 0xD9, 0xE3,     \
    0xB9)                                                                                          \
  X(gDebugAgentContextHobGuid, 0x0967A8B4, 0x0093, 0x4756, 0xB6, 0x75, 0x8B, 0x1B, 0x7E, 0x79,     \
    0x6A, 0x67)                                                                                    \
  X(gEfiHobMemoryAllocStackGuid, 0x4ED4BF27, 0x4092, 0x42E9, 0x80, 0x7D, 0x52, 0x7B, 0x1D, 0x00,   \
    0xC9, 0xBD)                                                                                    \
  X(gPeiDispatchRecordHobGuid, 0x85C97391, 0xF6D1, 0x405A, 0xB5, 0xF3, 0x53, 0x29, 0x6B, 0x32,     \
    0x9E, 0xDB)                                                                                    \
  /* Status codes */                                                                               \
  X(gEfiStatusCodeDataTypeAssertGuid, 0xDA571595, 0x4D99, 0x487C, 0x82, 0x7C, 0x26, 0x22, 0x67,    \
    0x7D, 0x33, 0x07)                                                                              \
  X(gEfiStatusCodeDataTypeDebugGuid, 0x9A4E9246, 0xD553, 0x11D5, 0x87, 0xE2, 0x00, 0x06, 0x29,     \
    0x45, 0xC3, 0xB9)                                                                              \
  X(gEfiStandardCallerIdGuid, 0xC9DCF469, 0xA7C4, 0x11D5, 0x87, 0xDA, 0x00, 0x06, 0x29, 0x45,      \
    0xC3, 0xB9)                                                                                    \
  X(gPeiCoreStatusDataGuid, 0xF58EE60C, 0x2DFA, 0x4B62, 0x9A, 0x1B, 0x62, 0x92, 0x90, 0x92, 0x06,  \
    0x28)                                                                                          \
  /* Firmware file system */                                                                       \
  X(gEfiFirmwareFileSystemGuid, 0x7A9354D9, 0x0468, 0x444A, 0x81, 0xCE, 0x0B, 0xF6, 0x17, 0xD8,    \
    0x90, 0xDF)                                                                                    \
  X(gEfiFfsVolumeTopFileGuid, 0x1BA0062E, 0xC779, 0x4582, 0x85, 0x66, 0x33, 0x6A, 0xE8, 0xF7,      \
    0x8F, 0x09)

// Braces do not protect commas in macro arguments, so the eight bytes arrive one by one and are
// gathered into the nested initializer here. For gEfiDxeIplPpiGuid the result starts {0x0AE8CE5D,
// 0xE448, 0x4437, {0xA8, 0xD7, and so on. With inline, the constant is one object with one address
// however many source files of a program include the header; plain constexpr would give each
// source file its own copy, and GuidPtr would then return different addresses for the same name.
// Modules linked separately still have their own copies, so GUIDs from them match by value, not by
// address.
#define PEI_GUID_CONSTANT(Name, D1, D2, D3, B0, B1, B2, B3, B4, B5, B6, B7) \
  inline constexpr EFI_GUID Name = {D1, D2, D3, {B0, B1, B2, B3, B4, B5, B6, B7}};
// The entries have nothing between them, so the semicolon that ends each definition has to come
// from PEI_GUID_CONSTANT; an expansion that fills an array must supply its commas in the same way.
// Only the helper is undefined afterwards. PEI_KNOWN_GUIDS stays defined, so that other code can
// expand it again with a macro of its own.
PEI_KNOWN_GUIDS(PEI_GUID_CONSTANT)
#undef PEI_GUID_CONSTANT

// PPI descriptors and table entries name GUIDs through non-const pointers; the
// constants above are never written through them.
constexpr EFI_GUID *GuidPtr(const EFI_GUID &Guid) { return const_cast<EFI_GUID *>(&Guid); }
