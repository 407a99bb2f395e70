// The SMC's keys through text requests: a key's size, type and attributes, and its
// data. The key is the u32 at T[11], first character most significant.
#include "platform/chipset/Smc.h"
#include "remote/TextRequest.h"

namespace {

constexpr UINT32 TEXT_SMC_KEY_OFFSET = 11;

}  // namespace

VOID TextSmcKeyInfo(TEXT_REQUEST *Text) {
  UINT8 Size;
  UINT32 Type;
  UINT8 Attributes;
  if (!SmcGetKeyInfo(TextGetU32(Text, TEXT_SMC_KEY_OFFSET), &Size, &Type, &Attributes)) {
    TextAnswer(Text, FALSE);
    return;
  }
  TextAnswer(Text, TRUE);
  TextPutU32(Text, 3, Type);
  Text->Reply[7] = Size;
  Text->Reply[8] = Attributes;
}

// The whole key is read; the reply carries its size and as many of its first
// bytes as the block holds after R[3].
VOID TextSmcKeyRead(TEXT_REQUEST *Text) {
  TextAnswer(Text, FALSE);
  UINT32 Key = TextGetU32(Text, TEXT_SMC_KEY_OFFSET);
  UINT8 Size;
  UINT32 Type;
  UINT8 Attributes;
  if (!SmcGetKeyInfo(Key, &Size, &Type, &Attributes) || Size > REMOTE_TEXT_SMC_KEY_MAX) {
    return;
  }
  UINT8 Data[REMOTE_TEXT_SMC_KEY_MAX];
  if (!SmcReadKey(Key, Size, Data)) {
    return;
  }
  TextAnswer(Text, TRUE);
  Text->Reply[3] = Size;
  UINT32 Shown = Size < REMOTE_TEXT_SMC_DATA_MAX ? Size : REMOTE_TEXT_SMC_DATA_MAX;
  for (UINT32 Index = 0; Index < Shown; Index++) {
    Text->Reply[4 + Index] = Data[Index];
  }
}
