// peihost: the platform developer's host tool. One subcommand per concern.
//
// Exit status: 0 when the command did its work (-h and --help too), 1 for a failure
// it found, 2 for a usage error (an unknown command or option, a missing or
// malformed argument), named in one line on standard error. run and debug --image
// give the ends of the QEMU run their own statuses (QemuRunEnd.h).
#include <cstdio>
#include <cstring>
#include <string>

#include "tools/base/ToolError.h"
#include "tools/line/Transport.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/session/Options.h"
#include "tools/remote/RemoteClient.h"

namespace {

constexpr int EXIT_FAILURE_FOUND = 1;
constexpr int EXIT_USAGE = 2;

struct Subcommand {
  const char *Name;
  const char *Usage;
  // What the command's --help prints after its usage.
  std::string (*Details)();
  int (*Run)(const peihost::CommandWords &Words);
};

std::string NoDetails() { return ""; }
std::string BaudDetails() { return std::string(peihost::OPTION_BAUD_HELP) + "\n"; }
std::string LineDetails() {
  return BaudDetails() + std::string(peihost::TRANSPORT_ADDRESS_HELP) + "\n";
}

const Subcommand Subcommands[] = {
    {"fv",
     "fv build --layout FILE --modules DIR --unlock-value V --out IMAGE\n"
     "        build the flash image from a layout file and the module ELF files\n"
     "    fv info [--layout FILE] [--base ADDRESS] IMAGE\n"
     "        list the volumes, files, sections, dependency expressions and images,\n"
     "        marking what the core refuses, steps over, never reaches or never runs;\n"
     "        names from the layout, addresses from BASE (default: ending at 4 GiB)",
     NoDetails, peihost::CommandFv},
    {"run",
     "run [--image IMAGE] [--no-build] [--break | --handshake KEYS] [--capture FILE]\n"
     "        [--modules DIR] [--baud N]\n"
     "        build the image if needed and boot it in QEMU with this terminal on\n"
     "        its serial line, as term does (Ctrl-] q quits, Ctrl-] m QEMU's monitor);\n"
     "        exits 0 when the boot reaches the hand-off, the machine resets or powers\n"
     "        off, QEMU is quit or Ctrl-] q is pressed; 1 when the firmware reports a\n"
     "        failure value, QEMU ends otherwise, or a signal stops the run",
     BaudDetails, peihost::CommandRun},
    {"term",
     "term [--break | --handshake KEYS] [--capture FILE] [--modules DIR] [--baud N]\n"
     "        LINE\n"
     "        a terminal on the firmware's serial line: answers the agent's identify\n"
     "        query, keeps remote-protocol frames off the screen, keys go raw but\n"
     "        Backspace, which goes as the console's BS (Ctrl-] Backspace sends\n"
     "        DEL; Ctrl-] q quits, Ctrl-] h lists the console's commands, Ctrl-] ?\n"
     "        the keys); after each address a back-trace or imageat shows, the\n"
     "        screen adds '# function (file:line)' from the modules' ELF files in\n"
     "        DIR (default: the build's modules), and at the first stop a line that\n"
     "        says why the agent stopped; --break sends p in the\n"
     "        start-up handshake so that the agent stops before the core runs;\n"
     "        --handshake sends KEYS there instead (p as --break; d sets the\n"
     "        port-80 watch's DXE break bit; o or r is left in CMOS 0x3D);\n"
     "        --capture appends the console text to FILE",
     LineDetails, peihost::CommandTerm},
    {"log",
     "log [--out FILE] [--commands 'LINE;...'] [--resume] [--idle SECONDS]\n"
     "        [--modules DIR] [--baud N] (LINE | --image IMAGE)\n"
     "        the boot-log reader: identifies as a marker reader, writes one JSON\n"
     "        line per marker and text line (to FILE or standard output) and a\n"
     "        summary at the end; a line with a module address (bt, imageat) gets\n"
     "        its \"symbol\" from the ELF files in DIR (default: the build's\n"
     "        modules); --commands types the console lines given, one at\n"
     "        each of the first prompts; --resume types go at every prompt after\n"
     "        them; --image boots IMAGE in QEMU and reads its line",
     LineDetails, peihost::CommandLog},
    {"debug",
     "debug [--stop-timeout SECONDS] [--reply-timeout SECONDS] [--stay-attached]\n"
     "        [--layout FILE] [--modules DIR] [--baud N] (LINE | --image IMAGE)\n"
     "        [COMMAND [; COMMAND]...]\n"
     "        the agent's remote protocol: runs the commands given (';' between them)\n"
     "        or reads them at a prompt ('help' lists them); console text goes to\n"
     "        standard error; on --image, a continue that ends the QEMU run exits as\n"
     "        run does; peims, ppis, hobs, volumes and stop-at read the core's state",
     peihost::CommandDebugDetails, peihost::CommandDebug},
    {"gdb",
     "gdb --listen [HOST:]PORT [--modules DIR] [--layout FILE] [--reply-timeout SECONDS]\n"
     "        [--baud N] (LINE [--flash FILE] | --image IMAGE)\n"
     "        a GDB server on TCP PORT for stock GDB (target remote :PORT) that\n"
     "        drives the stopped machine through the agent; the modules' symbols\n"
     "        come from their ELF files in DIR (default: the build's modules);\n"
     "        monitor peims, ppis, hobs, volumes and stop-at read the core's state;\n"
     "        --flash names the image the machine's flash holds, whose bytes are\n"
     "        then read from FILE once the flash shows the same headers",
     peihost::CommandGdbDetails, peihost::CommandGdb},
    {"perf",
     "perf [--svg FILE] [--trace FILE] [--names IMAGE] [--ticks-per-ms N]\n"
     "        (--image IMAGE | --log FILE | [--resume] LINE)\n"
     "        the performance records as a table, an SVG timeline and a trace-event\n"
     "        file, the time stopped in the agent drawn apart and taken out of the\n"
     "        phases and PEIMs: --image boots IMAGE and resumes at every stop, --log\n"
     "        reads what peihost log wrote, a LINE is read at the stop it is held at\n"
     "        (--resume follows it instead)",
     peihost::CommandPerfDetails, peihost::CommandPerf},
};

void Usage(FILE *To) {
  std::fprintf(To, "usage: peihost <command> [arguments]\n\ncommands:\n");
  for (const Subcommand &Command : Subcommands) std::fprintf(To, "    %s\n", Command.Usage);
  std::fprintf(To,
               "\n<command> -h or --help tells more of one command. Exit status: 0 done, 1 a "
               "failure found,\n2 a usage error.\n");
}

bool IsHelp(const char *Word) { return !std::strcmp(Word, "-h") || !std::strcmp(Word, "--help"); }

int RunCommand(const Subcommand &Command, int Argc, char **Argv) {
  for (int At = 2; At < Argc; At++) {
    if (!IsHelp(Argv[At])) continue;
    std::printf("usage: peihost %s\n%s", Command.Usage, Command.Details().c_str());
    return 0;
  }
  try {
    return Command.Run(peihost::CommandWords(Argv + 2, Argv + Argc));
  } catch (const peihost::UsageError &Error) {
    std::fprintf(stderr, "peihost %s: %s; peihost %s --help shows the usage\n", Command.Name,
                 Error.what(), Command.Name);
    return EXIT_USAGE;
  } catch (const std::exception &Error) {
    std::fprintf(stderr, "peihost %s: %s\n", Command.Name, Error.what());
    return EXIT_FAILURE_FOUND;
  }
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc < 2) {
    std::fprintf(stderr, "peihost: a command is needed; peihost --help lists them\n");
    return EXIT_USAGE;
  }
  if (IsHelp(Argv[1]) || !std::strcmp(Argv[1], "help")) {
    Usage(stdout);
    return 0;
  }
  for (const Subcommand &Command : Subcommands)
    if (!std::strcmp(Argv[1], Command.Name)) return RunCommand(Command, Argc, Argv);
  std::fprintf(stderr, "peihost: %s '%s'; peihost --help lists the commands\n",
               Argv[1][0] == '-' ? "unknown option" : "unknown command", Argv[1]);
  return EXIT_USAGE;
}
