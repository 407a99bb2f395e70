// What a PEIM sees of the diagnostics through the agent's software interrupt in
// the simulator: the status-code line and a formatted debug message on COM1, and
// the two POST-code writes, each through INT 0x21 and the agent's dispatcher.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Guids.h"
#include "StatusCodeTypes.h"
#include "platform/AgentServiceCall.h"
#include "tests/unit/console/ConsoleTestBed.h"
#include "tests/unit/diagnostics/AssertRecord.h"

namespace {

UINT32 Slot(const void *Pointer) {
  return static_cast<UINT32>(reinterpret_cast<uintptr_t>(Pointer));
}

TEST(AgentServiceDiagnostics, StatusCodesAndDebugMessagesReachTheLine) {
  console_test::ConsoleBed Bed;
  const std::vector<uint8_t> Assertion =
      AssertRecord("Foundation/Core/Pei/PeiMain/PeiMain", 308, "Status");
  const UINT32 Arguments[] = {Slot("MemoryInit"), 0x8000000E};
  UINT32 Results[3] = {};
  const console_test::SessionResult Session = Bed.Call([&] {
    Results[0] = AgentServiceCall(AGENT_SERVICE_STATUS_CODE_SERIAL, 0x90000002, 0x03030007, 0,
                                  Slot(&gEfiStandardCallerIdGuid), Slot(Assertion.data()));
    Results[1] = AgentServiceCall(AGENT_SERVICE_STATUS_CODE_SERIAL, 0x2, 0x03051002, 1, 0, 0);
    Results[2] =
        AgentServiceCall(AGENT_SERVICE_DEBUG_MESSAGE, 0, Slot("%a: %r\n"), Slot(Arguments), 0, 0);
  });
  ASSERT_TRUE(Session.Resumed());
  EXPECT_EQ(Session.Line,
            "\r\nASSERT: Foundation/Core/Pei/PeiMain/PeiMain +308: Status\r\n"
            "ERROR: C2:V3051002 I1\r\n"
            "MemoryInit: Not Found\r\n");
  EXPECT_EQ(Results[0], EFI_SUCCESS);
  EXPECT_EQ(Results[1], EFI_SUCCESS);
  EXPECT_EQ(Results[2], 24u);  // the bytes the engine stored, NUL included
  // An assertion reported this way stops nothing: the caller goes on.
  EXPECT_TRUE(Bed.Machine.Breakpoints.empty());
}

TEST(AgentServiceDiagnostics, PostCodesReachPort80) {
  console_test::ConsoleBed Bed;
  Bed.Machine.PortLog.clear();
  const console_test::SessionResult Session = Bed.Call([&] {
    AgentServiceCall(AGENT_SERVICE_STATUS_CODE_PORT80, EFI_PROGRESS_CODE, 0x03031000, 0, 0, 0);
    AgentServiceCall(AGENT_SERVICE_STATUS_CODE_PORT80, EFI_ERROR_CODE, 0x00060000, 0, 0, 0);
    AgentServiceCall(AGENT_SERVICE_POST_CODE, 0x1234, 0, 0, 0, 0);
  });
  ASSERT_TRUE(Session.Resumed());
  std::vector<sim::PortAccess> Port80;
  for (const sim::PortAccess &Access : Bed.Machine.PortLog) {
    if (Access.Port == 0x80) {
      Port80.push_back(Access);
    }
  }
  // As on q35, port 0x80 reads all ones: the 16-bit code goes out above 0xFFFF.
  const std::vector<sim::PortAccess> Expected = {
      {0x80, 1, true, 0x30}, {0x80, 2, false, 0xFFFF}, {0x80, 4, true, 0x1234FFFF}};
  EXPECT_EQ(Port80, Expected);
}

}  // namespace
