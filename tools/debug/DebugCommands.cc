// The commands of peihost debug, each a request (or a few) of the remote protocol.
#include <cctype>
#include <cstring>
#include <thread>

#include "RemoteTextKeywords.h"
#include "tools/base/HexText.h"
#include "tools/base/Json.h"
#include "tools/debug/DebugSession.h"
#include "tools/debug/DebugSymbols.h"
#include "tools/remote/RemoteAgentState.h"
#include "tools/remote/RemoteStop.h"

namespace peihost {

// Carries out the debugger's commands by sending requests to the agent on the target machine.
// DebugCommandRun looks a line up in COMMANDS, which also holds the allowed word counts and the
// help, and calls the function found there. Output goes through DebugPrint and DebugField: in JSON
// mode both collect in S.Answer, written as one object when the command ends, otherwise lines go
// straight to S.Out. S.Attached and S.Running are shared by the commands: they decide whether a
// resume waits for a stop, and what DebugSessionEnd can still ask of the agent.
void DebugPrint(DebugSession &S, const std::string &Text) {
  if (!S.Json) {
    std::fputs((Text + "\n").c_str(), S.Out);
    return;
  }
  // The last piece is added after the loop, so "a\nb" gives two lines and an empty text gives one
  // empty line.
  size_t From = 0;
  for (size_t End; (End = Text.find('\n', From)) != std::string::npos; From = End + 1)
    S.Answer.Lines.push_back(Text.substr(From, End - From));
  S.Answer.Lines.push_back(Text.substr(From));
}

// The value goes into the answer as it stands, so the caller passes finished JSON: a quoted
// string, a number, an array or an object. Outside JSON mode nothing prints the fields, and the
// next command drops them.
void DebugField(DebugSession &S, const std::string &Name, const std::string &JsonValue) {
  S.Answer.Fields.emplace_back(Name, JsonValue);
}

namespace {

using Words = std::vector<std::string>;

// TF, bit 8 of EFLAGS: with it set, the processor raises a debug exception after the next
// instruction.
constexpr uint32_t EFLAGS_TRAP = 0x100;
constexpr uint32_t FEATURE_RESUME_ON_DETACH = 0x400;
// Waiting in short slices lets WaitForStop look for an interrupt several times a second instead of
// once per stop timeout.
constexpr Milliseconds STOP_WAIT_SLICE{200};
// Characters the next start-up takes as the host's command, and 'h' for a reset
// that leaves none.
constexpr const char *RESET_COMMANDS = "dopr";

uint64_t Number(const std::string &Word, const char *What, uint64_t Limit = 0xFFFFFFFF) {
  size_t Used = 0;
  uint64_t Value = 0;
  try {
    // Base 0 takes the base from the prefix: "0x10" is 16, "010" is 8 and "10" is 10. An empty
    // word or a number beyond 64 bits throws and ends up as Used = 0.
    Value = std::stoull(Word, &Used, 0);
  } catch (const std::exception &) {
    Used = 0;
  }
  // Used falls short of the size when something follows the digits, as in "12z". The minus sign
  // needs its own test because stoull accepts it and wraps "-1" round to the largest value.
  if (Used == 0 || Used != Word.size() || Word[0] == '-')
    throw UsageError(std::string(What) + " '" + Word + "' is not a number");
  if (Value > Limit) throw UsageError(std::string(What) + " '" + Word + "' is too large");
  return Value;
}

std::string JsonNumber(uint64_t Value) { return std::to_string(Value); }

std::string JsonBytes(const Bytes &Data) {
  std::string Array = "[";
  // The array is longer than its bracket once a byte is in it, so each byte but the first gets a
  // comma, and no data gives "[]".
  for (uint8_t Byte : Data) Array += (Array.size() > 1 ? "," : "") + std::to_string(Byte);
  return Array + "]";
}

// Prints 16 bytes a row, with a dot for each byte outside printable ASCII. Eighteen bytes from
// 0x1000 make a full row at 0x1000 and a row of two at 0x1010, padded so that its text column
// still lines up.
void Dump(DebugSession &S, uint32_t Address, const Bytes &Data) {
  for (size_t Line = 0; Line < Data.size(); Line += 16) {
    std::string Hex, Ascii;
    for (size_t At = Line; At < Line + 16; At++) {
      if (At < Data.size()) {
        char Byte[4];
        std::snprintf(Byte, sizeof Byte, "%02x ", Data[At]);
        Hex += Byte;
        Ascii += (Data[At] >= 0x20 && Data[At] < 0x7F) ? (char)Data[At] : '.';
      } else {
        Hex += "   ";
      }
    }
    // The sum is cut to 32 bits, so rows past the top of the address space go on from 0.
    DebugPrint(S, HexText((uint32_t)(Address + Line), 8) + ": " + Hex + " " + Ascii);
  }
}

// An SMC key's four characters, the first in the most significant byte, as the
// text request carries it (least significant byte first).
Bytes SmcKey(const std::string &Key) {
  if (Key.size() != 4) throw UsageError("an SMC key has four characters, not '" + Key + "'");
  // The key "ABCD" becomes the bytes 44 43 42 41 in hexadecimal.
  return Bytes{(uint8_t)Key[3], (uint8_t)Key[2], (uint8_t)Key[1], (uint8_t)Key[0]};
}

// Notes go to stderr and not through DebugPrint, so they stay out of a JSON answer.
void Note(const std::string &Text) {
  std::fputs(("peihost debug: " + Text + "\n").c_str(), stderr);
}

// False when the stop is a boot event's whose condition did not hold: the
// machine is resumed at once and the person never sees it.
bool Stopped(DebugSession &S, const RemoteStop &Stop) {
  const RemoteStopReport Report = RemoteStopExamine(S.Agent, Stop);
  const PeiStopVerdict Verdict = S.Pei ? S.Pei->Stopped(Report) : PeiStopVerdict{};
  if (Verdict.Resume) {
    // S.Running is not touched here: WaitForStop sets it back to true when it gets false from this
    // function.
    S.Agent.Continue();
    return false;
  }
  // The place the words name (the stopped code's), for the JSON answer.
  std::string Symbol = "null";
  // The lambda runs while RemoteStopText builds its sentence, so Symbol has its value only after
  // this call. If several addresses are put into words, the last one with a known place is kept.
  const std::string Text = RemoteStopText(Report, [&S, &Symbol](uint32_t Address, bool After) {
    const std::optional<SymbolPlace> Place = DebugSymbolPlace(S, Address, After);
    if (Place) Symbol = SymbolPlaceJson(*Place);
    return Place ? SymbolPlaceText(*Place) : HexText(Address, 8);
  });
  DebugPrint(S, "stopped: " + Text);
  if (!Verdict.Text.empty()) DebugPrint(S, Verdict.Text);
  DebugField(S, "stopped",
             "{\"text\":" + JsonQuote(Text) +
                 ",\"eip\":" + JsonNumber(Report.Registers[REMOTE_EIP]) +
                 ",\"slot\":" + (Report.Slot ? std::to_string(*Report.Slot) : "null") +
                 ",\"symbol\":" + Symbol + "}");
  return true;
}

// Returns at the first stop that is to be shown. The deadline is fixed before the loop, so stops
// that Stopped resumes by itself use up the same time. An interrupt or a timeout throws with
// S.Running still true, which tells DebugSessionEnd that the agent cannot be asked to detach.
void WaitForStop(DebugSession &S) {
  if (!S.Attached) {
    DebugPrint(S, "running (not attached: no stop will be reported here)");
    return;
  }
  const auto Deadline = std::chrono::steady_clock::now() + S.StopTimeout;
  for (;;) {
    if (S.Interrupted()) throw DebugInterrupted("interrupted while the machine runs");
    const auto Left =
        std::chrono::duration_cast<Milliseconds>(Deadline - std::chrono::steady_clock::now());
    if (Left.count() <= 0) throw ToolError("the machine did not stop within the stop timeout");
    // Taking the smaller of the two keeps the last slice from running past the deadline.
    std::optional<RemoteStop> Stop = S.Agent.WaitStop(std::min(Left, STOP_WAIT_SLICE));
    if (!Stop) continue;
    // Cleared before the stop is examined, so that an error while reading it leaves the session
    // marked as stopped.
    S.Running = false;
    if (Stopped(S, *Stop)) return;
    S.Running = true;
  }
}

// An agent still attached to a host that has gone (a session that ended without
// detaching) announces its stops to no one: this session takes the attachment
// over, so that the stop after the resume is reported here.
void TakeOverAttachment(DebugSession &S) {
  if (S.Attached || !RemoteAgentStateRead(S.Agent).HostAttached) return;
  S.Agent.Connect();
  S.Attached = true;
  Note("the agent was still attached to a host that has gone: attached to this session");
}

void Resume(DebugSession &S) {
  // Done before Continue, because the agent answers requests only while the machine is stopped.
  TakeOverAttachment(S);
  S.Agent.Continue();
  // Set ahead of the wait, so that the session knows the machine runs if the wait throws.
  S.Running = true;
  WaitForStop(S);
}

void Attach(DebugSession &S, const Words &) {
  S.Agent.Connect();
  S.Attached = true;
  DebugPrint(S, "attached");
}

void Detach(DebugSession &S, const Words &) {
  S.Agent.Detach();
  S.Attached = false;
  DebugPrint(S, "detached");
}

void Info(DebugSession &S, const Words &) {
  RemoteTargetInfo Target = S.Agent.GetTargetInfo();
  std::array<uint32_t, 4> Version = S.Agent.GetVersion();
  DebugPrint(S, "name " + S.Agent.GetName());
  DebugPrint(S, std::string("target ") + (Target.X64() ? "X64" : "IA32") + " context (" +
                    HexText(Target.Words[0]) + " " + HexText(Target.Words[1], 8) + " " +
                    HexText(Target.Words[2]) + ")");
  DebugPrint(S, "version " + std::to_string(Version[0]) + " " + std::to_string(Version[1]) + " " +
                    std::to_string(Version[2]) + " " + std::to_string(Version[3]));
}

void Registers(DebugSession &S, const Words &) {
  RemoteIa32Registers R = S.Agent.ReadRegisters();
  std::string Line, Json;
  for (size_t At = 0; At < R.size(); At++) {
    Json += (Json.empty() ? "{" : ",") + JsonQuote(REMOTE_IA32_REGISTER_NAMES[At]) + ":" +
            JsonNumber(R[At]);
    char Text[32];
    std::snprintf(Text, sizeof Text, "%-6s 0x%08x", REMOTE_IA32_REGISTER_NAMES[At], R[At]);
    Line += Text;
    // A row is printed after its fourth register, which relies on a register count divisible by
    // four.
    if (At % 4 == 3) {
      DebugPrint(S, Line);
      Line.clear();
    } else {
      Line += "  ";
    }
  }
  DebugField(S, "registers", Json + "}");
}

// The agent takes the whole register set, so it is read, changed in one place and written back.
// W[0] is the command's own name and Find has counted the words, so the functions here index W[1]
// and W[2] without a size test. A bad name or value throws before anything is written.
void SetRegister(DebugSession &S, const Words &W) {
  size_t Index = 0;
  while (Index < REMOTE_IA32_REGISTER_COUNT && W[1] != REMOTE_IA32_REGISTER_NAMES[Index]) Index++;
  if (Index == REMOTE_IA32_REGISTER_COUNT) throw UsageError("no register named '" + W[1] + "'");
  RemoteIa32Registers R = S.Agent.ReadRegisters();
  R[Index] = (uint32_t)Number(W[2], "value");
  S.Agent.WriteRegisters(R);
  DebugPrint(S, W[1] + " = " + HexText(R[Index], 8));
}

void ReadMemory(DebugSession &S, const Words &W) {
  const uint32_t Address = DebugAddress(S, W[1], "address");
  // One read is limited to 1 << 24 bytes, 16 MiB.
  const Bytes Data = S.Agent.ReadMemory(Address, (uint32_t)Number(W[2], "length", 1u << 24));
  Dump(S, Address, Data);
  DebugField(S, "address", JsonNumber(Address));
  DebugField(S, "bytes", JsonBytes(Data));
}

void WriteMemory(DebugSession &S, const Words &W) {
  const uint32_t Address = DebugAddress(S, W[1], "address");
  // All words are parsed before the one write, so a bad digit in the last word leaves the memory
  // as it was.
  Bytes Data;
  for (size_t At = 2; At < W.size(); At++) {
    const std::string &Hex = W[At];
    if (Hex.size() % 2) throw UsageError("'" + Hex + "' is not a whole number of bytes in hex");
    for (size_t Digit = 0; Digit < Hex.size(); Digit += 2)
      Data.push_back((uint8_t)Number("0x" + Hex.substr(Digit, 2), "byte"));
  }
  S.Agent.WriteMemory(Address, Data);
  DebugPrint(S, "wrote " + std::to_string(Data.size()) + " bytes at " + HexText(Address, 8));
}

// The last letter of the command's name gives the width in bytes: b is 1, w is 2, and the
// remaining names of the table end in l for 4.
uint16_t PortSize(const std::string &Name) {
  return Name.back() == 'b' ? 1 : Name.back() == 'w' ? 2 : 4;
}

void PortIn(DebugSession &S, const Words &W) {
  const uint16_t Size = PortSize(W[0]);
  const uint32_t Value = S.Agent.ReadPort((uint16_t)Number(W[1], "port", 0xFFFF), Size);
  // Two hexadecimal digits a byte, so a 16-bit read is asked for with four.
  DebugPrint(S, HexText(Value, 2 * Size));
  DebugField(S, "value", JsonNumber(Value));
}

void PortOut(DebugSession &S, const Words &W) {
  const uint16_t Size = PortSize(W[0]);
  // The largest value follows from the width: 1 byte gives (1 << 8) - 1 = 0xFF and 2 bytes 0xFFFF.
  // Four bytes are a case apart, since shifting a 32-bit 1 by 32 is undefined.
  S.Agent.WritePort(
      (uint16_t)Number(W[1], "port", 0xFFFF), Size,
      (uint32_t)Number(W[2], "value", Size == 4 ? 0xFFFFFFFF : (1u << (8 * Size)) - 1));
}

void ReadMsr(DebugSession &S, const Words &W) {
  const uint64_t Value = S.Agent.ReadMsr((uint32_t)Number(W[1], "MSR"));
  DebugPrint(S, HexText(Value, 16));
  // A 64-bit value does not survive a reader's doubles: its decimal digits as text.
  DebugField(S, "value", JsonQuote(std::to_string(Value)));
}

void WriteMsr(DebugSession &S, const Words &W) {
  // The value needs a limit of its own, as Number otherwise stops at 32 bits; the index keeps that
  // default.
  S.Agent.WriteMsr((uint32_t)Number(W[1], "MSR"), Number(W[2], "value", ~0ull));
}

// A breakpoint is set to be seen: the agent must announce its stop to this host.
void AttachForStops(DebugSession &S) {
  TakeOverAttachment(S);
  // The takeover may just have attached the session; a second Connect and a second note would then
  // be too much.
  if (S.Attached) return;
  S.Agent.Connect();
  S.Attached = true;
  Note("attached, so that the agent reports the breakpoint's stop to this session");
}

void Break(DebugSession &S, const Words &W) {
  // The address is resolved first, so a name that cannot be found fails before the session
  // attaches or a slot is used.
  const uint32_t Address = DebugAddress(S, W[1], "address");
  AttachForStops(S);
  S.Agent.SetBreakpoint(Address);
  const std::optional<SymbolPlace> Place = DebugSymbolPlace(S, Address);
  DebugPrint(
      S, "breakpoint at " + HexText(Address, 8) + (Place ? ", " + SymbolPlaceText(*Place) : ""));
  DebugField(S, "address", JsonNumber(Address));
  DebugField(S, "symbol", Place ? SymbolPlaceJson(*Place) : "null");
}

void Delete(DebugSession &S, const Words &W) {
  S.Agent.RemoveBreakpoint(DebugAddress(S, W[1], "address"));
}

// watch ADDRESS LENGTH [write|access]: the slot's address and DR7 R/W and LEN codes.
struct WatchedRange {
  uint32_t Address, Type, LengthCode;
};

WatchedRange WatchArguments(DebugSession &S, const Words &W) {
  const uint32_t Address = DebugAddress(S, W[1], "address");
  const uint32_t Length = (uint32_t)Number(W[2], "length");
  std::optional<uint32_t> Code = RemoteLengthCode(Length);
  // This test has to stay ahead of the modulo, which divides by Length. With a length of 4,
  // address 0x1002 leaves a remainder of 2 and is refused, while 0x1004 passes.
  if (!Code) throw UsageError("a watched length is 1, 2, 4 or 8 bytes");
  // The processor ignores the low address bits of a longer range.
  if (Address % Length)
    throw UsageError("a watched range of " + std::to_string(Length) +
                     " bytes starts at a multiple of " + std::to_string(Length));
  // These are DR7's R/W codes: 1 stops on data writes, 3 on reads and writes.
  uint32_t Type = 1;
  if (W.size() > 3) {
    if (W[3] == "access")
      Type = 3;
    else if (W[3] != "write")
      throw UsageError("a watchpoint watches 'write' or 'access', not '" + W[3] + "'");
  }
  return {Address, Type, *Code};
}

void Watch(DebugSession &S, const Words &W) {
  const WatchedRange Range = WatchArguments(S, W);
  S.Agent.SetWatchpoint(Range.Address, Range.Type, Range.LengthCode);
  DebugPrint(S, "watchpoint at " + HexText(Range.Address, 8));
}

void Unwatch(DebugSession &S, const Words &W) {
  // The range is worked out again from the words, so unwatch has to be given the same address,
  // length and kind as the watch it removes.
  const WatchedRange Range = WatchArguments(S, W);
  S.Agent.RemoveWatchpoint(Range.Address, Range.Type, Range.LengthCode);
}

void List(DebugSession &S, const Words &) {
  RemoteDebugRegisters Debug = S.Agent.ReadDebugRegisters();
  std::string Json;
  // An x86 processor has four breakpoint addresses, DR0 to DR3. A disabled slot is listed too,
  // with its state.
  for (int N = 0; N < 4; N++) {
    RemoteSlot Slot = RemoteSlotDecode(Debug, N);
    Json += (Json.empty() ? "[" : ",") + std::string("{\"slot\":") + std::to_string(N) +
            ",\"address\":" + JsonNumber(Slot.Address) +
            ",\"type\":" + JsonQuote(RemoteSlotTypeName(Slot.Type)) +
            ",\"length\":" + std::to_string(Slot.Length()) +
            ",\"enabled\":" + (Slot.Enabled ? "true" : "false") + "}";
    DebugPrint(S, "[" + std::to_string(N) + "] " + HexText(Slot.Address, 8) + " " +
                      RemoteSlotTypeName(Slot.Type) + " " + std::to_string(Slot.Length()) + " " +
                      (Slot.Enabled ? "enabled" : "disabled"));
  }
  DebugField(S, "slots", Json + "]");
}

void Continue(DebugSession &S, const Words &) { Resume(S); }

void Step(DebugSession &S, const Words &) {
  RemoteIa32Registers R = S.Agent.ReadRegisters();
  // The flag goes into the saved EFLAGS, so it takes effect when the machine resumes with them.
  // The stop after one instruction then arrives through Resume like any other, if the session is
  // attached.
  R[REMOTE_EFLAGS] |= EFLAGS_TRAP;
  S.Agent.WriteRegisters(R);
  Resume(S);
}

// The machine starts again (or, under QEMU's -no-reboot, its line closes): what
// it sends next is console text.
void Restarted(DebugSession &S) {
  // The attachment is taken not to outlast the restart, so a later break or attach connects anew.
  S.Attached = false;
  S.Running = true;
  S.ResetAsked = true;
  S.Agent.Pump(std::chrono::milliseconds(500));
}

void Reset(DebugSession &S, const Words &W) {
  if (W.size() == 1) {
    S.Agent.Reset();
    DebugPrint(S, "reset");
    Restarted(S);
    return;
  }
  // The length is tested first because only the one character is looked at and sent. 'h' is sent
  // like the others, but the message then names no next command.
  if (W[1].size() != 1 || (!std::strchr(RESET_COMMANDS, W[1][0]) && W[1][0] != 'h'))
    throw UsageError("the command for the next start-up is one of d, o, p, r (or h for none)");
  S.Agent.TextRequestOk(REMOTE_TEXT_RESET, {(uint8_t)W[1][0]}, 1);
  DebugPrint(S, "reset" + (W[1][0] == 'h' ? std::string() : ", next start-up command " + W[1]));
  Restarted(S);
}

void BootLog(DebugSession &S, const Words &) {
  RemoteTextReply Where = S.Agent.TextRequestOk(REMOTE_TEXT_BOOT_LOG);
  const uint32_t Address = Where.U32(3), Size = Where.U32(7);
  // Next is the place the firmware writes to next, which in a full ring holds the oldest byte. An
  // empty ring skips the modulo, which would divide by zero.
  const uint32_t Next = Size ? Where.U32(11) % Size : 0;
  Bytes Ring = S.Agent.ReadMemory(Address, Size);
  std::string Text;
  // With a size of 8 and Next at 3 the order is 3 to 7, then 0 to 2. Zero bytes are dropped, so
  // places still holding zero leave no gap in the text.
  for (uint32_t At = 0; At < Size; At++)
    if (uint8_t Byte = Ring[(Next + At) % Size]) Text.push_back((char)Byte);
  if (S.Json) {
    // The ring's text as the firmware wrote it, and where each line that shows a
    // module address points.
    std::vector<std::pair<size_t, SymbolPlace>> Places;
    // Called for Places alone: the text it returns is dropped here, unlike in the plain output
    // below.
    DebugConsoleText(S, Text, &Places);
    std::string Symbols;
    for (const auto &[Line, Place] : Places)
      Symbols += (Symbols.empty() ? "[" : ",") + std::string("{\"line\":") + std::to_string(Line) +
                 ",\"symbol\":" + SymbolPlaceJson(Place) + "}";
    DebugField(S, "text", JsonQuote(Text));
    DebugField(S, "symbols", Symbols.empty() ? "[]" : Symbols + "]");
    return;
  }
  Text = DebugConsoleText(S, Text);
  std::fwrite(Text.data(), 1, Text.size(), S.Out);
  // Closes an unfinished last line, so that whatever is printed next starts on a line of its own.
  if (!Text.empty() && Text.back() != '\n') DebugPrint(S, "");
}

void SmcKeyInfo(DebugSession &S, const Words &W) {
  RemoteTextReply Info = S.Agent.TextRequestOk(REMOTE_TEXT_SMC_KEY_INFO, SmcKey(W[1]));
  // Little-endian like every number of the reply, its first character on top.
  const uint32_t Type = Info.U32(3);
  std::string TypeText;
  // Taken from the top byte down, so 0x75693820 reads "ui8 ", its blank included.
  for (int Shift = 24; Shift >= 0; Shift -= 8) TypeText.push_back((char)(Type >> Shift));
  DebugPrint(S, W[1] + ": type '" + TypeText + "', " + std::to_string(Info.Block[7]) +
                    " bytes, attributes " + HexText(Info.Block[8], 2));
}

void SmcKeyRead(DebugSession &S, const Words &W) {
  RemoteTextReply Read = S.Agent.TextRequestOk(REMOTE_TEXT_SMC_KEY_READ, SmcKey(W[1]));
  // Byte 3 holds the data's length and the data follows it. The length is capped at what the block
  // has after those four bytes, so the copy below ends inside the block.
  const size_t Size = std::min<size_t>(Read.Block[3], Read.Block.size() - 4);
  // The dump counts from 0, as the data has no address in memory.
  Dump(S, 0, Bytes(Read.Block.begin() + 4, Read.Block.begin() + 4 + (long)Size));
}

void Cpuid(DebugSession &S, const Words &W) {
  Bytes Leaf(4);
  BytesPut32(Leaf.data(), (uint32_t)Number(W[1], "leaf"));
  // The reply's numbers start at byte 3 and take four bytes each, hence 3, 7, 11 and 15 for the
  // four registers.
  RemoteTextReply R = S.Agent.TextRequestOk(REMOTE_TEXT_CPUID, Leaf);
  DebugPrint(S, "eax " + HexText(R.U32(3), 8) + " ebx " + HexText(R.U32(7), 8) + " ecx " +
                    HexText(R.U32(11), 8) + " edx " + HexText(R.U32(15), 8));
  DebugField(S, "cpuid",
             "{\"eax\":" + JsonNumber(R.U32(3)) + ",\"ebx\":" + JsonNumber(R.U32(7)) +
                 ",\"ecx\":" + JsonNumber(R.U32(11)) + ",\"edx\":" + JsonNumber(R.U32(15)) + "}");
}

void StubInfo(DebugSession &S, const Words &) {
  RemoteTextReply R = S.Agent.TextRequestOk(REMOTE_TEXT_STUB_INFO, {'I', 'A', '3'});
  DebugPrint(S, "context " + HexText(R.U32(3), 8));
  DebugPrint(S, "cr0 " + HexText(R.U32(7), 8) + " cr1 " + HexText(R.U32(11), 8) + " cr3 " +
                    HexText(R.U32(15), 8) + " cr4 " + HexText(R.U32(19), 8));
  // Each descriptor table takes six bytes of the reply, a 32-bit base and a 16-bit limit: 23 + 6 =
  // 29 is where the GDT begins.
  DebugPrint(S, "idt " + HexText(R.U32(23), 8) + "/" + HexText(R.U16(27), 4) + " gdt " +
                    HexText(R.U32(29), 8) + "/" + HexText(R.U16(33), 4));
}

void RomInfo(DebugSession &S, const Words &) {
  RemoteTextReply R = S.Agent.TextRequestOk(REMOTE_TEXT_ROM_INFO);
  const uint32_t Address = R.U32(3), Length = R.U32(7);
  // The length comes from the target, so it is held to 64 KiB before it decides the size of a
  // read.
  if (Length > (1u << 16))
    throw ToolError("the banner's length " + HexText(Length) + " is not believable");
  Bytes Text = S.Agent.ReadMemory(Address, Length);
  DebugPrint(S, "banner at " + HexText(Address, 8) + ", " + std::to_string(Length) + " bytes:");
  DebugPrint(S, std::string(Text.begin(), Text.end()));
  DebugField(S, "banner", JsonQuote(std::string(Text.begin(), Text.end())));
}

// Five commands share this function, so the whole line goes to S.Pei, which tells them apart by
// its first word.
void CoreState(DebugSession &S, const Words &W) {
  if (!S.Pei) throw ToolError(W[0] + " needs the core's state, which this session does not read");
  const size_t Armed = S.Pei->Armed();
  std::string Said = S.Pei->Command(W);
  // DebugPrint ends the text itself, so one closing newline is taken off.
  if (!Said.empty() && Said.back() == '\n') Said.pop_back();
  if (!Said.empty()) DebugPrint(S, Said);
  // Only a command that armed further events needs their stops reported here; a listing leaves the
  // count as it was and the session unattached.
  if (S.Pei->Armed() > Armed) AttachForStops(S);
}

void Wait(DebugSession &S, const Words &W) {
  // Lets the console's text through for a while: a person watching the boot.
  const auto Until =
      std::chrono::steady_clock::now() + std::chrono::seconds(Number(W[1], "seconds", 3600));
  // A false from Pump ends the wait before its time is up.
  while (std::chrono::steady_clock::now() < Until && S.Agent.Pump(std::chrono::milliseconds(100)))
    if (S.Interrupted()) throw DebugInterrupted("interrupted while waiting");
}

struct DebugCommand {
  const char *Name;
  const char *Arguments;
  size_t Least, Most;  // argument words
  void (*Run)(DebugSession &, const Words &);
  // Null for a name without a help line of its own: inw and inl are covered by the line of inb,
  // and DebugCommandHelp adds PeiTarget's text after the table's.
  const char *Help;
};

// Find takes the first entry whose name matches in full, so names have to be unique. A new command
// needs its function and an entry here; checking, running and help all read this table.
const DebugCommand COMMANDS[] = {
    {"attach", "", 0, 0, Attach, "connect: the agent announces its stops to this host"},
    {"detach", "", 0, 0, Detach, "disconnect (resumes the machine when flag 0x400 is set)"},
    {"info", "", 0, 0, Info, "target info, version and name"},
    {"regs", "", 0, 0, Registers, "the saved general registers"},
    {"reg", "NAME VALUE", 2, 2, SetRegister, "write one register (eax .. gs)"},
    {"read", "ADDRESS LENGTH", 2, 2, ReadMemory, "memory, any length"},
    {"write", "ADDRESS HEX...", 2, 64, WriteMemory, "memory: bytes in hex (\"90 90\" or \"9090\")"},
    {"inb", "PORT", 1, 1, PortIn, "read an I/O port (inw, inl: 16, 32 bits)"},
    {"inw", "PORT", 1, 1, PortIn, nullptr},
    {"inl", "PORT", 1, 1, PortIn, nullptr},
    {"outb", "PORT VALUE", 2, 2, PortOut, "write an I/O port (outw, outl)"},
    {"outw", "PORT VALUE", 2, 2, PortOut, nullptr},
    {"outl", "PORT VALUE", 2, 2, PortOut, nullptr},
    {"rdmsr", "INDEX", 1, 1, ReadMsr, "read an MSR"},
    {"wrmsr", "INDEX VALUE", 2, 2, WriteMsr, "write an MSR"},
    {"break", "ADDRESS|FUNCTION", 1, 1, Break, "execute breakpoint in a free debug-register slot"},
    {"delete", "ADDRESS|FUNCTION", 1, 1, Delete, "remove an execute breakpoint"},
    {"watch", "ADDRESS LENGTH [write|access]", 2, 3, Watch, "data watchpoint (1, 2, 4 or 8 bytes)"},
    {"unwatch", "ADDRESS LENGTH [write|access]", 2, 3, Unwatch, "remove a data watchpoint"},
    {"list", "", 0, 0, List, "the four debug-register slots"},
    {"continue", "", 0, 0, Continue, "resume; when attached, wait for the next stop"},
    {"step", "", 0, 0, Step, "one instruction (the trap flag through a register write)"},
    {"reset", "[d|o|p|r|h]", 0, 1, Reset, "reset, leaving a command for the next start-up"},
    {"bootlog", "", 0, 0, BootLog, "the console output ring, oldest first (with symbols)"},
    {"bt", "[FRAMES]", 0, 1, DebugBacktrace, "the saved EBP chain, each address in words (20)"},
    {"symbol", "ADDRESS|NAME", 1, 1, DebugSymbol, "an address in words, or where a name lies"},
    {"smckeyinfo", "KEY", 1, 1, SmcKeyInfo, "an SMC key's type, size and attributes"},
    {"smckeyread", "KEY", 1, 1, SmcKeyRead, "an SMC key's data"},
    {"cpuid", "LEAF", 1, 1, Cpuid, "CPUID of a leaf"},
    {"stubinfo", "", 0, 0, StubInfo, "saved control and descriptor-table registers"},
    {"rominfo", "", 0, 0, RomInfo, "the firmware's version banner"},
    {"wait", "SECONDS", 1, 1, Wait, "show the console's text for a while"},
    {"peims", "", 0, 0, CoreState, nullptr},
    {"ppis", "", 0, 0, CoreState, nullptr},
    {"hobs", "", 0, 0, CoreState, nullptr},
    {"volumes", "", 0, 0, CoreState, nullptr},
    {"stop-at", "[EVENT]", 0, 1, CoreState, nullptr},
};

}  // namespace

// Leaves the agent in a fit state for the next session. The boot events are disarmed before the
// detach, since detaching may let the machine run on, and a running machine's agent answers
// nothing. A ToolError on the way becomes a note, so a failed disarm does not keep the detach from
// being tried.
void DebugSessionEnd(DebugSession &S, bool Stay) {
  if (S.Agent.LineClosed()) return;
  if (!S.Running && S.Pei && S.Pei->Armed()) {
    try {
      S.Pei->Disarm();
      Note("the boot events that did not fire are disarmed: their slots are free again");
    } catch (const ToolError &Error) {
      Note(std::string("could not disarm the boot events: ") + Error.what());
    }
  }
  if (!S.Attached) return;
  if (Stay) {
    Note("the agent stays attached (--stay-attached): it announces its stops, and prints none");
    return;
  }
  if (S.Running) {
    Note(
        "the machine runs on, and the agent answers only at a stop: it stays attached, and the "
        "next session's continue takes it over");
    return;
  }
  try {
    // The flags are read ahead of the detach, as the agent may no longer answer after it.
    const RemoteAgentState State = RemoteAgentStateRead(S.Agent);
    S.Agent.Detach();
    S.Attached = false;
    if (State.FeatureFlags & FEATURE_RESUME_ON_DETACH)
      Note("detached: the agent's feature flag 0x400 lets the machine run on");
  } catch (const ToolError &Error) {
    Note(std::string("could not detach from the agent: ") + Error.what());
  }
}

std::string DebugCommandHelp() {
  std::string Text;
  for (const DebugCommand &Command : COMMANDS) {
    if (!Command.Help) continue;
    std::string Usage = std::string(Command.Name) + " " + Command.Arguments;
    // Pads to 38 columns, or by one blank when the usage is longer, so that the help never touches
    // it.
    Usage.resize(std::max<size_t>(Usage.size() + 1, 38), ' ');
    Text += "    " + Usage + Command.Help + "\n";
  }
  return Text + PeiTarget::Help() + "    quit\n";
}

namespace {

// DebugCommandRun handles these words itself. They have no entry in the table, so
// DebugCommandCheck has to let them through before Find would refuse them.
bool SessionWord(const std::string &Word) {
  return Word == "quit" || Word == "exit" || Word == "help";
}

// The table's entry for Line, its words counted; a UsageError when there is none.
const DebugCommand &Find(const std::vector<std::string> &Line) {
  for (const DebugCommand &Command : COMMANDS) {
    if (Line[0] != Command.Name) continue;
    // The command's name is not counted: "reg eax" has one argument word where two are needed, and
    // gets the usage text. Line must hold at least one word.
    if (Line.size() - 1 < Command.Least || Line.size() - 1 > Command.Most)
      throw UsageError(std::string("usage: ") + Command.Name + " " + Command.Arguments);
    return Command;
  }
  throw UsageError("no command '" + Line[0] + "' (help lists them)");
}

}  // namespace

// Tests a line without sending the agent anything. Only the name and the number of words are
// checked; a bad number or address shows up when the command runs.
void DebugCommandCheck(const std::vector<std::string> &Line) {
  if (!SessionWord(Line[0])) Find(Line);
}

namespace {

// {"command":"read","words":[...],"ok":true,"lines":[...],...the fields}
void AnswerJson(DebugSession &S, const std::vector<std::string> &Words, const char *Error) {
  std::string Json = "{\"command\":" + JsonQuote(Words[0]) + ",\"words\":[";
  for (size_t At = 0; At < Words.size(); At++) Json += (At ? "," : "") + JsonQuote(Words[At]);
  Json += std::string("],\"ok\":") + (Error ? "false" : "true");
  // Whether Error is null decides "ok" as well. Lines and fields collected before the failure are
  // still written.
  if (Error) Json += ",\"error\":" + JsonQuote(Error);
  Json += ",\"lines\":[";
  for (size_t At = 0; At < S.Answer.Lines.size(); At++)
    Json += (At ? "," : "") + JsonQuote(S.Answer.Lines[At]);
  Json += "]";
  // Names are quoted here but values are not, because DebugField was given them as finished JSON.
  for (const auto &[Name, Value] : S.Answer.Fields) Json += "," + JsonQuote(Name) + ":" + Value;
  S.Answer = DebugAnswer();
  std::fputs((Json + "}\n").c_str(), S.Out);
}

}  // namespace

// Returns false for quit and exit alone, which give no answer even in JSON mode. A ToolError is
// passed on after the failed command's answer is written, and the caller decides whether the
// session goes on.
bool DebugCommandRun(DebugSession &Session, const std::vector<std::string> &Line) {
  if (Line[0] == "quit" || Line[0] == "exit") return false;
  // Drops whatever was collected since the last answer, so that each answer holds its own
  // command's output.
  Session.Answer = DebugAnswer();
  try {
    // The help ends in a newline and DebugPrint adds another, so the last character is cut off.
    if (Line[0] == "help")
      DebugPrint(Session, DebugCommandHelp().substr(0, DebugCommandHelp().size() - 1));
    else
      Find(Line).Run(Session, Line);
  } catch (const ToolError &Error) {
    if (Session.Json) AnswerJson(Session, Line, Error.what());
    // Flushed before the error travels on, so that a program reading through a pipe has the answer
    // by then.
    std::fflush(Session.Out);
    throw;
  }
  if (Session.Json) AnswerJson(Session, Line, nullptr);
  std::fflush(Session.Out);
  return true;
}

}  // namespace peihost
