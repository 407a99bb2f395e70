// What the agent keeps about its host, read from its block (found through the
// IDT base that stubinfo! reports): whether a host is attached, which a session
// that ended without detaching leaves so, the feature flags, whose 0x400 lets a
// detach resume the machine, and whether its debug access is open. Reads only,
// so a locked agent answers them too.
#pragma once

#include "tools/remote/RemoteClient.h"

namespace peihost {

struct RemoteAgentState {
  uint32_t Context = 0;  // the agent's block
  bool HostAttached = false;
  uint32_t FeatureFlags = 0;
};

RemoteAgentState RemoteAgentStateRead(RemoteClient &Agent);
// Where the agent's block lies now (it moves with the agent when the core moves to
// permanent memory): stubinfo!'s IDT base, less the IDT's offset in the block.
uint32_t RemoteAgentContext(RemoteClient &Agent);
// Whether the agent lets a host change the machine (its unlock marker matched);
// a locked agent refuses every change and serves reads.
bool RemoteAgentAccessAllowed(RemoteClient &Agent);

}  // namespace peihost
