#include "tools/peihost/session/ConsoleCommandList.h"

#include <algorithm>
#include <cstring>

namespace peihost {

const ConsoleCommandHelp CONSOLE_COMMAND_HELP[CONSOLE_COMMAND_HELP_COUNT] = {
    {"byte", "byte(a) [n], byte(a) = v [n]",
     "n bytes of memory at a (1 without n); = v writes v to each"},
    {"word", "word(a) [n], word(a) = v [n]", "the same in 16-bit words"},
    {"dword", "dword(a) [n], dword(a) = v [n]", "the same in 32-bit words"},
    {"qword", "qword(a) [n], qword(a) = v [n]", "the same in 64-bit words"},
    {"port", "port(p) [n], port(p) = v [n]", "n 8-bit I/O ports from p; = v writes v to each"},
    {"wport", "wport(p) [n], wport(p) = v [n]", "the same in 16 bits"},
    {"dport", "dport(p) [n], dport(p) = v [n]", "the same in 32 bits"},
    {"msr", "msr(i) [n], msr(i) = v [n]", "n model-specific registers from i; = v writes v"},
    {"pci", "pci(b, d, f), pci(b, d, f, r) [= v]",
     "a PCI function's 256 configuration bytes, or the one at r"},
    {"dpci", "dpci(b, d, f), dpci(b, d, f, r) [= v]", "the same in dwords (r a multiple of 4)"},
    {"rtc", "rtc, rtc(i) [n], rtc(i) = v [n]",
     "the 256 CMOS bytes, or n from i; a write keeps the checksum"},
    {"hexdump", "hexdump(a) [n]", "n bytes of memory at a with their characters"},
    {"imageat", "imageat(a)", "the module a lies in: its name, image base + offset"},
    {"go", "go", "resume"},
    {"istep", "istep", "execute one instruction, then stop again"},
    {"unroll", "unroll", "resume and hold the processor in the agent's exit"},
    {"dxebreak", "dxebreak", "resume and stop at the next port-80 access (after p80s dis)"},
    {"br", "br, br[n], br[n] = a exe|wr|io|rd|acc en|dis",
     "list the four hardware breakpoints, or set slot n"},
    {"enable", "enable[n]", "enable breakpoint slot n"},
    {"disable", "disable[n]", "disable breakpoint slot n"},
    {"remove", "remove[n]", "clear breakpoint slot n"},
    {"p80b", "p80b(v) en|dis", "stop when v is written to port 0x80"},
    {"p80s", "p80s en|dis", "show each value written to port 0x80; dis stops the whole watch"},
    {"p80t", "p80t('line') en|dis", "show each port-80 value and run the console line at it"},
    {"bt", "bt [n]", "back-trace of the stopped code, up to n frames (20)"},
    {"state", "state", "the stop's exception line and the register dump"},
    {"pageinfo", "pageinfo(a) [p|np|r|w]",
     "walk a's page tables; p marks its page present, np, r, w not"},
    {"dff", "dff, dff(v)", "show DebugFeatureFlags, or set it to v"},
    {"memchannel", "memchannel, memchannel(n) en|dis",
     "show ChannelDisableMask, or enable or disable channel n"},
    {"nmi", "nmi enable|disable", "set or clear bit 0 of DebugFeatureFlags"},
    {"nvram", "nvram clear", "ask the platform to clear NVRAM (NvramFlags bit 0)"},
    {"peimemtest", "peimemtest [en|dis], peimemtest(start, end[, test])",
     "show or switch the memory test; run test 0-6, or all, on [start, end)"},
    {"reset", "reset [w|c|r]", "reset the machine: warm, cold, or warm with r left in CMOS 0xAC"},
    {"shutdown", "shutdown", "power the machine off"},
    {"rominfo", "rominfo", "the ROM version banner"},
    {"serialnumber", "serialnumber", "the serial-number line"},
    {"smckey", "smckey(KKKK) [= v]", "read an SMC key, or write v to a one-byte one"},
    {"smckeyinfo", "smckeyinfo(KKKK)", "an SMC key's size, data type and attributes"},
    {"timestamp", "timestamp", "the real-time clock's date and time"},
    {"bootlog", "bootlog", "replay the last 4096 characters the console printed"},
};

std::string ConsoleCommandHelpText() {
  // A longer form takes a line of its own rather than pushing every description right.
  constexpr size_t FORMS_WIDTH = 30;
  std::string Text;
  for (const ConsoleCommandHelp &Command : CONSOLE_COMMAND_HELP) {
    std::string Forms = std::string("  ") + Command.Forms + "  ";
    if (Forms.size() > FORMS_WIDTH + 4) Forms = Forms + "\r\n" + std::string(FORMS_WIDTH + 4, ' ');
    Forms.resize(std::max(Forms.size(), FORMS_WIDTH + 4), ' ');
    Text += Forms + Command.Does + "\r\n";
  }
  return Text;
}

namespace {

// Markdown's table cells take a '|' escaped.
std::string Cell(std::string Text) {
  for (size_t At = 0; (At = Text.find('|', At)) != std::string::npos; At += 2)
    Text.insert(At, "\\");
  return Text;
}

}  // namespace

std::string ConsoleCommandReadmeTable() {
  std::string Table = "| Command | What it does |\n|---|---|\n";
  for (const ConsoleCommandHelp &Command : CONSOLE_COMMAND_HELP) {
    std::string Forms;
    // Each form in backquotes, the forms apart by commas.
    for (const char *At = Command.Forms; *At;) {
      const char *End = std::strstr(At, ", ");
      // A comma inside a form's parentheses belongs to the form.
      while (End && std::count(At, End, '(') > std::count(At, End, ')'))
        End = std::strstr(End + 2, ", ");
      const size_t Length = End ? (size_t)(End - At) : std::strlen(At);
      Forms += (Forms.empty() ? "`" : ", `") + Cell(std::string(At, Length)) + "`";
      At += Length + (End ? 2 : 0);
    }
    Table += "| " + Forms + " | " + Cell(Command.Does) + " |\n";
  }
  return Table;
}

}  // namespace peihost
