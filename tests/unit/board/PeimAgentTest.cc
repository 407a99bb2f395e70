// The board's modules hand their text and status codes to the resident agent
// through INT 0x21 on the simulated machine: what reaches COM1, with a terminal
// and without one, and what the agent's output ring keeps.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "DemoPpiGuid.h"
#include "Guids.h"
#include "Q35FlashMap.h"
#include "modules/Demo/DemoPpi.h"
#include "modules/Demo/DemoProducer.h"
#include "modules/lib/PeimAgent.h"
#include "sim/SimMachine.h"
#include "tests/helpers/AgentBlockBed.h"

namespace {

UINT32 Slot(const void *Pointer) {
  return static_cast<UINT32>(reinterpret_cast<uintptr_t>(Pointer));
}

struct Heard {
  sim::RunResult Run;
  std::string Line;  // every byte on COM1
  std::string Ring;  // what the agent's console output kept
};

Heard Call(bool Terminal, const std::function<void()> &Body) {
  sim::Machine Machine;
  test_support::AgentBlockBed Agent(Machine, {.Unlocked = false, .TerminalPresent = Terminal});
  Heard Result;
  Result.Run = Machine.Run(Body);
  Result.Line = Machine.SerialOutput();
  Result.Ring = Agent.Ring();
  return Result;
}

// Console text (the print and the debug message) is kept in the ring and goes
// on the line only while a terminal is there; a status code's line goes
// straight to the port, terminal or not, and the ring does not keep it.
TEST(PeimAgent, ConsoleTextWaitsForATerminalStatusCodesDoNot) {
  const EFI_GUID Guid = {0x04030201, 0x0605, 0x0807, {9, 10, 11, 12, 13, 14, 15, 16}};
  std::vector<UINT32> Many;
  std::string Conversions;
  for (UINT32 Value = 1; Value <= 26; Value++) {
    Many.push_back(Value);
    Conversions += "%x";
  }
  const std::string LongExpression(200, 'e');
  struct Case {
    const char *What;
    std::function<void()> Body;
    std::string Text;
    bool ConsoleOutput;  // false: a status code's line
  };
  const Case Cases[] = {
      {"print", [] { PeimAgentPrint("dxe-ipl: %08x|%s|%u\n", 0xAB, "list", 7u); },
       "dxe-ipl: 000000ab|list|7\n", true},
      {"debug message",
       [&] { PeimAgentDebug(PEIM_DEBUG_INFO, "%a %g %r\n", "found", &Guid, 0x8000000Eu); },
       "found 04030201-0605-0807-090A-0B0C0D0E0F10 Not Found\r\n", true},
      {"debug code",
       [] {
         const UINT32 Slots[] = {Slot("demo"), 3, 0x3C};
         PeimAgentReportDebugCode(PEIM_DEBUG_VALUE, PEIM_DEBUG_INFO, "%a: %d, %x\n", Slots, 3);
       },
       "demo: 3, 3C\r\n", false},
      // Past the record's 24 slots nothing is taken: the last two print 0.
      {"debug code with more slots than the record holds",
       [&] {
         PeimAgentReportDebugCode(PEIM_DEBUG_VALUE, PEIM_DEBUG_ERROR, Conversions.c_str(),
                                  Many.data(), Many.size());
       },
       "123456789ABCDEF101112131415161718"
       "00",
       false},
      {"assertion", [] { PeimAgentReportAssert("boards/q35/Module/Module", 42, "A == B"); },
       "\r\nASSERT: boards/q35/Module/Module +42: A == B\r\n", false},
      {"assertion with texts cut to the record",
       [&] { PeimAgentReportAssert("boards/q35/M", 1, LongExpression.c_str()); },
       "\r\nASSERT: boards/q35/M +1: " + std::string(PEIM_ASSERT_TEXT_SIZE - 1, 'e') + "\r\n",
       false},
  };
  for (const Case &C : Cases) {
    for (const bool Terminal : {true, false}) {
      SCOPED_TRACE(std::string(C.What) + (Terminal ? ", terminal" : ", no terminal"));
      const Heard Result = Call(Terminal, C.Body);
      EXPECT_EQ(Result.Run.End, sim::RunEnd::Returned);
      EXPECT_EQ(Result.Line, C.ConsoleOutput && !Terminal ? "" : C.Text);
      EXPECT_EQ(Result.Ring, C.ConsoleOutput ? C.Text : "");
    }
  }
}

// The demo producer tells where it built its PPI in a debug message, and what
// it took in a debug code.
TEST(DemoProducer, AnnouncesThePpiThroughTheAgent) {
  DEMO_PPI Ppi = {};
  EFI_GUID Guid = gDemoPpiGuid;
  const EFI_PEI_PPI_DESCRIPTOR Descriptor = {
      EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST, &Guid, &Ppi};
  char Where[96];
  std::snprintf(Where, sizeof(Where), "descriptor 0x%08X, interface 0x%08X\r\n", Slot(&Descriptor),
                Slot(&Ppi));
  const std::string Message =
      "demo-producer: PPI 1FF037C4-8706-4FBB-8343-B88F462CFA6F built in temporary memory: " +
      std::string(Where);
  const std::string Taken = "demo-producer: the PPI takes 3 pool blocks, 60 bytes\r\n";

  const Heard Person = Call(true, [&] { DemoProducerAnnounce(&Descriptor); });
  EXPECT_EQ(Person.Line, Message + Taken);
  EXPECT_EQ(Person.Ring, Message);
  const Heard Nobody = Call(false, [&] { DemoProducerAnnounce(&Descriptor); });
  EXPECT_EQ(Nobody.Line, Taken);
  EXPECT_EQ(Nobody.Ring, Message);
}

}  // namespace
