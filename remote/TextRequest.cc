// Command 31: the 90-byte text request, matched against the keywords in their
// order, and its 90-byte reply. A request that matches no keyword is answered
// with 90 zero bytes. Nothing is done before the end byte has arrived: a request
// cut short changes nothing and resets nothing.
#include "remote/TextRequest.h"

#include "RemoteTextKeywords.h"
#include "platform/chipset/ChipsetPower.h"
#include "remote/RemoteHandlers.h"
#include "support/Ascii.h"

namespace {

constexpr TEXT_KEYWORD TextKeywords[] = {
    {REMOTE_TEXT_BOOT_LOG, TextBootLog},        {REMOTE_TEXT_SMC_KEY_INFO, TextSmcKeyInfo},
    {REMOTE_TEXT_SMC_KEY_READ, TextSmcKeyRead}, {REMOTE_TEXT_CPUID, TextCpuid},
    {REMOTE_TEXT_STUB_INFO, TextStubInfo},      {REMOTE_TEXT_WATCHPOINT, TextWatchpoint},
    {REMOTE_TEXT_ROM_INFO, TextRomInfo},        {REMOTE_TEXT_RESET, TextReset},
};

VOID TextRun(TEXT_REQUEST *Text) {
  for (const TEXT_KEYWORD &Entry : TextKeywords) {
    UINT32 Length = AsciiLength(Entry.Keyword);
    if (AsciiCompareN(Entry.Keyword, reinterpret_cast<const CHAR8 *>(Text->Request), Length) == 0) {
      Entry.Handler(Text);
      return;
    }
  }
}

}  // namespace

VOID TextAnswer(TEXT_REQUEST *Text, BOOLEAN Ok) {
  const CHAR8 *Answer = Ok ? REMOTE_TEXT_OK : REMOTE_TEXT_NO;
  for (UINT32 Index = 0; Index <= TEXT_RESULT_OFFSET; Index++) {
    Text->Reply[Index] = (UINT8)Answer[Index];
  }
}

VOID TextPutU16(TEXT_REQUEST *Text, UINT32 Offset, UINT16 Value) {
  Text->Reply[Offset] = (UINT8)Value;
  Text->Reply[Offset + 1] = (UINT8)(Value >> 8);
}

VOID TextPutU32(TEXT_REQUEST *Text, UINT32 Offset, UINT32 Value) {
  TextPutU16(Text, Offset, (UINT16)Value);
  TextPutU16(Text, Offset + 2, (UINT16)(Value >> 16));
}

VOID TextPutU64(TEXT_REQUEST *Text, UINT32 Offset, UINT64 Value) {
  TextPutU32(Text, Offset, (UINT32)Value);
  TextPutU32(Text, Offset + 4, (UINT32)(Value >> 32));
}

UINT32 TextGetU32(const TEXT_REQUEST *Text, UINT32 Offset) {
  const UINT8 *T = Text->Request + Offset;
  return (UINT32)T[0] | (UINT32)T[1] << 8 | (UINT32)T[2] << 16 | (UINT32)T[3] << 24;
}

extern "C" VOID RemoteTextRequest(REMOTE_STATE *State, PACKET_READER *Reader) {
  UINT8 Request[REMOTE_TEXT_REQUEST_BYTES];
  for (UINT8 &Byte : Request) {
    if (!PacketReadByte(Reader, &Byte)) {
      return;
    }
  }
  if (!PacketReadEnd(Reader)) {
    return;
  }
  UINT8 Reply[REMOTE_TEXT_REQUEST_BYTES] = {};
  TEXT_REQUEST Text = {RemoteContextOf(State), Request, Reply, 0};
  TextRun(&Text);

  RemoteReplyBegin(State, REMOTE_TEXT_REQUEST_BYTES);
  for (UINT8 Byte : Reply) {
    PacketWriteByte(Byte);
  }
  PacketSendEnd(State);
  if (Text.ResetType != 0) {
    ResetSystemCf9(Text.ResetType);
  }
}
