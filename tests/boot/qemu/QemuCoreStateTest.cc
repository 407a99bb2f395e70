// The core's state on the real image, as a person asks for it with peihost debug and
// with stock GDB through peihost gdb: which PEIMs ran and why the others did not, at
// the first stop (nothing dispatched yet), at the DXE IPL's PEIM and at the hand-off
// of an image whose demo consumer waits for a PPI nobody installs; and the boot
// events of stop-at firing in words, each giving its debug-register slot back.
#include <gtest/gtest.h>

#include <cstring>
#include <regex>

#include "Guids.h"
#include "ImageEdit.h"
#include "Q35FlashMap.h"
#include "tests/helpers/PeihostProcess.h"
#include "tools/base/FileIo.h"
#include "tools/base/GuidText.h"

namespace {

using peihost::PeihostProcess;
using std::chrono::seconds;

// A PPI no module of the image installs.
constexpr EFI_GUID NOBODYS_PPI = {
    0x5D3B7B9A, 0x2C41, 0x4E0F, {0x9A, 0x6B, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69}};

struct Session {
  int Status = -1;
  std::string Out, Errors;
};

Session Debug(const std::string &Image, const std::vector<std::string> &Script) {
  std::vector<std::string> Words = {"debug", "--image", Image};
  Words.insert(Words.end(), Script.begin(), Script.end());
  PeihostProcess Process = PeihostProcess::WithFiles(Words);
  Session Done;
  Done.Status = Process.Wait(seconds(240)).value_or(-1);
  Done.Out = Process.Output();
  Done.Errors = Process.Errors();
  return Done;
}

// Each of Parts in Text, in this order.
void ExpectInOrder(const std::string &Text, const std::vector<std::string> &Parts) {
  size_t At = 0;
  for (const std::string &Part : Parts) {
    const size_t Found = Text.find(Part, At);
    EXPECT_NE(Found, std::string::npos) << "'" << Part << "' (in order) in:\n" << Text;
    if (Found != std::string::npos) At = Found + Part.size();
  }
}

class QemuCoreState : public testing::Test {
 protected:
  // The image with the demo consumer's first dependency operand (the demo PPI)
  // turned into a PPI nobody installs.
  static void SetUpTestSuite() {
    Bytes Image = BuiltImage();
    EFI_FFS_FILE_HEADER *Consumer = FileIn(Image, Q35_SECOND_FV_BASE, gQ35DemoConsumerFileGuid);
    ASSERT_NE(Consumer, nullptr);
    auto *Depex = reinterpret_cast<EFI_COMMON_SECTION_HEADER *>(Consumer + 1);
    ASSERT_EQ(Depex->Type, EFI_SECTION_PEI_DEPEX);
    uint8_t *Code = reinterpret_cast<uint8_t *>(Depex + 1);
    ASSERT_EQ(Code[0], EFI_DEP_PUSH);
    std::memcpy(Code + 1, &NOBODYS_PPI, sizeof NOBODYS_PPI);
    Edited_ = testing::TempDir() + "/q35-nobodys-ppi-" + std::to_string(getpid()) + ".fd";
    peihost::FileWrite(Edited_, Image);
  }
  static void TearDownTestSuite() { unlink(Edited_.c_str()); }
  static std::string Edited_;
  const std::string Nobodys = "PPI " + peihost::GuidFormat(NOBODYS_PPI) + " is not installed";
};
std::string QemuCoreState::Edited_;

// The example a person tries first: stopped in the DXE IPL's PEIM, the consumer is
// not dispatched yet and waits for the PPI its expression names; at the hand-off
// it will not run, for that PPI.
TEST_F(QemuCoreState, TheConsumerWaitsForThePpiItsExpressionNames) {
  const Session AtDxeIpl = Debug(Edited_, {"break", "DxeIplEntry", ";", "continue", ";", "peims"});
  EXPECT_EQ(AtDxeIpl.Status, 0) << AtDxeIpl.Errors;
  ExpectInOrder(AtDxeIpl.Out,
                {"stopped: hardware breakpoint at DxeIplEntry (modules/DxeIpl/DxeIpl.cc:",
                 "dispatch: in progress at DxeIpl (ordinal 4); permanent memory installed",
                 "the boot volume: its file search meets every file", "   3 MemoryInit     ran\n",
                 "reported by the Find-FV PPI in this pass",
                 "   4 DxeIpl         the dispatcher's current PEIM",
                 "   - DemoConsumer   not yet dispatched; when its turn comes: its "
                 "dependency does not hold: " +
                     Nobodys});

  const Session AtHandOff = Debug(Edited_, {"stop-at", "handoff", ";", "continue", ";", "peims"});
  EXPECT_EQ(AtHandOff.Status, 0) << AtHandOff.Errors;
  ExpectInOrder(AtHandOff.Out, {"hand-off: the core calls the DXE IPL's Entry",
                                "1 PEIM file did not run (peims says why)",
                                "dispatch: over: the core has gone on to the hand-off",
                                "   3 MemoryInit     ran\n", "   4 DxeIpl         ran\n",
                                "   5 DemoConsumer   will not run: its dependency does not hold: " +
                                    Nobodys + " (it needs " + peihost::GuidFormat(NOBODYS_PPI) +
                                    " AND gEfiPeiMemoryDiscoveredPpiGuid)"});
}

// At the bus-ratio stop the core has not begun dispatching: every PEIM of both
// volumes is not dispatched yet, the boot volume first, and no PPI is installed.
TEST_F(QemuCoreState, AtTheFirstStopNothingIsDispatchedYet) {
  const Session First = Debug(Q35_IMAGE_PATH, {"peims", ";", "ppis", ";", "hobs"});
  EXPECT_EQ(First.Status, 0) << First.Errors;
  ExpectInOrder(
      First.Out,
      {"dispatch: not started yet; before permanent memory\n",
       "volume 0xFFFC0000, 0x40000 bytes, the boot volume: its file search meets every file",
       "   - FindFv         not yet dispatched (dispatch has not started)\n",
       "   - Reset          not yet dispatched", "   - DemoProducer   not yet dispatched",
       "   - MemoryInit     not yet dispatched",
       "volume 0xFFF80000, 0x40000 bytes, not reported to the core in this pass (yet)",
       "   - DxeIpl         not yet dispatched (dispatch has not started); its "
       "dependency does not hold: PPI F894643D-C449-42D1-8EA8-85BDD8C65BDE "
       "gEfiPeiMemoryDiscoveredPpiGuid is not installed",
       "   - DemoConsumer   not yet dispatched", "0 PPIs installed",
       "HOB list at 0x00800000: version 9", "end of the list"});
  EXPECT_EQ(First.Out.find(" ran\n"), std::string::npos) << First.Out;
}

// Four events armed at the first stop take three slots (the PPI and the hand-off
// both wait in InstallPpi), with the port-80 watch's slot 3 the whole set; each
// fires in words, in the boot's order, and none holds a slot afterwards.
TEST_F(QemuCoreState, StopAtEventsFireInWordsAndGiveTheirSlotsBack) {
  const Session Events =
      Debug(Q35_IMAGE_PATH, {"stop-at",   "ppi:DemoPpi", ";",        "stop-at",
                             "migration", ";",           "stop-at",  "peim:DemoConsumer",
                             ";",         "stop-at",     "handoff",  ";",
                             "continue",  ";",           "continue", ";",
                             "continue",  ";",           "continue", ";",
                             "stop-at",   ";",           "list"});
  EXPECT_EQ(Events.Status, 0) << Events.Errors;
  ExpectInOrder(
      Events.Out,
      {"3 debug-register slots held until the events fire",
       "PPI DemoPpi installed by PEIM DemoProducer (from DemoProducer.elf:",
       "migration: PEIM MemoryInit installed permanent memory (0x01000000-",
       "the agent's block moves from 0x",
       "PEIM DemoConsumer entered (file " + peihost::GuidFormat(gQ35DemoConsumerFileGuid) +
           ", ordinal 5, volume 0xFFF80000)",
       "hand-off: the core calls the DXE IPL's Entry (DxeIpl.elf:DxeIplHandOff) with "
       "the HOB list at 0x",
       "0 PEIM files did not run", "no boot event armed\n"});
  // Only the port-80 watch's I/O slot is left.
  EXPECT_FALSE(std::regex_search(Events.Out, std::regex(R"(\[[0-3]\] 0x[0-9A-F]+ exe 1 enabled)")))
      << Events.Out;
}

// With every slot taken when the DXE IPL PPI goes in (a breakpoint of the
// person's, the wait in InstallPpi, the consumer's entry, the port-80 watch), the
// hand-off cannot move on to the Entry: it says so at that stop instead of
// failing the session, and the other events go on.
TEST_F(QemuCoreState, AHandOffWithoutAFreeSlotSaysSoAtTheInstallation) {
  const Session Full = Debug(Q35_IMAGE_PATH, {"break", "0x00100000", ";", "stop-at",
                                              "ppi:" + peihost::GuidFormat(NOBODYS_PPI), ";",
                                              "stop-at", "peim:DemoConsumer", ";", "stop-at",
                                              "handoff", ";", "continue", ";", "continue"});
  EXPECT_EQ(Full.Status, 0) << Full.Errors;
  ExpectInOrder(Full.Out, {"hand-off: the DXE IPL PPI is being installed, its Entry at 0x",
                           ", and no debug-register slot is free to stop there\n",
                           "PEIM DemoConsumer entered"});
}

// Stock GDB in batch mode: monitor peims at the first stop and at the DXE IPL's
// PEIM, and a boot event armed with monitor stop-at, told on GDB's console before
// GDB reports the stop as a trap.
TEST_F(QemuCoreState, MonitorCommandsThroughStockGdb) {
  const int Port = peihost::PeihostFreePort();
  PeihostProcess Bridge = PeihostProcess::WithFiles(
      {"gdb", "--listen", std::to_string(Port), "--modules", Q35_MODULES_DIR, "--image", Edited_});
  for (int Try = 0; Try < 600 && Bridge.Errors().find("listening") == std::string::npos; Try++)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_NE(Bridge.Errors().find("listening"), std::string::npos) << Bridge.Errors();
  std::string Out;
  FILE *Gdb = popen(
      ("gdb -nx -batch -ex 'set remotetimeout 30' -ex 'target remote :" + std::to_string(Port) +
       "' -ex 'monitor peims' -ex 'break DxeIplEntry' -ex continue "
       "-ex 'monitor peims' -ex 'monitor stop-at handoff' -ex continue "
       "-ex 'monitor peims' -ex kill 2>&1")
          .c_str(),
      "r");
  ASSERT_NE(Gdb, nullptr);
  char Buffer[4096];
  for (size_t Got; (Got = fread(Buffer, 1, sizeof Buffer, Gdb)) > 0;) Out.append(Buffer, Got);
  pclose(Gdb);
  ExpectInOrder(
      Out,
      {"dispatch: not started yet", "   - DemoConsumer   not yet dispatched",
       "Breakpoint 1, DxeIplEntry (", "dispatch: in progress at DxeIpl (ordinal 4)",
       "   4 DxeIpl         the dispatcher's current PEIM",
       "   - DemoConsumer   not yet dispatched; when its turn comes: its "
       "dependency does not hold: " +
           Nobodys,
       "stop-at handoff: the core's InstallPpi, until the DXE IPL PPI is installed, then its Entry",
       "hand-off: the core calls the DXE IPL's Entry", "Program received signal SIGTRAP",
       "DxeIplHandOff (",
       "   5 DemoConsumer   will not run: its dependency does not hold: " + Nobodys});
  Bridge.Wait(seconds(30));
}

}  // namespace
