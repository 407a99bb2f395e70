#include "tests/boot/sim/BootPeims.h"

#include "DebugExitPort.h"
#include "Guids.h"
#include "platform/PortIo.h"
#include "tests/unit/dispatcher/DispatchTestKit.h"

namespace boottest {

namespace {

constexpr UINT32 DXE_IPL_EXIT_VALUE = 0x10;

void Note(const char *Event) { Notes().Events.push_back(Event); }

// Stores the address of Guid, not a copy, so the GUID must outlive the descriptor. That is why the
// chain PEIMs hold theirs in statics. The terminate flag makes each descriptor a complete list of
// one.
EFI_PEI_PPI_DESCRIPTOR PpiDescriptor(const EFI_GUID &Guid, VOID *Interface) {
  return {EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
          const_cast<EFI_GUID *>(&Guid), Interface};
}

// Find-FV: the volumes in the order the boot's plan gives.
EFI_STATUS EFIAPI FindFv(PEI_FIND_FV_PPI *, EFI_PEI_SERVICES **, UINT8 *Number,
                         EFI_FIRMWARE_VOLUME_HEADER **Fv) {
  // With two volumes planned, numbers 0 and 1 yield a volume and step the counter on; number 2
  // ends the search and leaves both outputs untouched.
  if (*Number >= Notes().FindFvOrder.size()) {
    return EFI_NOT_FOUND;
  }
  *Fv = Notes().FindFvOrder[*Number];
  (*Number)++;
  return EFI_SUCCESS;
}
PEI_FIND_FV_PPI FindFvPpi = {FindFv};

EFI_STATUS EFIAPI FindFvPeim(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **Handle) {
  Note("find-fv");
  static EFI_PEI_PPI_DESCRIPTOR Descriptor = PpiDescriptor(gPeiFindFvPpiGuid, &FindFvPpi);
  return (*Handle)->InstallPpi(Handle, &Descriptor);
}

// The refusal travels in DeferExecution alone, as the status is success for every file. "refused
// PEIM ran" therefore appears in Events only if the flag was not honoured.
EFI_STATUS EFIAPI Authenticate(EFI_PEI_SERVICES **, PEI_SECURITY_PPI *, UINT32,
                               EFI_FFS_FILE_HEADER *File, BOOLEAN *DeferExecution) {
  *DeferExecution = File->Name.Data1 == REFUSED_PEIM;
  return EFI_SUCCESS;
}
PEI_SECURITY_PPI SecurityPpi = {Authenticate};

EFI_STATUS EFIAPI SecurityPeim(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **Handle) {
  Note("security");
  static EFI_PEI_PPI_DESCRIPTOR Descriptor = PpiDescriptor(gPeiSecurityPpiGuid, &SecurityPpi);
  return (*Handle)->InstallPpi(Handle, &Descriptor);
}

EFI_STATUS EFIAPI ChainAPeim(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **Handle) {
  Note("chain-a");
  static const EFI_GUID Guid = ChainPpiA();
  static EFI_PEI_PPI_DESCRIPTOR Descriptor = PpiDescriptor(Guid, nullptr);
  return (*Handle)->InstallPpi(Handle, &Descriptor);
}

EFI_STATUS EFIAPI PreMigration(EFI_PEI_SERVICES **) {
  Note("pre-migration");
  return EFI_SUCCESS;
}
PEI_PRE_MIGRATION_PPI PreMigrationPpi = {PreMigration};

EFI_STATUS EFIAPI MemoryPeim(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **Handle) {
  Note("memory");
  // The address of a local marks the stack in use here; IplEntry takes the same kind of sample, so
  // the two can be compared across the move to permanent memory.
  volatile UINT8 Local = 0;
  Notes().MemoryPeimStack = (UINTN)&Local;
  static PEI_PRE_MIGRATION_PPI Memberless = {nullptr};
  static EFI_PEI_PPI_DESCRIPTOR Descriptor = PpiDescriptor(gPeiPreMigrationPpiGuid, nullptr);
  // Set on every run because the static initializer runs only once, while MemberlessPreMigration
  // may differ between boots in one process.
  Descriptor.Ppi = Notes().MemberlessPreMigration ? &Memberless : &PreMigrationPpi;
  (*Handle)->InstallPpi(Handle, &Descriptor);
  // Comes last, so that the pre-migration PPI is already installed when the memory is reported.
  return (*Handle)->InstallPeiMemory(Handle, (UINTN)Notes().PermanentMemory, PERMANENT_MEMORY_SIZE);
}

EFI_STATUS EFIAPI RefusedPeim(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **) {
  Note("refused PEIM ran");
  return EFI_SUCCESS;
}

// Installs the chain's PPI, and a second PPI whose descriptor, GUID and interface
// all live in pool memory, which moves with the HOB list.
EFI_STATUS EFIAPI ChainBPeim(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **Handle) {
  Note("chain-b");
  Notes().FirstPassHandle = Handle;
  struct PoolPpi {
    EFI_PEI_PPI_DESCRIPTOR Descriptor;
    EFI_GUID Guid;
    UINT32 Interface;
  };
  PoolPpi *Pool = nullptr;
  if ((*Handle)->AllocatePool(Handle, sizeof(PoolPpi), reinterpret_cast<VOID **>(&Pool)) !=
      EFI_SUCCESS) {
    Note("no pool");
    return EFI_OUT_OF_RESOURCES;
  }
  Pool->Guid = PoolPpiGuid();
  Pool->Interface = POOL_PPI_INTERFACE_WORD;
  // The descriptor points at its neighbours in the same block. If the block moves, these inner
  // pointers need converting as well as the pointer to the descriptor itself.
  Pool->Descriptor = PpiDescriptor(Pool->Guid, &Pool->Interface);
  Pool->Descriptor.Guid = &Pool->Guid;
  Notes().PoolDescriptor = &Pool->Descriptor;
  (*Handle)->InstallPpi(Handle, &Pool->Descriptor);

  static const EFI_GUID Guid = ChainPpiB();
  static EFI_PEI_PPI_DESCRIPTOR Descriptor = PpiDescriptor(Guid, nullptr);
  return (*Handle)->InstallPpi(Handle, &Descriptor);
}

EFI_STATUS EFIAPI MemoryDiscovered(EFI_PEI_SERVICES **Handle, EFI_PEI_NOTIFY_DESCRIPTOR *, VOID *) {
  Note("memory-discovered callback");
  return (*Handle)->AllocatePages(Handle, EFI_BOOT_SERVICES_DATA, ALLOCATED_PAGES, &Notes().Pages);
}

EFI_STATUS EFIAPI CallbackPeim(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **Handle) {
  Note("callback registered");
  // Static, so that the descriptor still exists when the callback fires after this PEIM has
  // returned.
  static EFI_PEI_NOTIFY_DESCRIPTOR Notify = {
      EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
      GuidPtr(gEfiPeiMemoryDiscoveredPpiGuid), MemoryDiscovered};
  return (*Handle)->NotifyPpi(Handle, &Notify);
}

EFI_STATUS EFIAPI IplEntry(EFI_DXE_IPL_PPI *, EFI_PEI_SERVICES **Handle, VOID *HobList) {
  Note("dxe-ipl entry");
  // The qualified name is needed because the local reference hides the function from its own
  // initializer onwards.
  BootNotes &Notes = boottest::Notes();
  volatile UINT8 Local = 0;
  Notes.IplStack = (UINTN)&Local;
  Notes.IplHandle = Handle;
  Notes.IplHobList = HobList;
  EFI_GUID Pool = PoolPpiGuid();
  (*Handle)->LocatePpi(Handle, &Pool, 0, &Notes.IplPoolDescriptor, &Notes.IplPoolInterface);
  // The note after this write is reached only if the write returns, so Events shows whether
  // control came back.
  PortOut32(DEBUG_EXIT_PORT, DXE_IPL_EXIT_VALUE);
  Note("dxe-ipl returned");
  return EFI_SUCCESS;
}
EFI_DXE_IPL_PPI IplPpi = {IplEntry};

EFI_STATUS EFIAPI DxeIplPeim(EFI_FFS_FILE_HEADER *, EFI_PEI_SERVICES **Handle) {
  Note("dxe-ipl");
  static EFI_PEI_PPI_DESCRIPTOR Descriptor = PpiDescriptor(gEfiDxeIplPpiGuid, &IplPpi);
  return (*Handle)->InstallPpi(Handle, &Descriptor);
}

}  // namespace

// Built on first use and kept until the process ends, so values from an earlier boot stay until
// they are overwritten.
BootNotes &Notes() {
  static BootNotes Instance;
  return Instance;
}

EFI_GUID PoolPpiGuid() { return dispatchtest::Named(0x9001); }
EFI_GUID ChainPpiA() { return dispatchtest::Named(0xC4A1A); }
EFI_GUID ChainPpiB() { return dispatchtest::Named(0xC4A1B); }

// Names outside the enumeration give a null entry, which the caller has to check for.
EFI_PEIM_ENTRY_POINT SamplePeimEntry(UINT32 Name) {
  switch (Name) {
    case FIND_FV_PEIM:
      return FindFvPeim;
    case SECURITY_PEIM:
      return SecurityPeim;
    case CHAIN_A_PEIM:
      return ChainAPeim;
    case MEMORY_PEIM:
      return MemoryPeim;
    case REFUSED_PEIM:
      return RefusedPeim;
    case CHAIN_B_PEIM:
      return ChainBPeim;
    case CALLBACK_PEIM:
      return CallbackPeim;
    case DXE_IPL_PEIM:
      return DxeIplPeim;
  }
  return nullptr;
}

}  // namespace boottest
