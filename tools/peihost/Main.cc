// peihost: the platform developer's host tool. One subcommand per concern.
#include <cstdio>
#include <cstring>

#include "tools/base/ToolError.h"
#include "tools/line/Transport.h"
#include "tools/peihost/Commands.h"
#include "tools/peihost/session/Options.h"

namespace {

struct Subcommand {
  const char *Name;
  const char *Usage;
  int (*Run)(const peihost::CommandWords &Words);
};

const Subcommand Subcommands[] = {
    {"fv",
     "fv build --layout FILE --modules DIR --unlock-value V --out IMAGE\n"
     "        build the flash image from a layout file and the module ELF files\n"
     "    fv info [--layout FILE] [--base ADDRESS] IMAGE\n"
     "        list the volumes, files, sections, dependency expressions and images,\n"
     "        marking what the core refuses, steps over, never reaches or never runs;\n"
     "        names from the layout, addresses from BASE (default: ending at 4 GiB)",
     peihost::CommandFv},
    {"run",
     "run [--image IMAGE] [--no-build] [--break | --handshake KEYS] [--capture FILE]\n"
     "        [--baud N]\n"
     "        build the image if needed and boot it in QEMU with this terminal on\n"
     "        its serial line, as term does (Ctrl-] q quits, Ctrl-] m QEMU's monitor);\n"
     "        0 when the boot reaches the hand-off or the machine resets, 1 when the\n"
     "        firmware reports a failure",
     peihost::CommandRun},
    {"term",
     "term [--break | --handshake KEYS] [--capture FILE] [--baud N] LINE\n"
     "        a terminal on the firmware's serial line: answers the agent's identify\n"
     "        query, keeps remote-protocol frames off the screen, keys go raw but\n"
     "        Backspace, which goes as the console's BS (Ctrl-] Backspace sends\n"
     "        DEL; Ctrl-] q quits, Ctrl-] ? lists the keys); --break sends p in the\n"
     "        start-up handshake so that the agent stops before the core runs;\n"
     "        --handshake sends KEYS there instead (p as --break; d sets the\n"
     "        port-80 watch's DXE break bit; o or r is left in CMOS 0x3D);\n"
     "        --capture appends the console text to FILE",
     peihost::CommandTerm},
    {"log",
     "log [--out FILE] [--commands 'LINE;...'] [--resume] [--idle SECONDS]\n"
     "        [--baud N] (LINE | --image IMAGE)\n"
     "        the boot-log reader: identifies as a marker reader, writes one JSON\n"
     "        line per marker and text line (to FILE or standard output) and a\n"
     "        summary at the end; --commands types the console lines given, one at\n"
     "        each of the first prompts; --resume types go at every prompt after\n"
     "        them; --image boots IMAGE in QEMU and reads its line",
     peihost::CommandLog},
    {"debug",
     "debug [--stop-timeout SECONDS] [--baud N] (LINE | --image IMAGE)\n"
     "        [COMMAND [; COMMAND]...]\n"
     "        the agent's remote protocol: runs the commands given (';' between them)\n"
     "        or reads them at a prompt ('help' lists them); console text goes to\n"
     "        standard error",
     peihost::CommandDebug},
    {"gdb",
     "gdb --listen PORT [--modules DIR] [--baud N] (LINE [--flash FILE] | --image IMAGE)\n"
     "        a GDB server on TCP PORT for stock GDB (target remote :PORT) that\n"
     "        drives the stopped machine through the agent; the modules' symbols\n"
     "        come from their ELF files in DIR (default: the build's modules);\n"
     "        --flash names the image the machine's flash holds, whose bytes are\n"
     "        then read from FILE once the flash shows the same headers",
     peihost::CommandGdb},
};

void Usage(FILE *To) {
  std::fprintf(To, "usage: peihost <command> [arguments]\n\ncommands:\n");
  for (const Subcommand &Command : Subcommands) std::fprintf(To, "    %s\n", Command.Usage);
  std::fprintf(To, "\n%s\n", peihost::OPTION_BAUD_HELP);
}

}  // namespace

int main(int Argc, char **Argv) {
  if (Argc < 2 || !std::strcmp(Argv[1], "--help") || !std::strcmp(Argv[1], "help")) {
    Usage(Argc < 2 ? stderr : stdout);
    return Argc < 2 ? 2 : 0;
  }
  for (const Subcommand &Command : Subcommands) {
    if (std::strcmp(Argv[1], Command.Name)) continue;
    try {
      return Command.Run(peihost::CommandWords(Argv + 2, Argv + Argc));
    } catch (const peihost::ToolError &Error) {
      std::fprintf(stderr, "peihost %s: %s\n", Command.Name, Error.what());
      return 1;
    } catch (const std::exception &Error) {
      std::fprintf(stderr, "peihost %s: %s\n", Command.Name, Error.what());
      return 1;
    }
  }
  std::fprintf(stderr, "peihost: unknown command '%s'\n\n", Argv[1]);
  Usage(stderr);
  return 2;
}
