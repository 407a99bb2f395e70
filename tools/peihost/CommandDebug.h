// peihost debug: the agent's remote protocol for a person at a prompt or for a
// script, one command per line (or per ';'-separated group of words).
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/lib/RemoteClient.h"

namespace peihost {

struct DebugSession {
  RemoteClient &Agent;
  FILE *Out;
  bool Attached = false;
  Milliseconds StopTimeout{std::chrono::seconds(60)};
};

// Runs one command line's words; a ToolError for a wrong command or a refusal.
// False for "quit".
bool DebugCommandRun(DebugSession &Session, const std::vector<std::string> &Words);
// The commands and their words, for help and usage.
std::string DebugCommandHelp();

}  // namespace peihost
