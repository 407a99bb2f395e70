// peihost debug: the agent's remote protocol for a person at a prompt or for a
// script, one command per line (or per ';'-separated group of words).
#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "tools/pei/PeiTarget.h"
#include "tools/remote/RemoteClient.h"
#include "tools/symbols/MachineSymbols.h"

namespace peihost {

// One command's answer in JSON: the lines it printed, and the fields of what it
// read (name and JSON value, numbers in decimal).
struct DebugAnswer {
  std::vector<std::string> Lines;
  std::vector<std::pair<std::string, std::string>> Fields;
};

struct DebugSession {
  RemoteClient &Agent;
  FILE *Out;
  // Each command's answer as one JSON object on a line of its own (DebugAnswer,
  // with the command's words and whether it did its work) in place of its text.
  bool Json = false;
  DebugAnswer Answer;
  // This session is the agent's host: it connected, or took over an attachment
  // whose host had gone. It detaches when it ends.
  bool Attached = false;
  bool Running = false;  // resumed, and no stop seen since
  // Asked the machine to reset: under QEMU's -no-reboot its run ends.
  bool ResetAsked = false;
  Milliseconds StopTimeout{std::chrono::seconds(60)};
  // True once a signal asks the session to end.
  std::function<bool()> Interrupted = [] { return false; };
  // The core's state and the boot events (peims, ppis, hobs, volumes, stop-at), and
  // the modules whose symbols break takes; null without them.
  PeiTarget *Pei = nullptr;
  // The modules' symbols, none when null; PlaceSymbols places the machine's
  // modules in them (the names of those without an ELF file), once, when a
  // command first needs them.
  MachineSymbols *Symbols = nullptr;
  std::function<std::vector<std::string>(MachineSymbols &)> PlaceSymbols = {};
  bool SymbolsPlaced = false;
};

// A line of a command's answer: printed, or one of the JSON answer's lines.
void DebugPrint(DebugSession &Session, const std::string &Text);
// A field of the JSON answer (its value in JSON); nothing in text.
void DebugField(DebugSession &Session, const std::string &Name, const std::string &JsonValue);

// A signal ended the session while it waited for the machine.
struct DebugInterrupted : ToolError {
  using ToolError::ToolError;
};

// Ends the session's attachment as a person expects: detached, unless the
// machine runs (the agent answers only at a stop) or Stay asks to keep it; the
// boot events still armed give their slots back first.
void DebugSessionEnd(DebugSession &Session, bool Stay);

// A UsageError unless Words are one of the commands with as many words as it takes.
void DebugCommandCheck(const std::vector<std::string> &Words);
// Runs one command line's words; a UsageError for a wrong command or argument, a
// ToolError for a refusal or a failure (in JSON, its answer says so first). False
// for "quit".
bool DebugCommandRun(DebugSession &Session, const std::vector<std::string> &Words);
// The commands and their words, for help and usage.
std::string DebugCommandHelp();

}  // namespace peihost
