// The commands of peihost debug that are about symbols: bt and symbol.
#include "tools/base/HexText.h"
#include "tools/base/Json.h"
#include "tools/debug/DebugSymbols.h"
#include "tools/symbols/ConsoleSymbols.h"

namespace peihost {

namespace {

constexpr uint32_t BACKTRACE_FRAMES = 20;
// The instructions of a frame's set-up and of a return.
constexpr uint8_t PUSH_EBP = 0x55;
constexpr uint8_t MOV_ESP_EBP[2] = {0x89, 0xE5};
constexpr uint8_t RET = 0xC3;

// The u32 at Address, or nullopt where the agent reads nothing.
std::optional<uint32_t> Word(DebugSession &S, uint32_t Address) {
  const Bytes Read = S.Agent.ReadMemory(Address, 4);
  if (Read.size() != 4) return std::nullopt;
  return BytesGet32(Read.data());
}

}  // namespace

void DebugBacktrace(DebugSession &S, const std::vector<std::string> &Words) {
  uint32_t Most = BACKTRACE_FRAMES;
  if (Words.size() > 1) {
    const std::string &Given = Words[1];
    if (Given.empty() || Given.size() > 4 || Given.find_first_not_of("0123456789") != Given.npos ||
        std::stoul(Given) == 0)
      throw UsageError("bt takes a number of frames, not '" + Given + "'");
    Most = (uint32_t)std::stoul(Given);
  }
  const RemoteIa32Registers Registers = S.Agent.ReadRegisters();
  // The segments are flat: an offset is the address. The first address is where
  // the machine stopped, each after it a return address, with the frame (saved
  // EBP) of the function it returns into.
  struct Frame {
    uint32_t Address;
    std::string Where;
  };
  const uint32_t Eip = Registers[REMOTE_EIP];
  std::vector<Frame> Frames = {{Eip, "EBP " + HexText(Registers[REMOTE_EBP], 8)}};
  // Stopped before its function has saved EBP (at its first byte, or after that
  // push) or at the return of one that never does, the caller is in no frame yet:
  // its return address lies on the stack at ESP.
  const Bytes Code = S.Agent.ReadMemory(Eip - 1, 3);
  std::optional<uint32_t> Pending;
  if (Code.size() == 3 && (Code[1] == PUSH_EBP || Code[1] == RET))
    Pending = Word(S, Registers[REMOTE_ESP]);
  else if (Code.size() == 3 && Code[0] == PUSH_EBP && Code[1] == MOV_ESP_EBP[0] &&
           Code[2] == MOV_ESP_EBP[1])
    Pending = Word(S, Registers[REMOTE_ESP] + 4);
  if (Pending && *Pending) Frames.push_back({*Pending, "on the stack"});
  std::string Broken;
  for (uint32_t At = Registers[REMOTE_EBP]; At != 0 && Frames.size() <= Most;) {
    const std::optional<uint32_t> Return = Word(S, At + 4), Caller = Word(S, At);
    // Like the console's back-trace, the outermost frame is the one whose saved
    // EBP is 0.
    if (!Return || !Caller || *Return == 0 || *Caller == 0) break;
    // A caller's frame lies above its callee's: a chain that turns back is broken.
    if (*Caller <= At) {
      Broken = "(the frame chain turns back at " + HexText(At, 8) + ": it ends here)";
      break;
    }
    Frames.push_back({*Return, "frame " + HexText(*Caller, 8)});
    At = *Caller;
  }
  std::string Json;
  for (size_t Count = 0; Count < Frames.size() && Count < Most; Count++) {
    const Frame &Each = Frames[Count];
    const std::optional<SymbolPlace> Place = DebugSymbolPlace(S, Each.Address, Count > 0);
    char Head[40];
    std::snprintf(Head, sizeof Head, "#%-2u 0x%08X  ", (unsigned)Count, Each.Address);
    DebugPrint(S, Head + (Place ? SymbolPlaceText(*Place) : HexText(Each.Address, 8)) + "  [" +
                      Each.Where + "]");
    Json += (Json.empty() ? "[" : ",") + std::string("{\"address\":") +
            std::to_string(Each.Address) + ",\"where\":" + JsonQuote(Each.Where) +
            ",\"symbol\":" + (Place ? SymbolPlaceJson(*Place) : "null") + "}";
  }
  if (Frames.size() > Most) DebugPrint(S, "[...]");
  if (!Broken.empty()) DebugPrint(S, Broken);
  DebugField(S, "frames", Json + "]");
  DebugField(S, "more", Frames.size() > Most ? "true" : "false");
  DebugField(S, "broken", Broken.empty() ? "null" : JsonQuote(Broken));
}

void DebugSymbol(DebugSession &S, const std::vector<std::string> &Words) {
  const std::string &What = Words[1];
  const uint32_t Address = DebugAddress(S, What, "address");
  DebugField(S, "address", std::to_string(Address));
  const std::optional<SymbolPlace> Place = DebugSymbolPlace(S, Address);
  DebugField(S, "symbol", Place ? SymbolPlaceJson(*Place) : "null");
  const std::string Named = Place ? SymbolPlaceText(*Place) : HexText(Address, 8);
  if (std::isdigit((unsigned char)What[0])) {
    DebugPrint(S, HexText(Address, 8) + " " + Named);
    return;
  }
  DebugPrint(S, What + " is " + HexText(Address, 8) + ", " + Named);
}

std::string DebugConsoleText(DebugSession &S, const std::string &Text,
                             std::vector<std::pair<size_t, SymbolPlace>> *Places) {
  MachineSymbols *Symbols = DebugSymbols(S);
  if (!Symbols) return Text;
  ConsoleSymbols Console(*Symbols);
  std::string Out;
  size_t From = 0;
  for (size_t Number = 0; From < Text.size(); Number++) {
    const size_t End = Text.find('\n', From);
    const std::string Line = Text.substr(From, End == std::string::npos ? End : End - From);
    Out += Line;
    if (End != std::string::npos)
      if (std::optional<ConsoleSymbol> Shown = Console.Line(Line)) {
        const std::string Note = Console.Note(*Shown);
        if (!Note.empty()) Out += CONSOLE_NOTE_MARK + Note;
        if (Places && Shown->Place) Places->emplace_back(Number, *Shown->Place);
      }
    if (End == std::string::npos) break;
    Out += "\n";
    From = End + 1;
  }
  return Out;
}

}  // namespace peihost
