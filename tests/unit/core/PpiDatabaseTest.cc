/*
 * Drives the core's PPI services through the services table and checks where each call leaves its
 * descriptors in a database of 96 slots. PPIs fill the slots upwards from 0 and notifications
 * downwards from 95, with dispatch notifications kept above callbacks; NotifyFloor is the next
 * slot a notification would take. The notification functions leave a trace in the shared
 * NotifyCalls log, which the tests compare with an expected sequence. Callback notifications run
 * inside the call that completes a match, whereas dispatch ones wait until
 * RunDispatchNotifications is called.
 */
#include <gtest/gtest.h>

#include "Foundation/Core/Pei/Ppi/PpiDatabase.h"
#include "tests/unit/core/CoreTestBed.h"
#include "tests/unit/core/CoreTestHelpers.h"

namespace coretest {
namespace {

constexpr UINT32 CALLBACK = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK;
constexpr UINT32 DISPATCH = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_DISPATCH;

class PpiDatabaseTest : public ::testing::Test {
 public:
  // The call log is global and outlives a test, so records left by an earlier test would break the
  // comparisons here unless it is cleared.
  void SetUp() override {
    NotifyCalls().clear();
    Current = this;
  }
  void TearDown() override { Current = nullptr; }

  EFI_STATUS Install(EFI_PEI_PPI_DESCRIPTOR *List) {
    return Bed.Services()->InstallPpi(Bed.Handle(), List);
  }
  EFI_STATUS Notify(EFI_PEI_NOTIFY_DESCRIPTOR *List) {
    return Bed.Services()->NotifyPpi(Bed.Handle(), List);
  }
  EFI_STATUS Locate(UINT32 GuidNumber, UINTN Instance, EFI_PEI_PPI_DESCRIPTOR **Descriptor,
                    VOID **Ppi) {
    EFI_GUID Guid = TestGuid(GuidNumber);
    return Bed.Services()->LocatePpi(Bed.Handle(), &Guid, Instance, Descriptor, Ppi);
  }
  // Reads the entry as an untyped pointer, so the same helper compares PPI and notification slots.
  // The tests expect the very address that was passed in: the database keeps pointers, and a
  // descriptor must stay alive while it is registered.
  VOID *Slot(INT32 Index) { return Bed.Database().Entries[Index].Raw; }

  // Notification functions are plain function pointers with a fixed signature and no room for a
  // context, so they reach the running fixture through this.
  static PpiDatabaseTest *Current;
  CoreTestBed Bed;
  Descriptors D;
  // Only the addresses matter: each element stands for a distinct interface, so a log entry shows
  // which PPI was delivered.
  int Interfaces[8] = {};
};
PpiDatabaseTest *PpiDatabaseTest::Current = nullptr;

TEST_F(PpiDatabaseTest, NotifyListPutsDispatchNotificationsAboveCallbacks) {
  auto *First = D.NotifyList({{CALLBACK, 1}, {DISPATCH, 2}, {CALLBACK, 3}});
  ASSERT_EQ(Notify(First), EFI_SUCCESS);
  // Entry 1, the dispatch one, gets the top slot although it is second in the list; the two
  // callbacks follow in list order. CallbackCeiling is then the highest callback slot, 94, and
  // NotifyFloor the next free one, 92.
  EXPECT_EQ(Slot(95), &First[1]);
  EXPECT_EQ(Slot(94), &First[0]);
  EXPECT_EQ(Slot(93), &First[2]);
  EXPECT_EQ(Bed.Database().CallbackCeiling, 94);
  EXPECT_EQ(Bed.Database().NotifyFloor, 92);

  // A later dispatch notification goes below the earlier one; the callbacks move
  // down under it and keep their order.
  auto *Second = D.Dispatch(4);
  ASSERT_EQ(Notify(Second), EFI_SUCCESS);
  EXPECT_EQ(Slot(95), &First[1]);
  EXPECT_EQ(Slot(94), Second);
  EXPECT_EQ(Slot(93), &First[0]);
  EXPECT_EQ(Slot(92), &First[2]);
  EXPECT_EQ(Bed.Database().CallbackCeiling, 93);
  EXPECT_EQ(Bed.Database().NotifyFloor, 91);
  EXPECT_EQ(Bed.Database().PpiCount, 0);
}

// The database is full when the two regions meet, that is when PpiCount equals NotifyFloor + 1.
// Ten notifications take slots 95 to 86, which leaves 0 to 85, so 86 PPIs fit.
TEST(PpiDatabaseCapacity, NinetySixSlotsAreSharedByPpisAndNotifications) {
  struct Case {
    int Notifications;
    int PpisThatFit;
  };
  for (Case C : {Case{0, 96}, Case{10, 86}}) {
    SCOPED_TRACE(C.Notifications);
    CoreTestBed Bed;
    Descriptors D;
    for (int Index = 0; Index < C.Notifications; Index++) {
      // GUID numbers from 1000 up match none of the PPIs installed below, so no callback runs.
      auto *List = Index % 2 == 0 ? D.Callback(1000 + Index) : D.Dispatch(1000 + Index);
      ASSERT_EQ(Bed.Services()->NotifyPpi(Bed.Handle(), List), EFI_SUCCESS);
    }
    int Installed = 0;
    while (Bed.Services()->InstallPpi(Bed.Handle(), D.Ppi(Installed)) == EFI_SUCCESS) {
      Installed++;
      // Stops the loop if InstallPpi kept succeeding past the last slot.
      ASSERT_LE(Installed, 96);
    }
    EXPECT_EQ(Installed, C.PpisThatFit);
    EXPECT_EQ(Bed.Database().PpiCount, C.PpisThatFit);
    EXPECT_EQ(Bed.Services()->InstallPpi(Bed.Handle(), D.Ppi(999)), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Bed.Services()->NotifyPpi(Bed.Handle(), D.Callback(999)), EFI_OUT_OF_RESOURCES);
    EXPECT_EQ(Bed.Database().PpiCount, C.PpisThatFit);
    EXPECT_EQ(Bed.Database().NotifyFloor, C.PpisThatFit - 1);
  }
}

TEST_F(PpiDatabaseTest, BadListsWithdrawTheWholeCall) {
  // Leaves PPIs in slots 0 and 1 and a callback on PPI 2 in slot 95, the state that each rejected
  // call must restore.
  ASSERT_EQ(Install(D.Ppi(1)), EFI_SUCCESS);
  ASSERT_EQ(Notify(D.Callback(2)), EFI_SUCCESS);
  ASSERT_EQ(Install(D.Ppi(3)), EFI_SUCCESS);

  EXPECT_EQ(Install(nullptr), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Notify(nullptr), EFI_INVALID_PARAMETER);

  // The second descriptor lacks the PPI flag: the first one, already stored, is
  // withdrawn and its callback never runs.
  auto *BadPpis = D.PpiList({2, 4});
  BadPpis[1].Flags = EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  EXPECT_EQ(Install(BadPpis), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bed.Database().PpiCount, 2);
  EXPECT_TRUE(NotifyCalls().empty());
  EXPECT_EQ(Locate(2, 0, nullptr, nullptr), EFI_NOT_FOUND);

  // Same for notifications: the callback on PPI 1 stored before the bad entry is
  // withdrawn and does not run.
  auto *BadNotifies = D.NotifyList({{CALLBACK, 1}, {EFI_PEI_PPI_DESCRIPTOR_PPI, 1}});
  // PPI 1 is installed, so its callback would have run at once had the list been accepted.
  EXPECT_EQ(Notify(BadNotifies), EFI_INVALID_PARAMETER);
  EXPECT_EQ(Bed.Database().NotifyFloor, 94);
  EXPECT_TRUE(NotifyCalls().empty());

  // The withdrawn slots are reused.
  auto *Good = D.Ppi(5);
  ASSERT_EQ(Install(Good), EFI_SUCCESS);
  EXPECT_EQ(Slot(2), Good);
  auto *GoodNotify = D.Callback(6);
  ASSERT_EQ(Notify(GoodNotify), EFI_SUCCESS);
  EXPECT_EQ(Slot(94), GoodNotify);
}

// A list that runs out of slots is treated differently from a malformed one: the entries already
// stored stay, but no notification is delivered for them. The callback takes slot 95 and 93 PPIs
// take 0 to 92, so two slots are free for three entries.
TEST_F(PpiDatabaseTest, ListLongerThanTheRoomKeepsWhatFitsUnnotified) {
  ASSERT_EQ(Notify(D.Callback(500)), EFI_SUCCESS);
  for (UINT32 Index = 0; Index < 93; Index++) {
    ASSERT_EQ(Install(D.Ppi(Index)), EFI_SUCCESS);
  }
  auto *List = D.PpiList({500, 501, 502});
  EXPECT_EQ(Install(List), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Bed.Database().PpiCount, 95);
  EXPECT_EQ(Slot(93), &List[0]);
  EXPECT_EQ(Slot(94), &List[1]);
  // PPI 500 does have a waiting callback, and an installation with enough room would have run it.
  EXPECT_TRUE(NotifyCalls().empty());
  EXPECT_EQ(Locate(500, 0, nullptr, nullptr), EFI_SUCCESS);
  EXPECT_EQ(Locate(502, 0, nullptr, nullptr), EFI_NOT_FOUND);

  // The same for a notify list that reaches the last free slot.
  CoreTestBed Other;
  // PPIs fill slots 0 to 93, leaving 94 and 95; PPI 2 is among them, so the second entry of the
  // list below has a match.
  for (UINT32 Index = 0; Index < 94; Index++) {
    ASSERT_EQ(Other.Services()->InstallPpi(Other.Handle(), D.Ppi(Index)), EFI_SUCCESS);
  }
  auto *Notifies = D.NotifyList({{DISPATCH, 1}, {CALLBACK, 2}, {CALLBACK, 3}});
  EXPECT_EQ(Other.Services()->NotifyPpi(Other.Handle(), Notifies), EFI_OUT_OF_RESOURCES);
  EXPECT_EQ(Other.Database().Entries[95].Notify, &Notifies[0]);
  EXPECT_EQ(Other.Database().Entries[94].Notify, &Notifies[1]);
  // Sorting would have lowered the ceiling to 94, below the dispatch entry in slot 95.
  EXPECT_EQ(Other.Database().CallbackCeiling, 95) << "left unsorted";
  EXPECT_TRUE(NotifyCalls().empty()) << "callback on PPI 2 is stored but not run";
}

TEST_F(PpiDatabaseTest, LocateCountsInstancesInInstallationOrder) {
  auto *First = D.Ppi(7, &Interfaces[0]);
  auto *Second = D.Ppi(7, &Interfaces[1]);
  // A descriptor without a GUID is stored but never matches anything.
  auto *Nameless = D.Ppi(0);
  Nameless->Guid = nullptr;
  // The slots become nameless, 7, 8, 7: instance 1 has to skip slot 2, since instances count
  // matches and not positions.
  ASSERT_EQ(Install(Nameless), EFI_SUCCESS);
  ASSERT_EQ(Install(First), EFI_SUCCESS);
  ASSERT_EQ(Install(D.Ppi(8)), EFI_SUCCESS);
  ASSERT_EQ(Install(Second), EFI_SUCCESS);

  EFI_PEI_PPI_DESCRIPTOR *Descriptor = nullptr;
  VOID *Ppi = nullptr;
  ASSERT_EQ(Locate(7, 0, &Descriptor, &Ppi), EFI_SUCCESS);
  EXPECT_EQ(Descriptor, First);
  EXPECT_EQ(Ppi, &Interfaces[0]);
  ASSERT_EQ(Locate(7, 1, &Descriptor, &Ppi), EFI_SUCCESS);
  EXPECT_EQ(Descriptor, Second);
  EXPECT_EQ(Ppi, &Interfaces[1]);
  EXPECT_EQ(Locate(7, 0, nullptr, nullptr), EFI_SUCCESS) << "both outputs are optional";
  EXPECT_EQ(Locate(7, 2, &Descriptor, &Ppi), EFI_NOT_FOUND);
  EXPECT_EQ(Bed.Services()->LocatePpi(Bed.Handle(), nullptr, 0, &Descriptor, &Ppi),
            EFI_INVALID_PARAMETER);

  CoreTestBed Empty;
  EFI_GUID Guid = TestGuid(7);
  EXPECT_EQ(Empty.Services()->LocatePpi(Empty.Handle(), &Guid, 0, nullptr, nullptr), EFI_NOT_FOUND);
}

TEST_F(PpiDatabaseTest, CallbacksRunInsideTheCallThatCompletesThePair) {
  auto *Early = D.Callback(1);
  ASSERT_EQ(Notify(Early), EFI_SUCCESS);
  EXPECT_TRUE(NotifyCalls().empty());

  ASSERT_EQ(Install(D.Ppi(1, &Interfaces[0])), EFI_SUCCESS);
  // The callback stays registered after it has run, so a further PPI with the same GUID triggers
  // it again.
  ASSERT_EQ(Install(D.Ppi(1, &Interfaces[1])), EFI_SUCCESS);
  std::vector<NotifyCall> Expected = {{Bed.Handle(), Early, &Interfaces[0]},
                                      {Bed.Handle(), Early, &Interfaces[1]}};
  EXPECT_EQ(NotifyCalls(), Expected);

  // Registered after both PPIs: runs inside NotifyPpi, once per PPI, in slot order.
  NotifyCalls().clear();
  auto *Late = D.Callback(1);
  ASSERT_EQ(Notify(Late), EFI_SUCCESS);
  Expected = {{Bed.Handle(), Late, &Interfaces[0]}, {Bed.Handle(), Late, &Interfaces[1]}};
  EXPECT_EQ(NotifyCalls(), Expected);

  // A callback on another GUID never runs, and entries without a GUID match nothing.
  NotifyCalls().clear();
  ASSERT_EQ(Notify(D.Callback(2)), EFI_SUCCESS);
  auto *Nameless = D.Callback(0);
  Nameless->Guid = nullptr;
  ASSERT_EQ(Notify(Nameless), EFI_SUCCESS);
  auto *NamelessPpi = D.Ppi(0);
  NamelessPpi->Guid = nullptr;
  // Both sides now have a null GUID pointer, and a plain pointer comparison would pair them.
  ASSERT_EQ(Install(NamelessPpi), EFI_SUCCESS);
  EXPECT_TRUE(NotifyCalls().empty());
}

TEST_F(PpiDatabaseTest, DispatchNotificationsRunOnlyBetweenPeims) {
  auto *Before = D.Dispatch(2);
  ASSERT_EQ(Notify(Before), EFI_SUCCESS);
  ASSERT_EQ(Install(D.Ppi(2, &Interfaces[0])), EFI_SUCCESS);
  // The PPI is already there, which would make a callback run at once; a dispatch notification
  // still waits.
  auto *After = D.Dispatch(2);
  ASSERT_EQ(Notify(After), EFI_SUCCESS);
  EXPECT_TRUE(NotifyCalls().empty()) << "never inside InstallPpi or NotifyPpi";

  RunDispatchNotifications(Bed.Handle());
  std::vector<NotifyCall> Expected = {{Bed.Handle(), Before, &Interfaces[0]},
                                      {Bed.Handle(), After, &Interfaces[0]}};
  EXPECT_EQ(NotifyCalls(), Expected);

  NotifyCalls().clear();
  RunDispatchNotifications(Bed.Handle());
  EXPECT_TRUE(NotifyCalls().empty()) << "each pair is delivered once";

  // A new PPI meets every dispatch notification, the earlier registration first.
  ASSERT_EQ(Install(D.Ppi(2, &Interfaces[1])), EFI_SUCCESS);
  ASSERT_EQ(Install(D.Ppi(3)), EFI_SUCCESS);
  RunDispatchNotifications(Bed.Handle());
  Expected = {{Bed.Handle(), Before, &Interfaces[1]}, {Bed.Handle(), After, &Interfaces[1]}};
  EXPECT_EQ(NotifyCalls(), Expected);
}

// Notification functions that call the database again.
EFI_STATUS EFIAPI InstallSecondPpi(EFI_PEI_SERVICES **PeiServices,
                                   EFI_PEI_NOTIFY_DESCRIPTOR *Notify, VOID *Ppi) {
  // Recording before the nested call puts the outer notification ahead of the one it sets off in
  // the log.
  RecordNotify(PeiServices, Notify, Ppi);
  return (*PeiServices)
      ->InstallPpi(PeiServices,
                   PpiDatabaseTest::Current->D.Ppi(11, &PpiDatabaseTest::Current->Interfaces[1]));
}

EFI_STATUS EFIAPI RegisterAndInstall(EFI_PEI_SERVICES **PeiServices,
                                     EFI_PEI_NOTIFY_DESCRIPTOR *Notify, VOID *Ppi) {
  RecordNotify(PeiServices, Notify, Ppi);
  PpiDatabaseTest &Test = *PpiDatabaseTest::Current;
  (*PeiServices)->NotifyPpi(PeiServices, Test.D.Dispatch(21));
  // No other PPI in the test that uses this function has Interfaces[3], so the delivery for 22 can
  // be told apart.
  return (*PeiServices)->InstallPpi(PeiServices, Test.D.Ppi(22, &Test.Interfaces[3]));
}

TEST_F(PpiDatabaseTest, NotificationFunctionsMayInstallAndRegisterMore) {
  // Callback chain inside one InstallPpi: 10 installs 11, whose callback runs nested.
  auto *OnTen = D.Callback(10, InstallSecondPpi);
  auto *OnEleven = D.Callback(11);
  ASSERT_EQ(Notify(OnTen), EFI_SUCCESS);
  ASSERT_EQ(Notify(OnEleven), EFI_SUCCESS);
  ASSERT_EQ(Install(D.Ppi(10, &Interfaces[0])), EFI_SUCCESS);
  std::vector<NotifyCall> Expected = {{Bed.Handle(), OnTen, &Interfaces[0]},
                                      {Bed.Handle(), OnEleven, &Interfaces[1]}};
  EXPECT_EQ(NotifyCalls(), Expected);

  // One round of dispatch notifications: 20's function registers a dispatch
  // notification on 21 (already installed) and installs 22, which another dispatch
  // notification waits for. All three run in the same call.
  NotifyCalls().clear();
  auto *OnTwentyTwo = D.Dispatch(22);
  ASSERT_EQ(Notify(OnTwentyTwo), EFI_SUCCESS);
  auto *OnTwenty = D.Dispatch(20, RegisterAndInstall);
  ASSERT_EQ(Notify(OnTwenty), EFI_SUCCESS);
  ASSERT_EQ(Install(D.Ppi(21, &Interfaces[2])), EFI_SUCCESS);
  ASSERT_EQ(Install(D.Ppi(20, &Interfaces[0])), EFI_SUCCESS);
  RunDispatchNotifications(Bed.Handle());
  ASSERT_EQ(NotifyCalls().size(), 3u);
  EXPECT_EQ(NotifyCalls()[0], (NotifyCall{Bed.Handle(), OnTwenty, &Interfaces[0]}));
  EXPECT_EQ(NotifyCalls()[1], (NotifyCall{Bed.Handle(), OnTwentyTwo, &Interfaces[3]}));
  // Only the interface is compared, because the descriptor was created inside RegisterAndInstall
  // and the test holds no pointer to it.
  EXPECT_EQ(NotifyCalls()[2].Ppi, &Interfaces[2]) << "the new notification on 21";

  NotifyCalls().clear();
  RunDispatchNotifications(Bed.Handle());
  EXPECT_TRUE(NotifyCalls().empty());
}

TEST_F(PpiDatabaseTest, ReInstallReplacesByAddressAndNotifies) {
  auto *Old = D.Ppi(1, &Interfaces[0]);
  auto *SameGuidOtherAddress = D.Ppi(1, &Interfaces[1]);
  auto *Replacement = D.Ppi(2, &Interfaces[2]);
  ASSERT_EQ(Install(D.Ppi(9)), EFI_SUCCESS);
  ASSERT_EQ(Install(Old), EFI_SUCCESS);
  auto *OnTwo = D.Callback(2);
  ASSERT_EQ(Notify(OnTwo), EFI_SUCCESS);

  auto ReInstall = [&](EFI_PEI_PPI_DESCRIPTOR *From, EFI_PEI_PPI_DESCRIPTOR *To) {
    return Bed.Services()->ReInstallPpi(Bed.Handle(), From, To);
  };
  // This descriptor was never installed: an equal GUID does not make it a match, because the old
  // descriptor is looked up by address.
  EXPECT_EQ(ReInstall(SameGuidOtherAddress, Replacement), EFI_NOT_FOUND);
  EXPECT_EQ(ReInstall(nullptr, Replacement), EFI_INVALID_PARAMETER);
  EXPECT_EQ(ReInstall(Old, nullptr), EFI_INVALID_PARAMETER);
  auto *NotAPpi = D.Ppi(2);
  NotAPpi->Flags = EFI_PEI_PPI_DESCRIPTOR_NOTIFY_CALLBACK | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST;
  EXPECT_EQ(ReInstall(Old, NotAPpi), EFI_INVALID_PARAMETER);
  // Replacement and NotAPpi both carry GUID 2, on which OnTwo waits, so an empty log shows that no
  // refused call got as far as notifying.
  EXPECT_TRUE(NotifyCalls().empty());

  // The new descriptor takes the old one's slot, and its GUID need not match.
  ASSERT_EQ(ReInstall(Old, Replacement), EFI_SUCCESS);
  EXPECT_EQ(Slot(1), Replacement);
  EXPECT_EQ(Bed.Database().PpiCount, 2);
  std::vector<NotifyCall> Expected = {{Bed.Handle(), OnTwo, &Interfaces[2]}};
  EXPECT_EQ(NotifyCalls(), Expected);
  EXPECT_EQ(Locate(1, 0, nullptr, nullptr), EFI_NOT_FOUND);
}

}  // namespace
}  // namespace coretest
