// peihost: the platform developer's host tool. One subcommand per concern; the
// table is where later ones (term, debug, gdb, log) join.
#include <cstdio>
#include <cstring>

#include "tools/lib/ToolError.h"
#include "tools/peihost/Commands.h"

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
     "        list the volumes, files, sections, dependency expressions and images;\n"
     "        names from the layout, addresses from BASE (default: ending at 4 GiB)",
     peihost::CommandFv},
    {"run",
     "run [--image IMAGE] [--no-build]\n"
     "        build the image if needed and boot it in QEMU with the serial line on\n"
     "        this terminal (Ctrl-a x quits); 0 when the boot reaches the hand-off\n"
     "        or the machine resets, 1 when the firmware reports a failure",
     peihost::CommandRun},
};

void Usage(FILE *To) {
  std::fprintf(To, "usage: peihost <command> [arguments]\n\ncommands:\n");
  for (const Subcommand &Command : Subcommands) std::fprintf(To, "    %s\n", Command.Usage);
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
