// Command 31: a keyword request in a 90-byte block, answered with a 90-byte block
// that starts "OK!" or "NO!"; and the data watchpoints set through it.
#include <cstring>

#include "tools/base/HexText.h"
#include "tools/remote/RemoteClient.h"

namespace peihost {

namespace {

constexpr uint8_t WATCH_REMOVE = 0x80;

// The control byte (bit 7 a removal, bits 4..6 the type, 0..3 the length code)
// and the address.
Bytes WatchArguments(uint32_t Address, uint32_t Type, uint32_t LengthCode, bool Remove) {
  // A write watchpoint (type 1) over four bytes (length code 3) gives 0x13, and its removal 0x93.
  // The masks keep a value too large for its field from spilling into the neighbouring bits.
  Bytes Arguments = {(uint8_t)((Remove ? WATCH_REMOVE : 0) | (Type & 7) << 4 | (LengthCode & 0xF)),
                     0, 0, 0, 0};
  BytesPut32(&Arguments[1], Address);
  return Arguments;
}

// "watchpoint!" answers NO! alike for a refusal and for no slot to take or free.
void WatchRequest(RemoteClient &Agent, const std::string &What, const Bytes &Arguments,
                  const char *Why) {
  try {
    Agent.TextRequestOk(REMOTE_TEXT_WATCHPOINT, Arguments);
  } catch (const RemoteRefused &Refused) {
    // The new exception says which operation failed and why that may be, but keeps the agent's
    // Status for callers that test it. Errors of other types pass through unchanged.
    throw RemoteRefused(What + ": " + Refused.what() + " (" + Why + ")", Refused.Status);
  }
}

}  // namespace

RemoteTextReply RemoteClient::TextRequest(const std::string &Keyword, const Bytes &Arguments,
                                          int Attempts) {
  // This one check bounds both copies below. Keyword and arguments may fill the block to its last
  // byte.
  if (Keyword.size() + Arguments.size() > REMOTE_TEXT_REQUEST_BYTES)
    throw ToolError("the text request " + Keyword + " does not fit in 90 bytes");
  Bytes Block(REMOTE_TEXT_REQUEST_BYTES, 0);
  std::memcpy(Block.data(), Keyword.data(), Keyword.size());
  // An empty vector's data() may be null, which memcpy does not allow even for a count of zero.
  if (!Arguments.empty())
    std::memcpy(Block.data() + Keyword.size(), Arguments.data(), Arguments.size());
  RemoteMessage Reply = Exchange(REMOTE_TEXT_REQUEST, Block, Attempts);
  // The copy below takes its length from Text.Block and not from the reply, so a reply of another
  // size has to be turned away first.
  if (Reply.Data.size() != REMOTE_TEXT_REQUEST_BYTES)
    throw ToolError("the agent's reply to " + Keyword + " carries " +
                    std::to_string(Reply.Data.size()) + " bytes where 90 belong");
  RemoteTextReply Text;
  std::memcpy(Text.Block.data(), Reply.Data.data(), Text.Block.size());
  return Text;
}

RemoteTextReply RemoteClient::TextRequestOk(const std::string &Keyword, const Bytes &Arguments,
                                            int Attempts) {
  RemoteTextReply Reply = TextRequest(Keyword, Arguments, Attempts);
  // A plain NO! and an answer that is neither word differ only in the message; both carry
  // REMOTE_TEXT_REFUSED.
  if (!Reply.Ok())
    throw RemoteRefused(Keyword + (Reply.No() ? std::string(" answered ") + REMOTE_TEXT_NO
                                              : std::string(" is not a request this agent knows")),
                        REMOTE_TEXT_REFUSED);
  return Reply;
}

void RemoteClient::SetWatchpoint(uint32_t Address, uint32_t Type, uint32_t LengthCode) {
  WatchRequest(*this, "set a watchpoint at " + HexText(Address, 8),
               WatchArguments(Address, Type, LengthCode, false), "no free slot, or refused");
  // A late OK! counts as one more watchpoint set by a repeat of this request, and each is taken
  // back once: two late OK! replies lead to two removals, which leaves the one asked for. The
  // length test keeps memcmp inside a short reply.
  size_t Extra = 0;
  for (const RemoteMessage &Late : LateReplies())
    Extra += Late.Data.size() >= REMOTE_TEXT_ANSWER_LENGTH &&
             std::memcmp(Late.Data.data(), REMOTE_TEXT_OK, REMOTE_TEXT_ANSWER_LENGTH) == 0;
  while (Extra-- > 0) RemoveWatchpoint(Address, Type, LengthCode);
}

void RemoteClient::RemoveWatchpoint(uint32_t Address, uint32_t Type, uint32_t LengthCode) {
  // The removal names the same address, type and length code as the setting did; the request
  // differs in bit 7 alone.
  WatchRequest(*this, "remove the watchpoint at " + HexText(Address, 8),
               WatchArguments(Address, Type, LengthCode, true), "not found, or refused");
}

}  // namespace peihost
