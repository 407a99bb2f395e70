// Command 31's keyword requests. The request T and the reply R are 90 bytes each;
// a handler starts with R zeroed, writes "OK!" or "NO!" with its NUL at R[0..3] and
// its numbers from R[3] on (over that NUL), little-endian and unaligned, and may
// ask for a reset once the reply has gone out.
#pragma once

#include "DebugAgentContext.h"

struct TEXT_REQUEST {
  DEBUG_AGENT_CONTEXT *Context;
  const UINT8 *Request;  // T
  UINT8 *Reply;          // R
  UINT8 ResetType;       // non-zero: ResetSystemCf9 with it after the reply
};

typedef VOID (*TEXT_HANDLER)(TEXT_REQUEST *Text);

struct TEXT_KEYWORD {
  const CHAR8 *Keyword;  // ends in '!'; the request starts with all of it
  TEXT_HANDLER Handler;
};

constexpr UINT32 TEXT_RESULT_OFFSET = 3;  // where numbers start

// "OK!" or "NO!" and the NUL after it.
VOID TextAnswer(TEXT_REQUEST *Text, BOOLEAN Ok);
// Little-endian stores into R, at Offset and on.
VOID TextPutU16(TEXT_REQUEST *Text, UINT32 Offset, UINT16 Value);
VOID TextPutU32(TEXT_REQUEST *Text, UINT32 Offset, UINT32 Value);
VOID TextPutU64(TEXT_REQUEST *Text, UINT32 Offset, UINT64 Value);
// The little-endian u32 at T[Offset].
UINT32 TextGetU32(const TEXT_REQUEST *Text, UINT32 Offset);

VOID TextBootLog(TEXT_REQUEST *Text);
VOID TextSmcKeyInfo(TEXT_REQUEST *Text);
VOID TextSmcKeyRead(TEXT_REQUEST *Text);
VOID TextCpuid(TEXT_REQUEST *Text);
VOID TextStubInfo(TEXT_REQUEST *Text);
VOID TextWatchpoint(TEXT_REQUEST *Text);
VOID TextRomInfo(TEXT_REQUEST *Text);
VOID TextReset(TEXT_REQUEST *Text);
