// peihost: the platform developer's host tool. One subcommand per concern, each
// declaring its words once (Commands.h); CLI11 reads them.
//
// Exit status: 0 when the command did its work (help and --version too), 1 for a
// failure it found, 2 for a usage error (an unknown command or option, a missing
// or malformed argument), named in one line on standard error. run and debug
// --image give the ends of the QEMU run their own statuses (QemuRunEnd.h).
#include <CLI/CLI.hpp>
#include <cstdio>
#include <deque>
#include <memory>
#include <optional>
#include <string>

#include "RomVersionBannerText.h"
#include "tools/base/ToolError.h"
#include "tools/peihost/Commands.h"

namespace {

using peihost::Options;
using peihost::OptionsDeclaration;

constexpr int EXIT_FAILURE_FOUND = 1;
constexpr int EXIT_USAGE = 2;

struct Subcommand {
  const char *Group;  // the command that holds this one ("fv"), or null
  const char *Name;
  void (*Declare)(OptionsDeclaration &Line);
  int (*Run)(const Options &Given);
};

const Subcommand SUBCOMMANDS[] = {
    {"fv", "build", peihost::CommandFvBuildDeclare, peihost::CommandFvBuild},
    {"fv", "info", peihost::CommandFvInfoDeclare, peihost::CommandFvInfo},
    {nullptr, "run", peihost::CommandRunDeclare, peihost::CommandRun},
    {nullptr, "term", peihost::CommandTermDeclare, peihost::CommandTerm},
    {nullptr, "log", peihost::CommandLogDeclare, peihost::CommandLog},
    {nullptr, "debug", peihost::CommandDebugDeclare, peihost::CommandDebug},
    {nullptr, "gdb", peihost::CommandGdbDeclare, peihost::CommandGdb},
    {nullptr, "perf", peihost::CommandPerfDeclare, peihost::CommandPerf},
};

// Every sub-command declared on one CLI11 command line.
struct CommandLine {
  CLI::App Peihost{"", "peihost"};
  CLI::Option *Version = nullptr;
  CLI::App *Help = nullptr;
  std::vector<std::string> HelpWords;
  // A group's own CLI11 command and a declaration per sub-command, in SUBCOMMANDS' order.
  std::map<std::string, CLI::App *> Groups;
  std::deque<OptionsDeclaration> Declared;

  CommandLine() {
    Peihost.set_help_flag("-h,--help");
    Peihost.allow_extras();
    // One command a run: a later word that names another command is an operand.
    Peihost.require_subcommand(0, 1);
    Version = Peihost.add_flag("-V,--version");
    Help = Peihost.add_subcommand("help");
    Help->add_option("command", HelpWords);
    for (const Subcommand &Command : SUBCOMMANDS) {
      CLI::App *Parent = &Peihost;
      std::string Path = Command.Name;
      if (Command.Group) {
        CLI::App *&Group = Groups[Command.Group];
        if (!Group) {
          Group = Peihost.add_subcommand(Command.Group);
          Group->allow_extras();
          Group->require_subcommand(0, 1);
        }
        Parent = Group;
        Path = std::string(Command.Group) + " " + Command.Name;
      }
      Declared.emplace_back(*Parent->add_subcommand(Command.Name), Path);
      Command.Declare(Declared.back());
    }
  }

  // The usage of every command whose path starts with Prefix ("" for all).
  std::string Usage(const std::string &Prefix) const {
    std::string Text;
    for (const OptionsDeclaration &Line : Declared) {
      const std::string Synopsis = Line.Synopsis();
      if (Synopsis.compare(0, Prefix.size(), Prefix) != 0) continue;
      Text += (Text.empty() ? "usage: peihost " : "       peihost ") + Synopsis + "\n";
    }
    return Text;
  }

  std::string TopHelp() const {
    std::string Text =
        "usage: peihost <command> [options] [arguments]\n"
        "       peihost help <command>, peihost <command> --help: that command's usage\n"
        "       peihost --version: the firmware's version banner and this tool's build\n"
        "\ncommands:\n";
    for (const OptionsDeclaration &Line : Declared) Text += Line.Entry();
    return Text +
           "\nexit status: 0 when the command did its work, 1 for a failure it found, 2 for a\n"
           "usage error (named in one line on standard error); run and debug --image exit as\n"
           "the QEMU run ended (peihost run --help)\n";
  }

  // The declaration of the command Words name ("fv", "info"), null for none; a
  // group's name alone gives its first sub-command's and sets *Group.
  const OptionsDeclaration *Find(const std::vector<std::string> &Words, bool *Group) const {
    *Group = false;
    size_t At = 0;
    for (const Subcommand &Command : SUBCOMMANDS) {
      const OptionsDeclaration &Line = Declared[At++];
      if (Command.Group) {
        if (Words.size() == 1 && Words[0] == Command.Group) {
          *Group = true;
          return &Line;
        }
        if (Words.size() == 2 && Words[0] == Command.Group && Words[1] == Command.Name)
          return &Line;
      } else if (Words.size() == 1 && Words[0] == Command.Name) {
        return &Line;
      }
    }
    return nullptr;
  }
};

std::string VersionText() {
  return std::string("peihost, the host tool of ") + PEIHOST_FIRMWARE_VERSION +
         "\n\nthe firmware's version banner, as this build makes it:\n" +
         PEI_ROM_VERSION_BANNER_TEXT + "\npeihost built with " + PEIHOST_COMPILER +
         " (build type " + PEIHOST_BUILD_TYPE + ") and CLI11 " + CLI11_VERSION + "\n";
}

int UsageError(const std::string &Command, const std::string &Problem) {
  const std::string Tool = Command.empty() ? "peihost" : "peihost " + Command;
  std::fprintf(stderr, "%s: %s; %s --help shows the usage\n", Tool.c_str(), Problem.c_str(),
               Tool.c_str());
  return EXIT_USAGE;
}

// "--NAME=" with nothing after the sign, before a "--" that ends the options: CLI11
// would take the next word for its value (a LINE, an IMAGE) and name a problem
// that is not the one made.
std::optional<std::string> EmptyValue(int Argc, char **Argv) {
  for (int At = 1; At < Argc; At++) {
    const std::string Word = Argv[At];
    if (Word == "--") break;
    if (Word.size() > 3 && Word.rfind("--", 0) == 0 && Word.find('=') == Word.size() - 1)
      return Word.substr(0, Word.size() - 1);
  }
  return std::nullopt;
}

}  // namespace

int main(int Argc, char **Argv) {
  CommandLine Line;
  if (std::optional<std::string> Option = EmptyValue(Argc, Argv)) {
    bool Group = false;
    const std::string First = Argc > 1 ? Argv[1] : "";
    const bool Named = Line.Find({First}, &Group) != nullptr;
    return UsageError(Named ? First : "", *Option + " needs a value");
  }
  // The command the words chose, as far as CLI11 got: its help is the one asked for.
  auto Chosen = [&Line]() -> std::pair<std::string, const OptionsDeclaration *> {
    std::vector<std::string> Path;
    for (CLI::App *At = &Line.Peihost; !At->get_subcommands().empty();) {
      At = At->get_subcommands().front();
      Path.push_back(At->get_name());
    }
    if (Path.empty() || Path[0] == "help") return {"", nullptr};
    bool Group = false;
    const OptionsDeclaration *Found = Line.Find(Path, &Group);
    return {Path.size() > 1 ? Path[0] + " " + Path[1] : Path[0], Group ? nullptr : Found};
  };
  try {
    Line.Peihost.parse(Argc, Argv);
  } catch (const CLI::CallForHelp &) {
    auto [Path, Found] = Chosen();
    std::fputs(Found          ? Found->Help().c_str()
               : Path.empty() ? Line.TopHelp().c_str()
                              : Line.Usage(Path + " ").c_str(),
               stdout);
    return 0;
  } catch (const CLI::ParseError &Error) {
    const std::string Path = Chosen().first;
    return UsageError(Path.substr(0, Path.find(' ')), peihost::OptionsErrorText(Error.what()));
  }

  if (Line.Version->count()) {
    std::fputs(VersionText().c_str(), stdout);
    return 0;
  }
  if (Line.Help->parsed()) {
    if (Line.HelpWords.empty()) {
      std::fputs(Line.TopHelp().c_str(), stdout);
      return 0;
    }
    bool Group = false;
    const OptionsDeclaration *Found = Line.Find(Line.HelpWords, &Group);
    if (!Found) {
      std::string Named;
      for (const std::string &Word : Line.HelpWords) Named += (Named.empty() ? "" : " ") + Word;
      return UsageError("", "no command '" + Named + "' to help with");
    }
    std::fputs(Group ? Line.Usage(Line.HelpWords[0] + " ").c_str() : Found->Help().c_str(), stdout);
    return 0;
  }
  std::vector<std::string> Left = Line.Peihost.remaining();
  if (Line.Peihost.get_subcommands().empty()) {
    if (Left.empty()) {
      std::fprintf(stderr, "peihost: a command is needed; peihost --help lists them\n");
      return EXIT_USAGE;
    }
    const bool Option = Left[0][0] == '-';
    std::fprintf(stderr, "peihost: %s '%s'; peihost --help lists the commands\n",
                 Option ? "unknown option" : "unknown command", Left[0].c_str());
    return EXIT_USAGE;
  }

  size_t At = 0;
  for (const Subcommand &Command : SUBCOMMANDS) {
    const OptionsDeclaration &Declared = Line.Declared[At++];
    CLI::App *Group = Command.Group ? Line.Groups.at(Command.Group) : nullptr;
    if (Group && Group->parsed() && Group->get_subcommands().empty()) {
      std::vector<std::string> Words = Group->remaining();
      std::string Names;
      for (const CLI::App *Each : Group->get_subcommands([](CLI::App *) { return true; }))
        Names += (Names.empty() ? "" : " or ") + Each->get_name();
      if (Words.empty()) return UsageError(Command.Group, "a sub-command is needed: " + Names);
      return UsageError(Command.Group, "unknown sub-command '" + Words[0] + "': " + Command.Group +
                                           " has " +
                                           Names.replace(Names.rfind(" or "), 4, " and "));
    }
    CLI::App *Own = (Group ? Group : &Line.Peihost)->get_subcommand(Command.Name);
    if (!Own->parsed()) continue;
    const std::string Name = Command.Group ? Command.Group : Command.Name;
    try {
      return Command.Run(Declared.Given());
    } catch (const peihost::UsageError &Error) {
      return UsageError(Name, Error.what());
    } catch (const std::exception &Error) {
      std::fprintf(stderr, "peihost %s: %s\n", Name.c_str(), Error.what());
      return EXIT_FAILURE_FOUND;
    }
  }
  return EXIT_FAILURE_FOUND;
}
