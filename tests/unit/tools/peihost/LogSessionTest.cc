// peihost log against a scripted far end playing an agent in marker mode.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/helpers/PeihostProcess.h"
#include "tests/helpers/SerialPeer.h"

namespace peihost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

std::vector<std::string> Lines(const std::string &Text) {
  std::vector<std::string> Out;
  std::istringstream In(Text);
  for (std::string Line; std::getline(In, Line);) Out.push_back(Line);
  return Out;
}

// The part of a JSON line after its time and elapsed fields.
std::string EventPart(const std::string &Line) {
  size_t At = Line.find(",\"event\":");
  return At == std::string::npos ? Line : Line.substr(At + 1);
}

TEST(PeihostLog, AnswersAsAMarkerReaderAndWritesOneJsonLinePerEvent) {
  SerialPeer Peer;
  PeihostProcess Log = PeihostProcess::WithFiles({"log", "unix:" + Peer.Path()});
  ASSERT_TRUE(Peer.Accept(seconds(10)));
  Peer.Send("\x1b[c");
  ASSERT_TRUE(Peer.WaitFor("\x1b[?1;Lc", seconds(10))) << Peer.Received();
  Peer.Send("\n!st00\nPEI core\n\n!0x0000001a\n");
  Peer.Send("\xFA\x01\x02\x03\xFB");
  Peer.Send("\n|0x0000101b dword(1000)|\n\n!ex03\n\x07");
  Peer.Send("\n!snXXXXXXXXXXXXXXXXX\n\n!ts20150921080503\n\n!ex0e\n\x07tail");
  Peer.Close();
  EXPECT_EQ(Log.Wait(seconds(10)), std::optional<int>(0)) << Log.Errors();

  std::vector<std::string> Got;
  for (const std::string &Line : Lines(Log.Output())) {
    EXPECT_EQ(Line.rfind("{\"time\":\"", 0), 0u) << Line;
    EXPECT_NE(Line.find("Z\",\"elapsed\":"), std::string::npos) << Line;
    Got.push_back(EventPart(Line));
  }
  const std::vector<std::string> Expected = {
      "\"event\":\"identify\",\"text\":\"ESC [ ? 1 ; L c\"}",
      "\"event\":\"state\",\"values\":[0,0],\"waking\":false}",
      "\"event\":\"text\",\"text\":\"PEI core\"}",
      "\"event\":\"io_value\",\"value\":26}",
      "\"event\":\"frame\",\"bytes\":3}",
      "\"event\":\"io_value_text\",\"value\":4123,\"text\":\"dword(1000)\"}",
      "\"event\":\"exception\",\"vector\":3}",
      "\"event\":\"prompt\"}",
      "\"event\":\"serial_number\",\"serial_number\":\"XXXXXXXXXXXXXXXXX\"}",
      "\"event\":\"time_stamp\",\"digits\":\"20150921080503\",\"rtc\":\"2015-09-21 08:05:03\"}",
      "\"event\":\"exception\",\"vector\":14}",
      "\"event\":\"prompt\"}",
      "\"event\":\"text\",\"text\":\"tail\"}",
      "\"event\":\"end\",\"text\":\"the line closed\"}",
  };
  EXPECT_EQ(Got, Expected);

  const std::string Summary = Log.Errors();
  for (const char *Line :
       {"boot log: 13 events, ",
        "  marker mode:       on (the agent asked, the start marker came)\n",
        "  exceptions:        2: vector 3 (0x03) x1, vector 14 (0x0e) x1\n",
        "  I/O values:        1 plain, 1 with text; last POST value 0x0000101b (dword(1000))\n",
        "  state:             00, a normal start\n", "  ended:             the line closed\n"})
    EXPECT_NE(Summary.find(Line), std::string::npos) << Line << "\n" << Summary;
  EXPECT_EQ(Peer.Received(), "\x1b[?1;Lc") << "a reader only listens";
}

TEST(PeihostLog, ResumeTypesGoAtEachPromptAndIdleEndsTheRun) {
  SerialPeer Peer;
  const std::string Out = testing::TempDir() + "/log-" + std::to_string(getpid()) + ".jsonl";
  PeihostProcess Log =
      PeihostProcess::WithFiles({"log", "--resume", "--idle", "0.5", "--out", Out, Peer.Path()});
  ASSERT_TRUE(Peer.Accept(seconds(10)));
  Peer.Send("\n!ex03\n\x07");
  ASSERT_TRUE(Peer.WaitFor("go\r", seconds(10))) << Peer.Received();
  Peer.Send("go\n\n!ex01\n\x07");
  ASSERT_TRUE(Peer.WaitFor("go\r", seconds(10))) << Peer.Received();
  // The line stays open: half a second of silence ends the run.
  EXPECT_EQ(Log.Wait(seconds(10)), std::optional<int>(0)) << Log.Errors();
  EXPECT_NE(Log.Errors().find("  ended:             nothing arrived for 0.5 s\n"),
            std::string::npos)
      << Log.Errors();
  EXPECT_EQ(Log.Output(), "") << "the events went to the file";
  FILE *File = std::fopen(Out.c_str(), "r");
  ASSERT_NE(File, nullptr);
  std::string Text(1 << 16, '\0');
  Text.resize(std::fread(Text.data(), 1, Text.size(), File));
  std::fclose(File);
  EXPECT_EQ(Lines(Text).size(), 6u) << Text;  // exception, prompt, text, exception, prompt, end
  unlink(Out.c_str());
}

TEST(PeihostLog, AStopFromOutsideStillGivesTheSummary) {
  SerialPeer Peer;
  PeihostProcess Log = PeihostProcess::WithFiles({"log", "unix:" + Peer.Path()});
  ASSERT_TRUE(Peer.Accept(seconds(10)));
  Peer.Send("\n!ex0d\n");
  // The exception line is out once its line feed is in; then stop the reader.
  auto Deadline = std::chrono::steady_clock::now() + seconds(10);
  while (Log.Output().find("exception") == std::string::npos &&
         std::chrono::steady_clock::now() < Deadline)
    std::this_thread::sleep_for(milliseconds(20));
  Log.Signal(SIGINT);
  EXPECT_EQ(Log.Wait(seconds(10)), std::optional<int>(0));
  EXPECT_NE(Log.Errors().find("  exceptions:        1: vector 13 (0x0d) x1\n"), std::string::npos)
      << Log.Errors();
  EXPECT_NE(Log.Errors().find("  ended:             stopped by signal Interrupt\n"),
            std::string::npos)
      << Log.Errors();
}

}  // namespace
}  // namespace peihost
