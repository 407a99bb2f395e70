#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Foundation/Core/Pei/Hob/HobServices.h"
#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "Foundation/Core/Pei/StatusCode/StatusCode.h"
#include "Guids.h"
#include "Ppi/CorePpis.h"
#include "platform/ppi/CpuIoPpi.h"
#include "support/BaseMemory.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/core/CoreTestHelpers.h"

namespace coretest {
namespace {

// A status-code PPI installed before the core's own, so that the service reaches it
// and a test sees exactly what an assertion reports.
struct ReportedCode {
  EFI_STATUS_CODE_TYPE Type;
  EFI_STATUS_CODE_VALUE Value;
  UINT32 Instance;
  EFI_GUID CallerId;
  // A copy of the whole assertion buffer, since the original belongs to the caller.
  std::vector<UINT8> Data;
  // The number of breakpoints already hit when the report came in; 0 shows that the report
  // preceded the break.
  size_t BreakpointsBefore;
};
std::vector<ReportedCode> &Reported() {
  static std::vector<ReportedCode> Codes;
  return Codes;
}

EFI_STATUS EFIAPI RecordStatusCode(EFI_PEI_SERVICES **, EFI_STATUS_CODE_TYPE Type,
                                   EFI_STATUS_CODE_VALUE Value, UINT32 Instance, EFI_GUID *CallerId,
                                   EFI_STATUS_CODE_DATA *Data) {
  // Relies on a non-null CallerId and, below, on PEI_ASSERT_BUFFER_SIZE readable bytes at Data, so
  // it suits assertion reports and not arbitrary status codes.
  ReportedCode Code{Type,      Value, Instance,
                    *CallerId, {},    sim::Machine::Current().Breakpoints.size()};
  auto *Bytes = reinterpret_cast<UINT8 *>(Data);
  Code.Data.assign(Bytes, Bytes + PEI_ASSERT_BUFFER_SIZE);
  Reported().push_back(Code);
  return EFI_SUCCESS;
}
const PEI_STATUS_CODE_PPI StatusCodeRecorder = {RecordStatusCode};

void InstallRecorder(CoreTestBed &Bed, Descriptors &D) {
  Reported().clear();
  // The descriptor is made with GUID number 0 and then given the real status-code GUID. The cast
  // is needed because an interface is passed as a non-const pointer.
  auto *Descriptor = D.Ppi(0, const_cast<PEI_STATUS_CODE_PPI *>(&StatusCodeRecorder));
  Descriptor->Guid = GuidPtr(gPeiStatusCodePpiGuid);
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), Descriptor), EFI_SUCCESS);
}

TEST(ServicesTable, HeaderAndMembersAreThoseEveryPeimExpects) {
  const EFI_PEI_SERVICES &T = PeiServicesTemplate;
  EXPECT_EQ(std::memcmp(&T.Hdr.Signature, "PEI SERV", 8), 0);
  EXPECT_EQ(T.Hdr.Revision, 0x5Bu);
  // 0x68 is 104: a header of 24 bytes and 20 pointers of 4 bytes, the same 20 that the loop below
  // checks.
  EXPECT_EQ(T.Hdr.HeaderSize, 0x68u);
  EXPECT_EQ(T.Hdr.CRC32, 0u);
  EXPECT_EQ(T.Hdr.Reserved, 0u);
  EXPECT_EQ(T.CopyMem, &CopyMem);
  EXPECT_EQ(T.CpuIo, &gPeiCpuIoPpi);
  EXPECT_EQ(T.PciCfg, &gPeiPciCfgPpi);
  // Every member is filled in.
  auto *Members = reinterpret_cast<VOID *const *>(&T.InstallPpi);
  for (int Index = 0; Index < 20; Index++) {
    EXPECT_NE(Members[Index], nullptr) << Index;
  }
}

TEST(BootMode, StartsAtZeroAndKeepsWhatIsSet) {
  CoreTestBed Bed;
  // A value the service must overwrite, so that the zero checked next is known to come from it.
  EFI_BOOT_MODE Mode = 0xFF;
  ASSERT_EQ(Bed.Services()->GetBootMode(Bed.Handle(), &Mode), EFI_SUCCESS);
  EXPECT_EQ(Mode, 0u);
  ASSERT_EQ(Bed.Services()->SetBootMode(Bed.Handle(), 0x11), EFI_SUCCESS);
  ASSERT_EQ(Bed.Services()->GetBootMode(Bed.Handle(), &Mode), EFI_SUCCESS);
  EXPECT_EQ(Mode, 0x11u);
  // The mode set through the service shows in the hand-off data too.
  EXPECT_EQ(Bed.HandOff()->BootMode, 0x11u);
  EXPECT_EQ(Bed.Services()->GetBootMode(Bed.Handle(), nullptr), EFI_INVALID_PARAMETER);
}

// A handle whose word below is not the signature, and a null handle: every service
// breaks into the agent and, resumed, refuses without touching anything.
TEST(PrivateDataLookup, BadHandleBreaksAndTheServiceRefuses) {
  CoreTestBed Bed;
  struct FakeRecord {
    UINT32 Signature;
    EFI_PEI_SERVICES *Services;
  };
  // Services is a valid table pointer, so the word in front of it is the one thing wrong with this
  // handle.
  FakeRecord Wrong{0x12345678, Bed.Services()};
  Descriptors D;
  EFI_GUID Guid = TestGuid(1);
  for (EFI_PEI_SERVICES **Handle : {&Wrong.Services, static_cast<EFI_PEI_SERVICES **>(nullptr)}) {
    SCOPED_TRACE(Handle == nullptr ? "null" : "wrong signature");
    // Called through the template table, because a null handle cannot be followed to reach one.
    const EFI_PEI_SERVICES &S = PeiServicesTemplate;
    VOID *Out = nullptr;
    EFI_BOOT_MODE Mode = 0;
    EFI_PHYSICAL_ADDRESS Pages = 0;
    const std::vector<std::pair<const char *, std::function<EFI_STATUS()>>> Calls = {
        {"InstallPpi", [&] { return S.InstallPpi(Handle, D.Ppi(1)); }},
        {"ReInstallPpi", [&] { return S.ReInstallPpi(Handle, D.Ppi(1), D.Ppi(2)); }},
        {"LocatePpi", [&] { return S.LocatePpi(Handle, &Guid, 0, nullptr, &Out); }},
        {"NotifyPpi", [&] { return S.NotifyPpi(Handle, D.Callback(1)); }},
        {"GetBootMode", [&] { return S.GetBootMode(Handle, &Mode); }},
        {"SetBootMode", [&] { return S.SetBootMode(Handle, 3); }},
        {"GetHobList", [&] { return S.GetHobList(Handle, &Out); }},
        {"CreateHob", [&] { return S.CreateHob(Handle, 3, 8, &Out); }},
        {"InstallPeiMemory", [&] { return S.InstallPeiMemory(Handle, 0x1000000, 0x100000); }},
        {"AllocatePages", [&] { return S.AllocatePages(Handle, 4, 1, &Pages); }},
        {"AllocatePool", [&] { return S.AllocatePool(Handle, 8, &Out); }},
    };
    for (const auto &[Name, Call] : Calls) {
      SCOPED_TRACE(Name);
      const size_t Before = Bed.Machine.Breakpoints.size();
      EXPECT_EQ(Call(), EFI_INVALID_PARAMETER);
      EXPECT_EQ(Bed.Machine.Breakpoints.size(), Before + 1);
    }
    EXPECT_EQ(Mode, 0u);
    EXPECT_EQ(Pages, 0u);
    // A notification function and not a member of the table, so it is called directly and outside
    // the breakpoint count.
    EXPECT_EQ(SecurityPpiNotify(Handle, nullptr, &Guid), EFI_INVALID_PARAMETER);
  }
  // Neither the refused InstallPpi nor the refused CreateHob may leave anything behind.
  EXPECT_EQ(Bed.Database().PpiCount, 0);
  EXPECT_EQ(Bed.Hobs().size(), 2u);
}

TEST(StatusCode, CoreProgressCodesReachPort80AndErrorsDoNot) {
  CoreTestBed Bed;
  EFI_PEI_SERVICES **Handle = Bed.Handle();
  EXPECT_EQ(Bed.Services()->PeiReportStatusCode(Handle, EFI_PROGRESS_CODE, 0x03031000, 0, nullptr,
                                                nullptr),
            EFI_NOT_AVAILABLE_YET);
  Bed.StartCoreServices();
  Bed.Machine.PortLog.clear();
  EXPECT_EQ(Bed.Services()->PeiReportStatusCode(Handle, EFI_PROGRESS_CODE, 0x03031000, 0, nullptr,
                                                nullptr),
            EFI_SUCCESS);
  EXPECT_EQ(Bed.Services()->PeiReportStatusCode(Handle, EFI_ASSERT_STATUS_CODE_TYPE,
                                                EFI_ASSERT_STATUS_CODE_VALUE, 0, nullptr, nullptr),
            EFI_SUCCESS);
  // One byte, 0x30, from the progress code. The assertion report was also accepted but put nothing
  // on the port.
  std::vector<sim::PortAccess> Expected = {{0x80, 1, true, 0x30}};
  EXPECT_EQ(Bed.Machine.PortWrites(0x80), Expected);

  // The progress-code PPI, as the dispatcher calls it.
  PEI_PROGRESS_CODE_PPI *Progress = nullptr;
  ASSERT_EQ(Bed.Services()->LocatePpi(Handle, GuidPtr(gPeiProgressCodePpiGuid), 0, nullptr,
                                      reinterpret_cast<VOID **>(&Progress)),
            EFI_SUCCESS);
  Bed.Machine.PortLog.clear();
  // Unlike the service, this path writes a whole dword, with the code in the high half: 0x2003 <<
  // 16.
  EXPECT_EQ(Progress->ProgressCodeWrite(Handle, 0x2003, 0, 0, 0), EFI_SUCCESS);
  auto Writes = Bed.Machine.PortWrites(0x80);
  ASSERT_EQ(Writes.size(), 1u);
  EXPECT_EQ(Writes[0].Width, 4);
  // Port 0x80 of q35 reads all ones, so the low half written back is 0xFFFF.
  EXPECT_EQ(Writes[0].Value, 0x2003FFFFu);
}

TEST(StatusCode, StartUpRecordsTheBusRatioOrAsserts) {
  struct Case {
    UINT32 Signature;
    UINT32 Ratio;
    size_t Breakpoints;
  };
  // Both cases get the same MSR value, so the CPUID signature alone decides. For the first, 0x18
  // is bits 8 to 15 of 0x1800; a zero ratio means that an assertion is expected and no HOB.
  for (Case C : {Case{0x306C3, 0x18, 0}, Case{0x506E3, 0, 1}}) {
    SCOPED_TRACE(C.Signature);
    CoreTestBed Bed;
    Bed.Machine.Cpuid[1] = {C.Signature, 0, 0, 0};
    Bed.Machine.Msrs[0xCE] = 0x1800;
    Bed.StartCoreServices();
    auto *Ratio = Bed.GuidHobData<UINT32>(gCpuBusRatioHobGuid);
    if (C.Ratio != 0) {
      ASSERT_NE(Ratio, nullptr);
      EXPECT_EQ(*Ratio, C.Ratio);
    } else {
      EXPECT_EQ(Ratio, nullptr);
    }
    // The zero ratio's assertion comes before any status-code PPI: only the break.
    EXPECT_EQ(Bed.Machine.Breakpoints.size(), C.Breakpoints);
    // Progress code, status code, CPU I/O, PCI configuration; the security
    // notification waits in the dispatch region.
    const EFI_GUID *Order[] = {&gPeiProgressCodePpiGuid, &gPeiStatusCodePpiGuid, &gPeiCpuIoPpiGuid,
                               &gPeiPciCfgPpiGuid};
    ASSERT_EQ(Bed.Database().PpiCount, 4);
    for (int Slot = 0; Slot < 4; Slot++) {
      // Compares addresses, not contents: the descriptors point at the shared GUID variables.
      EXPECT_EQ(Bed.Database().Entries[Slot].Ppi->Guid, Order[Slot]) << Slot;
    }
    EXPECT_EQ(Bed.Database().CallbackCeiling, 94);
    EXPECT_EQ(Bed.Database().Entries[95].Notify->Guid, &gPeiSecurityPpiGuid);
  }
}

EFI_STATUS EFIAPI ResetAnswer(EFI_PEI_SERVICES **PeiServices) {
  // Borrows the notification log to record that it ran and with which handle; the other two
  // members stay null.
  NotifyCalls().push_back({PeiServices, nullptr, nullptr});
  return 0x1234;
}
const PEI_RESET_PPI ResetPpi = {ResetAnswer};
const PEI_RESET_PPI EmptyResetPpi = {nullptr};

TEST(ResetSystem, GoesToTheFirstResetPpi) {
  CoreTestBed Bed;
  Descriptors D;
  NotifyCalls().clear();
  EXPECT_EQ(Bed.Services()->PeiResetSystem(Bed.Handle()), EFI_NOT_AVAILABLE_YET);
  // A descriptor without an interface is refused the same way, not called through.
  auto *Empty = D.Ppi(0, const_cast<PEI_RESET_PPI *>(&EmptyResetPpi));
  Empty->Guid = GuidPtr(gPeiResetPpiGuid);
  ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), Empty), EFI_SUCCESS);
  EXPECT_EQ(Bed.Services()->PeiResetSystem(Bed.Handle()), EFI_NOT_AVAILABLE_YET);

  // The lookup stops at the first reset PPI, which in Bed is now the one without an interface, so
  // a working one needs a database of its own.
  CoreTestBed Other;
  auto *Reset = D.Ppi(0, const_cast<PEI_RESET_PPI *>(&ResetPpi));
  Reset->Guid = GuidPtr(gPeiResetPpiGuid);
  ASSERT_EQ(Other.Services()->InstallPpi(Other.Handle(), Reset), EFI_SUCCESS);
  EXPECT_EQ(Other.Services()->PeiResetSystem(Other.Handle()), 0x1234u);
  // A single record also confirms that the two refused calls above ran no reset function.
  ASSERT_EQ(NotifyCalls().size(), 1u);
  EXPECT_EQ(NotifyCalls()[0].Handle, Other.Handle());
}

EFI_STATUS EFIAPI AcceptEveryPeim(EFI_PEI_SERVICES **, PEI_SECURITY_PPI *, UINT32,
                                  EFI_FFS_FILE_HEADER *, BOOLEAN *DeferExecution) {
  *DeferExecution = FALSE;
  return EFI_SUCCESS;
}

// The first security PPI installed wins; one without its member, or without an
// interface, judges nothing and does not take the place of a later one.
TEST(Security, TheFirstSecurityPpiWinsAfterItsPeimReturns) {
  CoreTestBed Bed;
  Bed.StartCoreServices();
  Descriptors D;
  PEI_SECURITY_PPI Memberless = {nullptr};
  // First and Second use the same function; only their addresses tell them apart.
  PEI_SECURITY_PPI First = {AcceptEveryPeim};
  PEI_SECURITY_PPI Second = {AcceptEveryPeim};
  auto Install = [&](VOID *Interface) {
    auto *Descriptor = D.Ppi(0, Interface);
    Descriptor->Guid = GuidPtr(gPeiSecurityPpiGuid);
    ASSERT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), Descriptor), EFI_SUCCESS);
  };

  // Two PPIs that must be passed over come first, so that the later checks show First is still
  // accepted after them.
  Install(nullptr);
  Install(&Memberless);
  RunDispatchNotifications(Bed.Handle());
  EXPECT_EQ(Bed.Private().SecurityPpi, nullptr);
  Install(&First);
  // Installation alone changes nothing, because the core's security notification is of the
  // dispatch kind.
  EXPECT_EQ(Bed.Private().SecurityPpi, nullptr) << "not while its PEIM runs";
  RunDispatchNotifications(Bed.Handle());
  EXPECT_EQ(Bed.Private().SecurityPpi, &First);
  Install(&Second);
  RunDispatchNotifications(Bed.Handle());
  EXPECT_EQ(Bed.Private().SecurityPpi, &First);
}

// The record an assertion reports, as the console's reader takes it apart.
struct AssertRecord {
  UINT16 HeaderSize;
  UINT16 Size;
  EFI_GUID Type;
  UINT32 Line;
  std::string File;
  std::string Expression;
};
// Copies with memcpy because nothing guarantees the record's alignment. The header takes bytes 0
// to 19, the line is at 0x28 and the texts start at 0x34; both texts must end in a NUL, since the
// second is found just past the end of the first.
AssertRecord ReadRecord(const UINT8 *Record) {
  AssertRecord R;
  std::memcpy(&R.HeaderSize, Record, 2);
  std::memcpy(&R.Size, Record + 2, 2);
  std::memcpy(&R.Type, Record + 4, 16);
  std::memcpy(&R.Line, Record + 0x28, 4);
  R.File = reinterpret_cast<const char *>(Record + 0x34);
  R.Expression = reinterpret_cast<const char *>(Record + 0x34 + R.File.size() + 1);
  return R;
}

TEST(AssertData, FieldsAtTheirOffsetsAndTheGapsUntouched) {
  const char *File = "Foundation/Core/Pei/FwVol/FwVol";
  const char *Expression = "SectionLength != 0";
  UINT8 Buffer[200];
  std::memset(Buffer, 0xEE, sizeof(Buffer));
  ASSERT_EQ(BuildAssertData(File, 317, Expression, sizeof(Buffer), Buffer), EFI_SUCCESS);
  AssertRecord R = ReadRecord(Buffer);
  EXPECT_EQ(R.HeaderSize, 0x14);
  // 31 + 18 + 12: the lengths of the two texts without their NULs, and a constant 12.
  EXPECT_EQ(R.Size, 61);
  EXPECT_EQ(std::memcmp(&R.Type, &gEfiStatusCodeDataTypeAssertGuid, 16), 0);
  EXPECT_EQ(R.Line, 317u);
  EXPECT_EQ(R.File, File);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(Buffer + 0x34 + 32)), Expression);
  EXPECT_EQ(Buffer[0x34 + 31 + 1 + 18], 0);
  EXPECT_EQ(Buffer[0x34 + 31 + 1 + 18 + 1], 0xEE) << "nothing after the expression";
  // The first and last byte of the two gaps: 0x14 to 0x27 before the line number and 0x2C to 0x33
  // after it.
  for (int Offset : {0x14, 0x27, 0x2C, 0x33}) {
    EXPECT_EQ(Buffer[Offset], 0xEE) << Offset;
  }

  // 0x34 + 31 + 18 + 2 bytes exactly fit; one fewer writes nothing.
  std::memset(Buffer, 0xEE, sizeof(Buffer));
  EXPECT_EQ(BuildAssertData(File, 317, Expression, 102, Buffer), EFI_BUFFER_TOO_SMALL);
  EXPECT_EQ(Buffer[0], 0xEE);
  EXPECT_EQ(BuildAssertData(File, 317, Expression, 103, Buffer), EFI_SUCCESS);
}

TEST(PeiCoreAssert, ReportsTheRecordThenBreaks) {
  CoreTestBed Bed;
  Descriptors D;
  InstallRecorder(Bed, D);
  PeiCoreAssert(Bed.Handle(), "Foundation/Core/Pei/Memory/MemoryServices", 192,
                "EfiFreeMemorySize < PeiHeapSize");
  ASSERT_EQ(Reported().size(), 1u);
  const ReportedCode &Code = Reported()[0];
  EXPECT_EQ(Code.Type, 0x90000002u);
  EXPECT_EQ(Code.Value, 0x03030007u);
  EXPECT_EQ(Code.Instance, 0u);
  EXPECT_EQ(std::memcmp(&Code.CallerId, &gEfiStandardCallerIdGuid, 16), 0);
  AssertRecord R = ReadRecord(Code.Data.data());
  EXPECT_EQ(R.File, "Foundation/Core/Pei/Memory/MemoryServices");
  EXPECT_EQ(R.Line, 192u);
  EXPECT_EQ(R.Expression, "EfiFreeMemorySize < PeiHeapSize");
  EXPECT_EQ(Code.BreakpointsBefore, 0u) << "reported before the break";
  // One break in all, although the report succeeded: reporting does not replace stopping.
  EXPECT_EQ(Bed.Machine.Breakpoints.size(), 1u);
}

TEST(PeiCoreAssert, TextsTooLongForTheBufferAreShortenedNotDropped) {
  // Of 1546 text bytes, an expression of 6 leaves 1540 for the file; two texts of 1000 both exceed
  // the half, 773, and are cut to it.
  struct Case {
    size_t FileLength;
    size_t ExpressionLength;
    size_t FileKept;
    size_t ExpressionKept;
  };
  // 1600 - 0x34 - 2 = 1546 bytes of text: the shorter one stays whole if it fits
  // in half of that, otherwise both get half.
  for (Case C : {Case{2000, 6, 1540, 6}, Case{10, 3000, 10, 1536}, Case{1000, 1000, 773, 773}}) {
    SCOPED_TRACE(C.FileLength);
    CoreTestBed Bed;
    Descriptors D;
    InstallRecorder(Bed, D);
    const std::string File(C.FileLength, 'f');
    const std::string Expression(C.ExpressionLength, 'e');
    PeiCoreAssert(Bed.Handle(), File.c_str(), 7, Expression.c_str());
    ASSERT_EQ(Reported().size(), 1u);
    AssertRecord R = ReadRecord(Reported()[0].Data.data());
    EXPECT_EQ(R.File, std::string(C.FileKept, 'f'));
    EXPECT_EQ(R.Expression, std::string(C.ExpressionKept, 'e'));
    // Every case fills the buffer: 1540 + 6, 10 + 1536 and 773 + 773 are all 1546, so Size is 1558
    // each time.
    EXPECT_EQ(R.Size, C.FileKept + C.ExpressionKept + 12);
    EXPECT_EQ(R.Line, 7u);
    EXPECT_EQ(Bed.Machine.Breakpoints.size(), 1u);
  }
}

}  // namespace
}  // namespace coretest
