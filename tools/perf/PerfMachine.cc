#include "tools/perf/PerfMachine.h"

#include <cstring>
#include <thread>

#include "Guids.h"
#include "Hob.h"
#include "PeiCorePrivateData.h"
#include "PerfRecords.h"
#include "tools/base/GuidText.h"
#include "tools/base/HexText.h"
#include "tools/bootlog/BootLog.h"
#include "tools/line/TerminalIdentify.h"
#include "tools/perf/PerfEvents.h"

namespace peihost {

namespace {

constexpr uint32_t MSR_TIME_STAMP_COUNTER = 0x10;
// The console's first prompt under QEMU comes within a second or two of the line
// opening; a console already at its prompt says nothing, so a quiet line counts.
constexpr Milliseconds PROMPT_LIMIT = std::chrono::seconds(20);
constexpr Milliseconds PROMPT_QUIET = std::chrono::milliseconds(1500);
constexpr Milliseconds STOP_SLICE{200};
// How far above the stopped code the core's private data may lie, and the
// requests it is read in.
constexpr uint32_t STACK_SCAN_LIMIT = 0x40000;
constexpr uint32_t STACK_SCAN_PIECE = 0x400;
// The HOB list is read whole; the board's is a few KiB.
constexpr uint32_t HOB_LIST_LIMIT = 0x10000;
// Between the two counter reads that measure the rate at a stop.
constexpr Milliseconds RATE_SPAN{400};
constexpr const char *COUNTER_UNREADABLE =
    "the time-stamp counter reads 0 through the agent here (QEMU's TCG answers MSR 0x10 so)";
// The console says where an exception stops the machine, while no host is attached.
constexpr std::string_view EXCEPTION_LINE_HEAD = "Exception ";
constexpr std::string_view EXCEPTION_LINE_TAIL = " occurred";

RemoteClientSettings ClientSettings(const PerfMachineSettings &Settings,
                                    std::function<void(std::string_view)> Text) {
  RemoteClientSettings Client;
  Client.ReplyTimeout = Settings.ReplyTimeout;
  Client.ConsoleText = std::move(Text);
  return Client;
}

PerfTscRead CounterRead(RemoteClient &Agent) {
  PerfTscRead Read;
  Read.Ticks = Agent.ReadMsr(MSR_TIME_STAMP_COUNTER);
  Read.At = WallClock::now();
  return Read;
}

// The console text decoded into events as it comes, the exception lines noticed.
class ConsoleWatch {
 public:
  explicit ConsoleWatch(std::function<void(std::string_view)> Echo) : Echo_(std::move(Echo)) {}

  void Feed(std::string_view Text) {
    if (Echo_) Echo_(Text);
    const size_t Before = Events_.size();
    Decoder_.Feed(Text, WallClock::now(), Events_);
    for (size_t At = Before; At < Events_.size(); At++) {
      const std::string &Line = Events_[At].Text;
      if (Events_[At].Type == BootLogEvent::TEXT && Line.rfind(EXCEPTION_LINE_HEAD, 0) == 0 &&
          Line.size() > EXCEPTION_LINE_HEAD.size() + EXCEPTION_LINE_TAIL.size() &&
          Line.compare(Line.size() - EXCEPTION_LINE_TAIL.size(), std::string::npos,
                       EXCEPTION_LINE_TAIL) == 0)
        ExceptionAt_ = Events_[At].Time;
    }
  }
  std::vector<BootLogEvent> Finish() {
    Decoder_.Finish(WallClock::now(), Events_);
    return Events_;
  }
  // When the console last said an exception stopped the machine; cleared by taking it.
  std::optional<WallClock::time_point> TakeException() {
    std::optional<WallClock::time_point> At = ExceptionAt_;
    ExceptionAt_.reset();
    return At;
  }

 private:
  std::function<void(std::string_view)> Echo_;
  BootLogDecoder Decoder_;
  std::vector<BootLogEvent> Events_;
  std::optional<WallClock::time_point> ExceptionAt_;
};

// The line as the client uses it, with the time the client first answered the
// agent's identify query: the agent's serial set-up, which Serial measures, ends
// as that answer arrives.
class AnswerWatch final : public Transport {
 public:
  explicit AnswerWatch(Transport &Line) : Line_(Line) {}
  bool Read(std::string &Into, Milliseconds Timeout) override { return Line_.Read(Into, Timeout); }
  void Write(std::string_view Bytes) override {
    Line_.Write(Bytes);
    if (!FirstAnswer && Bytes == IDENTIFY_ANSWER_TERMINAL) FirstAnswer = WallClock::now();
  }
  int Descriptor() const override { return Line_.Descriptor(); }
  const std::string &Name() const override { return Line_.Name(); }

  std::optional<WallClock::time_point> FirstAnswer;

 private:
  Transport &Line_;
};

// At a stop: the counter now, what stopped the machine, the counter again, resume.
// A counter that reads 0 is one the machine does not let the agent read (QEMU's
// TCG answers MSR 0x10 so): the stop is then timed by the host's clock alone.
PerfStopSeen CountAndResume(RemoteClient &Agent, WallClock::time_point Began, bool Unseen,
                            bool &CounterReadable) {
  PerfStopSeen Stop;
  Stop.Began = Began;
  Stop.BeganUnseen = Unseen;
  if (CounterReadable) {
    Stop.First = CounterRead(Agent);
    CounterReadable = Stop.First->Ticks != 0;
    if (!CounterReadable) Stop.First.reset();
  }
  if (Unseen) Stop.Began = Stop.First ? Stop.First->At : WallClock::now();
  Stop.What = "vector " + std::to_string(Agent.ReadExceptionInfo().Vector);
  if (CounterReadable) Stop.Last = CounterRead(Agent);
  Agent.Continue();
  Stop.Resumed = WallClock::now();
  return Stop;
}

}  // namespace

PerfEvidence PerfFollow(Transport &Line, const PerfMachineSettings &Settings) {
  ConsoleWatch Console(Settings.ConsoleText);
  AnswerWatch Watched(Line);
  RemoteClient Agent(Watched,
                     ClientSettings(Settings, [&](std::string_view T) { Console.Feed(T); }));
  std::vector<PerfStopSeen> Stops;
  bool CounterReadable = true;

  // The first stop comes before the host can attach: the console reports it.
  Agent.WaitPrompt(PROMPT_LIMIT, PROMPT_QUIET);
  if (!Agent.LineClosed()) {
    Agent.Connect();
    const std::optional<WallClock::time_point> Began = Console.TakeException();
    Stops.push_back(
        CountAndResume(Agent, Began.value_or(WallClock::now()), !Began, CounterReadable));
    auto Deadline = std::chrono::steady_clock::now() + Settings.RunLimit;
    while (true) {
      std::optional<RemoteStop> Stop;
      try {
        Stop = Agent.WaitStop(STOP_SLICE);
      } catch (const RemoteNoReply &) {
        break;  // the line closed: the run is over
      }
      if (!Stop) {
        if (std::chrono::steady_clock::now() > Deadline)
          throw ToolError("the machine neither stopped nor ended its run within " +
                          std::to_string(Settings.RunLimit.count() / 1000) + " s");
        continue;
      }
      Stops.push_back(CountAndResume(Agent, WallClock::now(), false, CounterReadable));
      Deadline = std::chrono::steady_clock::now() + Settings.RunLimit;
    }
  }
  PerfEvidence Evidence = PerfEvidenceFromEvents(Console.Finish());
  // The host saw each stop itself; the console printed no marker for one.
  Evidence.Stops = Stops;
  if (!Stops.empty())
    Evidence.Notes.push_back(
        CounterReadable
            ? "each stop is counted in ticks between two reads of the time-stamp counter, its "
              "edges from the host's clock"
            : std::string(COUNTER_UNREADABLE) +
                  ": each stop is timed by the host's clock, from its first sign on the line to "
                  "the reply to the resume");
  for (const PerfRecord &Record : Evidence.Records)
    if (Record.Token == "Serial" && !Record.IsPeim() && Record.End != 0 && Watched.FirstAnswer)
      Evidence.Anchors.push_back({Record.End, *Watched.FirstAnswer});
  return Evidence;
}

uint32_t PerfPrivateDataFind(const std::vector<uint8_t> &Stack, uint32_t Address) {
  constexpr size_t TABLE = offsetof(PEI_CORE_PRIVATE_DATA, ServicesTable);
  for (size_t At = 0; At + sizeof(PEI_CORE_PRIVATE_DATA) <= Stack.size(); At += 4) {
    const uint8_t *Record = Stack.data() + At;
    if (BytesGet32(Record) != PEI_CORE_SIGNATURE) continue;
    const uint32_t Here = Address + (uint32_t)At;
    if (BytesGet32(Record + offsetof(PEI_CORE_PRIVATE_DATA, Services)) != Here + TABLE) continue;
    if (BytesGet64(Record + TABLE) != PEI_SERVICES_SIGNATURE) continue;
    return Here;
  }
  return 0;
}

PerfEvidence PerfReadAtStop(Transport &Line, const PerfMachineSettings &Settings) {
  RemoteClient Agent(Line, ClientSettings(Settings, Settings.ConsoleText));
  Agent.WaitPrompt(PROMPT_LIMIT, PROMPT_QUIET);
  Agent.Connect();
  PerfEvidence Evidence;
  std::exception_ptr Failed;
  try {
    const uint32_t Esp = Agent.ReadRegisters()[REMOTE_ESP];
    // The stack from the stopped code up, piece by piece, until the record shows.
    Bytes Stack;
    uint32_t Private = 0;
    const uint32_t From = Esp & ~3u;
    while (!Private && Stack.size() < STACK_SCAN_LIMIT && From + Stack.size() >= From) {
      Bytes Piece = Agent.ReadMemory(From + (uint32_t)Stack.size(), STACK_SCAN_PIECE);
      Stack.insert(Stack.end(), Piece.begin(), Piece.end());
      Private = PerfPrivateDataFind(Stack, From);
    }
    if (!Private)
      throw ToolError("the core's private data is not on the stack above ESP " + HexText(Esp, 8) +
                      ": the machine is stopped outside the PEI core's dispatch");
    const Bytes Record = Agent.ReadMemory(Private + offsetof(PEI_CORE_PRIVATE_DATA, HobList), 4);
    const uint32_t HobList = BytesGet32(Record.data());
    const Bytes HandOff = Agent.ReadMemory(HobList, sizeof(EFI_HOB_HANDOFF_INFO_TABLE));
    EFI_HOB_HANDOFF_INFO_TABLE Table;
    std::memcpy(&Table, HandOff.data(), sizeof Table);
    if (Table.Header.HobType != EFI_HOB_TYPE_HANDOFF || Table.EfiEndOfHobList < HobList ||
        Table.EfiEndOfHobList - HobList > HOB_LIST_LIMIT)
      throw ToolError("the HOB list at " + HexText(HobList, 8) + " does not start as one");
    const Bytes List = Agent.ReadMemory(
        HobList, (uint32_t)(Table.EfiEndOfHobList - HobList) + sizeof(EFI_HOB_GENERIC_HEADER));
    for (size_t At = 0; At + sizeof(EFI_HOB_GENERIC_HEADER) <= List.size();) {
      EFI_HOB_GENERIC_HEADER Header;
      std::memcpy(&Header, List.data() + At, sizeof Header);
      if (Header.HobType == EFI_HOB_TYPE_END_OF_HOB_LIST || Header.HobLength == 0) break;
      if (Header.HobType == EFI_HOB_TYPE_GUID_EXTENSION &&
          At + sizeof(EFI_HOB_GUID_TYPE) + sizeof(PERF_MARK_TABLE) <= List.size()) {
        EFI_HOB_GUID_TYPE Guid;
        std::memcpy(&Guid, List.data() + At, sizeof Guid);
        if (GuidEqual(Guid.Name, gPeiPerformanceHobGuid)) {
          const auto Data = List.begin() + (long)(At + sizeof Guid);
          Evidence.Records = PerfRecordsFromTable(Bytes(Data, Data + sizeof(PERF_MARK_TABLE)));
          break;
        }
      }
      At += Header.HobLength;
    }
    Evidence.Notes.push_back(
        "stops before this one were not seen here: their time counts in the records they fell "
        "in (follow the boot with --image or --resume to see them apart)");
    if (Evidence.Records.empty())
      Evidence.Notes.push_back(
          "the HOB list holds no performance table yet: the core makes it at its first mark");
    // The rate against the host's clock, each read's time the middle of its exchange.
    auto TimedRead = [&] {
      const WallClock::time_point Asked = WallClock::now();
      PerfTscRead Read = CounterRead(Agent);
      Read.At = Asked + (Read.At - Asked) / 2;
      return Read;
    };
    const PerfTscRead First = TimedRead();
    if (First.Ticks == 0) {
      Evidence.Notes.push_back(std::string(COUNTER_UNREADABLE) +
                               ": open records are drawn to the last mark, and no rate is known");
    } else {
      std::this_thread::sleep_for(RATE_SPAN);
      const PerfTscRead Last = TimedRead();
      const double Ms =
          (double)std::chrono::duration_cast<std::chrono::microseconds>(Last.At - First.At)
              .count() /
          1e3;
      if (Last.Ticks > First.Ticks && Ms > 0) {
        Evidence.TicksPerMs = (uint32_t)((double)(Last.Ticks - First.Ticks) / Ms + 0.5);
        Evidence.RateSource = "measured at the stop against the host's clock";
      }
      Evidence.Now = First.Ticks;
    }
  } catch (...) {
    Failed = std::current_exception();
  }
  Agent.Detach();
  if (Failed) std::rethrow_exception(Failed);
  return Evidence;
}

}  // namespace peihost
