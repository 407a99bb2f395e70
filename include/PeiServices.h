// The PEI services table and the PPI and notify descriptors that PEIMs hand to it.
#pragma once

#include "EfiTypes.h"
#include "FirmwareVolume.h"
#include "StatusCodeTypes.h"

// Defines the binary interface between the PEI core and the PEIMs: a table of function pointers,
// and the descriptors through which modules publish interfaces and ask to be told of them. A PEIM
// receives a pointer to the table pointer at its entry point and passes it back on its calls, so
// the table can move by changing the inner pointer alone. It announces interfaces through
// InstallPpi, finds those of others through LocatePpi, and registers callbacks through NotifyPpi.
// Field order, calling convention and 32-bit pointer size are all part of the contract, and the
// static_asserts guard the layout.
struct EFI_PEI_SERVICES;
// Declared here, not included: the headers that define these two PPIs include this one, and the
// table needs only pointers to them.
struct PEI_CPU_IO_PPI;
struct PEI_PCI_CFG_PPI;

constexpr UINT32 EFI_PEI_PPI_DESCRIPTOR_PPI = 0x00000010;
constexpr UINT32 EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK = 0x00000020;
constexpr UINT32 EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH = 0x00000040;
// Mask of both notify kinds, 0x20 | 0x40, so one test tells a notify descriptor from a PPI
// descriptor.
constexpr UINT32 EFI_PEI_PPI_DESCRIPTOR_NOTIFY_TYPES = 0x00000060;
// Combined with a type flag on the last descriptor of a list, for example 0x80000010 for a final
// PPI entry. The list carries no count, so without this bit a walk would run on into whatever
// follows.
constexpr UINT32 EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST = 0x80000000;

// One published interface: the GUID names it and Ppi points at its structure. The size of 12 holds
// only with 4-byte pointers, so the assertion below stops a 64-bit build.
struct EFI_PEI_PPI_DESCRIPTOR {
  UINT32 Flags;
  EFI_GUID *Guid;
  VOID *Ppi;
};
static_assert(sizeof(EFI_PEI_PPI_DESCRIPTOR) == 12);

// Needed first because the callback type takes a descriptor pointer, while the descriptor in turn
// holds a callback.
struct EFI_PEI_NOTIFY_DESCRIPTOR;
typedef EFI_STATUS(EFIAPI *EFI_PEIM_NOTIFY_ENTRY_POINT)(EFI_PEI_SERVICES **PeiServices,
                                                        EFI_PEI_NOTIFY_DESCRIPTOR *NotifyDescriptor,
                                                        VOID *Ppi);

// Flags and Guid sit at the same offsets as in EFI_PEI_PPI_DESCRIPTOR, so Flags can be read before
// it is known which of the two a list entry is.
struct EFI_PEI_NOTIFY_DESCRIPTOR {
  UINT32 Flags;
  EFI_GUID *Guid;
  EFI_PEIM_NOTIFY_ENTRY_POINT Notify;
};
static_assert(sizeof(EFI_PEI_NOTIFY_DESCRIPTOR) == 12);

// A PEIM's entry point, called with its own file header.
typedef EFI_STATUS(EFIAPI *EFI_PEIM_ENTRY_POINT)(EFI_FFS_FILE_HEADER *FfsHeader,
                                                 EFI_PEI_SERVICES **PeiServices);

typedef EFI_STATUS(EFIAPI *EFI_PEI_INSTALL_PPI)(EFI_PEI_SERVICES **PeiServices,
                                                EFI_PEI_PPI_DESCRIPTOR *PpiList);
typedef EFI_STATUS(EFIAPI *EFI_PEI_REINSTALL_PPI)(EFI_PEI_SERVICES **PeiServices,
                                                  EFI_PEI_PPI_DESCRIPTOR *OldPpi,
                                                  EFI_PEI_PPI_DESCRIPTOR *NewPpi);
// Instance chooses among PPIs that share a GUID, counting from 0. The call can give back both the
// descriptor and the interface pointer; the descriptor is what ReInstallPpi later wants as OldPpi.
typedef EFI_STATUS(EFIAPI *EFI_PEI_LOCATE_PPI)(EFI_PEI_SERVICES **PeiServices, EFI_GUID *Guid,
                                               UINTN Instance,
                                               EFI_PEI_PPI_DESCRIPTOR **PpiDescriptor, VOID **Ppi);
typedef EFI_STATUS(EFIAPI *EFI_PEI_NOTIFY_PPI)(EFI_PEI_SERVICES **PeiServices,
                                               EFI_PEI_NOTIFY_DESCRIPTOR *NotifyList);
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_BOOT_MODE)(EFI_PEI_SERVICES **PeiServices,
                                                  EFI_BOOT_MODE *BootMode);
typedef EFI_STATUS(EFIAPI *EFI_PEI_SET_BOOT_MODE)(EFI_PEI_SERVICES **PeiServices,
                                                  EFI_BOOT_MODE BootMode);
typedef EFI_STATUS(EFIAPI *EFI_PEI_GET_HOB_LIST)(EFI_PEI_SERVICES **PeiServices, VOID **HobList);
// Length includes the headers: a GUID HOB with 16 bytes of data asks for 0x18 + 0x10 = 0x28.
typedef EFI_STATUS(EFIAPI *EFI_PEI_CREATE_HOB)(EFI_PEI_SERVICES **PeiServices, UINT16 Type,
                                               UINT16 Length, VOID **Hob);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_NEXT_VOLUME)(EFI_PEI_SERVICES **PeiServices,
                                                         UINT8 Instance,
                                                         EFI_FIRMWARE_VOLUME_HEADER **FwVolHeader);
// FileHeader works in both directions: a null pointer in it starts the search, and passing back
// the file last found continues after it.
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_NEXT_FILE)(EFI_PEI_SERVICES **PeiServices,
                                                       UINT8 SearchType,
                                                       EFI_FIRMWARE_VOLUME_HEADER *FwVolHeader,
                                                       EFI_FFS_FILE_HEADER **FileHeader);
typedef EFI_STATUS(EFIAPI *EFI_PEI_FFS_FIND_SECTION_DATA)(EFI_PEI_SERVICES **PeiServices,
                                                          UINT8 SectionType,
                                                          EFI_FFS_FILE_HEADER *FfsFileHeader,
                                                          VOID **SectionData);
typedef EFI_STATUS(EFIAPI *EFI_PEI_INSTALL_PEI_MEMORY)(EFI_PEI_SERVICES **PeiServices,
                                                       EFI_PHYSICAL_ADDRESS MemoryBegin,
                                                       UINT64 MemoryLength);
typedef EFI_STATUS(EFIAPI *EFI_PEI_ALLOCATE_PAGES)(EFI_PEI_SERVICES **PeiServices,
                                                   EFI_MEMORY_TYPE MemoryType, UINTN Pages,
                                                   EFI_PHYSICAL_ADDRESS *Memory);
typedef EFI_STATUS(EFIAPI *EFI_PEI_ALLOCATE_POOL)(EFI_PEI_SERVICES **PeiServices, UINTN Size,
                                                  VOID **Buffer);
typedef VOID(EFIAPI *EFI_PEI_COPY_MEM)(VOID *Destination, const VOID *Source, UINTN Length);
// The size comes before the value, the reverse of the C library's memset. Swapping them still
// compiles, as both are integers.
typedef VOID(EFIAPI *EFI_PEI_SET_MEM)(VOID *Buffer, UINTN Size, UINT8 Value);
typedef EFI_STATUS(EFIAPI *EFI_PEI_REPORT_STATUS_CODE)(EFI_PEI_SERVICES **PeiServices,
                                                       EFI_STATUS_CODE_TYPE Type,
                                                       EFI_STATUS_CODE_VALUE Value, UINT32 Instance,
                                                       EFI_GUID *CallerId,
                                                       EFI_STATUS_CODE_DATA *Data);
typedef EFI_STATUS(EFIAPI *EFI_PEI_RESET_SYSTEM)(EFI_PEI_SERVICES **PeiServices);

constexpr UINT64 PEI_SERVICES_SIGNATURE = 0x5652455320494550ull;  // "PEI SERV"
constexpr UINT32 PEI_SERVICES_REVISION = 0x5B;

// PEIMs reach each service by its offset, so members must not be reordered or inserted. The header
// takes 0x18 bytes and the 18 function pointers 0x48, which puts CpuIo at 0x60 and the end of the
// table at 0x68.
struct EFI_PEI_SERVICES {
  EFI_TABLE_HEADER Hdr;
  EFI_PEI_INSTALL_PPI InstallPpi;
  EFI_PEI_REINSTALL_PPI ReInstallPpi;
  EFI_PEI_LOCATE_PPI LocatePpi;
  EFI_PEI_NOTIFY_PPI NotifyPpi;
  EFI_PEI_GET_BOOT_MODE GetBootMode;
  EFI_PEI_SET_BOOT_MODE SetBootMode;
  EFI_PEI_GET_HOB_LIST GetHobList;
  EFI_PEI_CREATE_HOB CreateHob;
  EFI_PEI_FFS_FIND_NEXT_VOLUME FfsFindNextVolume;
  EFI_PEI_FFS_FIND_NEXT_FILE FfsFindNextFile;
  EFI_PEI_FFS_FIND_SECTION_DATA FfsFindSectionData;
  EFI_PEI_INSTALL_PEI_MEMORY InstallPeiMemory;
  EFI_PEI_ALLOCATE_PAGES AllocatePages;
  EFI_PEI_ALLOCATE_POOL AllocatePool;
  EFI_PEI_COPY_MEM CopyMem;
  EFI_PEI_SET_MEM SetMem;
  EFI_PEI_REPORT_STATUS_CODE PeiReportStatusCode;
  EFI_PEI_RESET_SYSTEM PeiResetSystem;
  // These last two members point to interfaces, not functions. Their calls take the interface
  // itself as the This argument, after PeiServices.
  PEI_CPU_IO_PPI *CpuIo;
  PEI_PCI_CFG_PPI *PciCfg;
};
static_assert(sizeof(EFI_PEI_SERVICES) == 0x68);
static_assert(offsetof(EFI_PEI_SERVICES, InstallPpi) == 0x18);
static_assert(offsetof(EFI_PEI_SERVICES, CpuIo) == 0x60);
static_assert(offsetof(EFI_PEI_SERVICES, PciCfg) == 0x64);
