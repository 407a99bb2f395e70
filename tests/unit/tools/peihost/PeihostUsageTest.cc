// peihost's exit statuses for the words it is given, as a script sees them: -h and
// --help print the usage on standard output and exit 0, at the top level and for
// every command; a usage error (an unknown command or option, a missing or
// malformed argument) exits 2 with one line on standard error that names the
// problem, before any line or QEMU is opened; a failure found exits 1.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "Jq.h"
#include "tests/helpers/PeihostProcess.h"

namespace peihost {
namespace {

using std::chrono::seconds;

struct UsageCase {
  std::vector<std::string> Words;
  std::string Problem;  // in the one line on standard error
};

size_t LineCount(const std::string &Text) {
  return (size_t)std::count(Text.begin(), Text.end(), '\n');
}

TEST(PeihostUsage, EachUsageErrorExitsTwoWithOneLineNamingIt) {
  const std::string TooLong(80, 'x');
  // No case reaches a line: /nonexistent would be a failure found, exit 1.
  const std::string Line = "unix:/nonexistent/serial";
  const UsageCase Cases[] = {
      {{}, "a command is needed"},
      {{"frob"}, "unknown command 'frob'"},
      {{"--frob"}, "unknown option '--frob'"},
      {{"help", "frob"}, "no command 'frob' to help with"},
      {{"help", "fv", "frob"}, "no command 'fv frob' to help with"},

      {{"fv"}, "a sub-command is needed: build or info"},
      {{"fv", "frob"}, "unknown sub-command 'frob'"},
      {{"fv", "build"}, "--layout is required"},
      {{"fv", "build", "--layout", "l", "--modules", "m", "--unlock-value", "1"},
       "--out is required"},
      {{"fv", "build", "--layout", "l", "--modules", "m", "--out", "o", "--unlock-value", "zz"},
       "--unlock-value 'zz' is not a number"},
      {{"fv", "build", "--layout"}, "--layout needs a value"},
      {{"fv", "build", "--bogus"}, "unknown option --bogus"},
      {{"fv", "build", "extra"}, "unexpected 'extra'"},
      {{"fv", "build", "--layout=l", "--modules=m", "--unlock-value=zz", "--out=o"},
       "--unlock-value 'zz' is not a number"},
      {{"fv", "info"}, "info needs an IMAGE"},
      {{"fv", "info", "a.fd", "b.fd"}, "unexpected 'b.fd'"},
      {{"fv", "info", "--base", "zz", "a.fd"}, "--base 'zz' is not a 32-bit address"},
      {{"fv", "info", "--base", "0x100000000", "a.fd"}, "is not a 32-bit address"},
      {{"fv", "info", "--base=0x1000000000", "a.fd"}, "--base '0x1000000000' is not a 32-bit"},
      {{"fv", "info", "--layout", "a", "--layout", "b", "a.fd"}, "--layout is given twice"},
      {{"fv", "info", "--layout=", "a.fd"}, "--layout needs a value"},

      {{"run", "extra"}, "unexpected 'extra'"},
      {{"run", "--bogus"}, "unknown option --bogus"},
      {{"run", "--handshake"}, "--handshake needs a value"},
      {{"run", "--handshake", "x"}, "the start-up handshake takes the keys p, d, o and r"},
      {{"run", "--break", "--handshake", "p"}, "--break is --handshake p"},
      {{"run", "--baud", "fast"}, "--baud 'fast' is not a rate"},

      {{"term"}, "the machine's LINE is needed"},
      {{"term", Line, "extra"}, "unexpected 'extra'"},
      {{"term", "--bogus", Line}, "unknown option --bogus"},
      {{"term", "--handshake", "", Line}, "the start-up handshake takes the keys"},
      {{"term", "tcp:localhost"}, "a TCP address is tcp:HOST:PORT"},
      {{"term", "--capture=", Line}, "--capture needs a value"},
      {{"term", "--baud", "9", Line}, "--baud '9' is not a rate from 10"},

      {{"log"}, "the machine is needed"},
      {{"log", "--image", "a.fd", Line}, "--image and the LINE"},
      {{"log", Line, "extra"}, "unexpected 'extra'"},
      {{"log", "--idle", "soon", Line}, "--idle 'soon' is not a number of seconds"},
      {{"log", "--idle", "0", Line}, "--idle '0' is not a number of seconds"},
      {{"log", "--commands", " ; ", Line}, "has no console line"},
      {{"log", "--commands", TooLong, Line}, "is longer than the console's line"},
      {{"log", "--bogus", Line}, "unknown option --bogus"},

      {{"debug"}, "the machine is needed"},
      {{"debug", "--image"}, "--image needs a value"},
      {{"debug", "--bogus", Line}, "unknown option --bogus"},
      {{"debug", Line, "frob"}, "no command 'frob'"},
      {{"debug", Line, "regs", ";", "read", "1"}, "usage: read ADDRESS LENGTH"},
      {{"debug", "--reply-timeout", "soon", Line}, "--reply-timeout 'soon' is not a whole number"},
      {{"debug", "--stop-timeout", "-1", Line}, "--stop-timeout '-1' is not a whole number"},
      {{"debug", "--stop-timeout", "99999999", Line}, "--stop-timeout '99999999' is not a whole"},

      {{"gdb", Line}, "--listen is required"},
      {{"gdb", "--listen", "0"}, "the machine is needed"},
      {{"gdb", "--listen", "0", "--baud", "-1", Line}, "--baud '-1' is not a rate"},
      {{"gdb", "--listen", "0", "--image", "a.fd", "--flash", "b.fd"},
       "--flash names the flash of a LINE"},
      {{"gdb", "--listen", "0", "--image", "a.fd", Line}, "--image and the LINE"},
      {{"gdb", "--listen", "port", Line}, "--listen 'port': the port is a number up to 65535"},
      {{"gdb", "--listen", "127.0.0.1:70000", Line}, "the port is a number up to 65535"},
      {{"gdb", "--listen", "65536", Line}, "--listen '65536': the port is a number up to 65535"},
      {{"gdb", "--listen=99999", Line}, "--listen '99999': the port is a number up to 65535"},
      {{"gdb", "--listen=port", Line}, "--listen 'port': the port is a number up to 65535"},
      {{"gdb", "--listen", "0", "--reply-timeout", "x", Line}, "--reply-timeout 'x' is not"},

      {{"perf"}, "a source is needed: --image IMAGE, --log FILE or a LINE"},
      {{"perf", "--log", "a.jsonl", "--image", "a.fd"}, "--log and --image are two sources"},
      {{"perf", "--log", "a.jsonl", Line}, "unexpected '" + Line + "'"},
      {{"perf", "--image", "a.fd", Line}, "--image and the LINE"},
      {{"perf", "--resume", "--image", "a.fd"}, "--resume follows a LINE"},
      {{"perf", "--ticks-per-ms", "fast", Line}, "--ticks-per-ms 'fast' is not a rate"},
      {{"perf", "--ticks-per-ms", "0", Line}, "--ticks-per-ms '0' is not a rate"},
      {{"perf", "--run-limit", "soon", Line}, "--run-limit 'soon' is not a whole number"},
      {{"perf", "--bogus", Line}, "unknown option --bogus"},
  };
  for (const UsageCase &Case : Cases) {
    std::string Named = "peihost";
    for (const std::string &Word : Case.Words) Named += " " + Word;
    SCOPED_TRACE(Named);
    PeihostProcess Tool = PeihostProcess::WithFiles(Case.Words);
    EXPECT_EQ(Tool.Wait(seconds(30)), std::optional<int>(2)) << Tool.Errors();
    const std::string Errors = Tool.Errors();
    EXPECT_EQ(LineCount(Errors), 1u) << Errors;
    const std::string Prefix = Case.Words.empty() || Case.Words[0].rfind("-", 0) == 0 ||
                                       Case.Words[0] == "frob" || Case.Words[0] == "help"
                                   ? "peihost: "
                                   : "peihost " + Case.Words[0] + ": ";
    EXPECT_EQ(Errors.rfind(Prefix, 0), 0u) << Errors;
    EXPECT_NE(Errors.find(Case.Problem), std::string::npos) << Errors;
    EXPECT_EQ(Tool.Output(), "");
  }
}

TEST(PeihostUsage, HelpPrintsTheUsageAndExitsZero) {
  const std::vector<std::vector<std::string>> Cases = {{"--help"},
                                                       {"-h"},
                                                       {"help"},
                                                       {"fv", "--help"},
                                                       {"fv", "build", "-h"},
                                                       {"fv", "info", "--help"},
                                                       {"run", "--help"},
                                                       {"term", "-h"},
                                                       {"log", "--help"},
                                                       {"debug", "--help"},
                                                       {"debug", "unix:/nonexistent/serial", "-h"},
                                                       {"gdb", "-h"},
                                                       {"help", "fv", "info"},
                                                       {"help", "gdb"},
                                                       {"perf", "--help"}};
  for (const std::vector<std::string> &Words : Cases) {
    std::string Named = "peihost";
    for (const std::string &Word : Words) Named += " " + Word;
    SCOPED_TRACE(Named);
    PeihostProcess Tool = PeihostProcess::WithFiles(Words);
    EXPECT_EQ(Tool.Wait(seconds(30)), std::optional<int>(0)) << Tool.Errors();
    const std::string Command =
        Words[0].rfind("-", 0) == 0 || Words == std::vector<std::string>{"help"} ? "<command>"
        : Words[0] == "help"                                                     ? Words[1]
                                                                                 : Words[0];
    EXPECT_EQ(Tool.Output().rfind("usage: peihost " + Command, 0), 0u) << Tool.Output();
    EXPECT_EQ(Tool.Errors(), "");
  }
  PeihostProcess Debug = PeihostProcess::WithFiles({"debug", "--help"});
  Debug.Wait(seconds(30));
  EXPECT_NE(Debug.Output().find("\n    --reply-timeout SECONDS   how long"), std::string::npos)
      << Debug.Output();
  EXPECT_NE(Debug.Output().find("LINE is unix:PATH"), std::string::npos) << Debug.Output();
  EXPECT_NE(Debug.Output().find("\n    read ADDRESS LENGTH"), std::string::npos) << Debug.Output();
}

// help CMD is that command's usage alone, as CMD --help prints it.
TEST(PeihostUsage, HelpWithACommandIsThatCommandsUsage) {
  PeihostProcess Help = PeihostProcess::WithFiles({"help", "debug"});
  PeihostProcess Own = PeihostProcess::WithFiles({"debug", "--help"});
  EXPECT_EQ(Help.Wait(seconds(30)), std::optional<int>(0));
  EXPECT_EQ(Own.Wait(seconds(30)), std::optional<int>(0));
  EXPECT_EQ(Help.Output(), Own.Output());
  EXPECT_NE(Help.Output().find("--stay-attached"), std::string::npos) << Help.Output();
  EXPECT_EQ(Help.Output().find("fv build"), std::string::npos) << Help.Output();
}

// --version and -V: the firmware's version banner as this build composes it, and
// the tool's build.
TEST(PeihostUsage, VersionTellsTheFirmwaresBannerAndTheToolsBuild) {
  for (const char *Word : {"--version", "-V"}) {
    SCOPED_TRACE(Word);
    PeihostProcess Tool = PeihostProcess::WithFiles({Word});
    EXPECT_EQ(Tool.Wait(seconds(30)), std::optional<int>(0)) << Tool.Errors();
    const std::string Out = Tool.Output();
    EXPECT_EQ(
        Out.rfind(std::string("peihost, the host tool of ") + PEI_ROM_VERSION_BANNER + "\n", 0), 0u)
        << Out;
    for (const char *Line :
         {"\nModel: ", "\nBuild date: ", "\nBuild type: ", "\npeihost built with "})
      EXPECT_NE(Out.find(Line), std::string::npos) << Line << " in " << Out;
    EXPECT_EQ(Tool.Errors(), "");
  }
}

// What is no flash image is a failure found (1), said in one line, and its bytes
// are not read as an unlock marker; jq reads the report with --json.
TEST(PeihostUsage, FvInfoExitsOneOnWhatIsNoImage) {
  const std::string Text = testing::TempDir() + "/not-an-image-" + std::to_string(getpid());
  {
    std::FILE *File = std::fopen(Text.c_str(), "w");
    ASSERT_NE(File, nullptr);
    for (int Line = 0; Line < 400; Line++) std::fputs("a line of text, not a volume\n", File);
    std::fclose(File);
  }
  PeihostProcess Info = PeihostProcess::WithFiles({"fv", "info", Text});
  EXPECT_EQ(Info.Wait(seconds(30)), std::optional<int>(1));
  EXPECT_EQ(Info.Errors(), "peihost fv: " + Text + ": no firmware volume found\n");
  EXPECT_NE(Info.Output().find("! no firmware volume found"), std::string::npos) << Info.Output();
  EXPECT_EQ(Info.Output().find("unlock marker"), std::string::npos) << Info.Output();
  PeihostProcess Json = PeihostProcess::WithFiles({"fv", "info", "--json", Text});
  EXPECT_EQ(Json.Wait(seconds(30)), std::optional<int>(1));
  EXPECT_TRUE(JqHolds(Json.Output(),
                      ".faulty and .volumes == 0 and .problems == [{\"text\": \"no firmware "
                      "volume found\", \"under\": null}] and .size == 11600"));
  unlink(Text.c_str());
}

// The real image: no problem, exit 0, and the report's tree as jq walks it.
TEST(PeihostUsage, FvInfoJsonOfTheImageIsWhatJqReads) {
  PeihostProcess Info = PeihostProcess::WithFiles({"fv", "info", "--json", Q35_IMAGE_PATH});
  EXPECT_EQ(Info.Wait(seconds(30)), std::optional<int>(0)) << Info.Errors();
  EXPECT_TRUE(JqHolds(Info.Output(),
                      "(.faulty | not) and .problems == [] and .volumes == 2 and "
                      ".address + .size == 4294967296 and "
                      "([.report[] | select(.text | startswith(\"volume at \"))] | length) == 2 "
                      "and ([.. | objects | select(.text? == \"module PeiCore.elf\")] | length) "
                      "== 1 and (.report[-1].text | startswith(\"debug-unlock marker\"))"));
  // The facts as fields: each TE image's entry inside its file, each file inside its
  // volume, and the PEI core's file of type 4.
  EXPECT_TRUE(JqHolds(
      Info.Output(),
      "[.report[] | select(.kind == \"volume\") as $v | $v.items[] | select(.kind == \"file\") "
      "| . as $f | .items[] | select(.kind == \"section\") | .items[] "
      "| select(.kind == \"te image\") | .entry >= $f.address and .entry < $f.address + $f.size "
      "and $f.address >= $v.address and $f.address + $f.size <= $v.address + $v.length] "
      "| length == 7 and all"));
  EXPECT_TRUE(JqHolds(Info.Output(),
                      "[.. | objects | select(.kind == \"file\") | select([.. | objects | "
                      "select(.kind == \"module\") | .module] == [\"PeiCore.elf\"]) | .type] "
                      "== [4]"));
}

// The README's command list is the tool's: a command or an option added to one
// and not the other fails here.
TEST(PeihostUsage, TheReadmeListsTheCommandsTheToolHas) {
  std::ifstream Readme(PEIHOST_README);
  ASSERT_TRUE(Readme) << PEIHOST_README;
  std::vector<std::string> Listed;
  bool InList = false, InBlock = false;
  for (std::string Line; std::getline(Readme, Line);) {
    if (Line.rfind("## ", 0) == 0) InList = Line == "## peihost's command line";
    if (!InList) continue;
    if (Line.rfind("```", 0) == 0) {
      if (InBlock) break;
      InBlock = true;
      continue;
    }
    if (InBlock) Listed.push_back(Line);
  }
  PeihostProcess Help = PeihostProcess::WithFiles({"--help"});
  ASSERT_EQ(Help.Wait(seconds(30)), std::optional<int>(0));
  std::vector<std::string> Commands;
  std::istringstream Lines(Help.Output());
  for (std::string Line; std::getline(Lines, Line);)
    if (Line.rfind("    ", 0) == 0 && Line.size() > 4 && Line[4] != ' ')
      Commands.push_back("peihost " + Line.substr(4));
  EXPECT_FALSE(Commands.empty()) << Help.Output();
  EXPECT_EQ(Listed, Commands);
}

}  // namespace
}  // namespace peihost
