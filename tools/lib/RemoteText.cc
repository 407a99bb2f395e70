// Command 31: a keyword request in a 90-byte block, answered with a 90-byte block
// that starts "OK!" or "NO!".
#include <cstring>

#include "tools/lib/RemoteClient.h"

namespace peihost {

RemoteTextReply RemoteClient::TextRequest(const std::string &Keyword, const Bytes &Arguments,
                                          int Attempts) {
  // Keeps both copies below inside the block; a request of exactly 90 bytes still fits. What the
  // keyword and arguments leave over stays zero.
  if (Keyword.size() + Arguments.size() > REMOTE_TEXT_REQUEST_BYTES)
    throw ToolError("the text request " + Keyword + " does not fit in 90 bytes");
  Bytes Block(REMOTE_TEXT_REQUEST_BYTES, 0);
  std::memcpy(Block.data(), Keyword.data(), Keyword.size());
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!Arguments.empty())
    std::memcpy(Block.data() + Keyword.size(), Arguments.data(), Arguments.size());
  RemoteMessage Reply = Exchange(REMOTE_TEXT_REQUEST, Block, Attempts);
  if (Reply.Data.size() != REMOTE_TEXT_REQUEST_BYTES)
    throw ToolError("the agent's reply to " + Keyword + " carries " +
                    std::to_string(Reply.Data.size()) + " bytes where 90 belong");
  RemoteTextReply Text;
  std::memcpy(Text.Block.data(), Reply.Data.data(), Text.Block.size());
  return Text;
}

// Turns any reply but OK! into RemoteRefused. The message tells an explicit NO! from a block that
// starts with neither mark, but both carry REMOTE_TEXT_REFUSED.
RemoteTextReply RemoteClient::TextRequestOk(const std::string &Keyword, const Bytes &Arguments,
                                            int Attempts) {
  RemoteTextReply Reply = TextRequest(Keyword, Arguments, Attempts);
  if (!Reply.Ok())
    throw RemoteRefused(
        Keyword + std::string(Reply.No() ? " answered NO!" : " is not a request this agent knows"),
        REMOTE_TEXT_REFUSED);
  return Reply;
}

}  // namespace peihost
