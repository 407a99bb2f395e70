#include "diagnostics/status/PostCode.h"

#include "platform/PortIo.h"
#include "platform/PostCodePort.h"

namespace {

struct POST_CODE_ENTRY {
  EFI_STATUS_CODE_VALUE Value;
  UINT8 Code;
};

// Searched from the top; the first entry with the value wins.
constexpr POST_CODE_ENTRY PostCodeTable[] = {
    {0x00060000, 0x21}, {0x00051000, 0x22}, {0x00051001, 0x23}, {0x00051002, 0x24},
    {0x00051003, 0x25}, {0x00051004, 0x26}, {0x00051005, 0x27}, {0x00051006, 0x28},
    {0x00051007, 0x29}, {0x03031000, 0x30}, {0x03031004, 0x31}, {0x03031001, 0x34},
    {0x03031002, 0x35}, {0x00011000, 0x10}, {0x00011001, 0x11}, {0x00011007, 0x12},
    {0x00011008, 0x13}, {0x02011000, 0x50}, {0x02011001, 0x51}, {0x02011002, 0x52},
    {0x02020001, 0x58}, {0x02080001, 0x5A}, {0x020B0001, 0x5C}, {0x01030001, 0x70},
    {0x01030002, 0x71}, {0x01030004, 0x72}, {0x01040001, 0x78}, {0x01040002, 0x79},
    {0x01040004, 0x7A}, {0x01010001, 0x90}, {0x01010002, 0x91}, {0x01010003, 0x92},
    {0x01010004, 0x93}, {0x01011000, 0x94}, {0x01011001, 0x95}, {0x01020001, 0x98},
    {0x01020002, 0x99}, {0x01020003, 0x9A}, {0x01020004, 0x9B}, {0x01070001, 0xB0},
    {0x01070002, 0xB1}, {0x01070003, 0xB2}, {0x01070004, 0xB3}, {0x01080001, 0xB8},
    {0x01080002, 0xB9}, {0x01080003, 0xBA}, {0x01080004, 0xBB}, {0x03041000, 0xE4},
    {0x03041003, 0xE6}, {0x03050006, 0xE7}, {0x03050007, 0xE9}, {0x03051000, 0xEB},
    {0x0310100A, 0xFA}, {0x03051002, 0x00},
};
static_assert(sizeof(PostCodeTable) / sizeof(PostCodeTable[0]) == 54);

}  // namespace

// Only a bare progress code gets a port-80 code: the whole type word is compared,
// so a progress code carrying any other bit is left out.
extern "C" BOOLEAN LookupPostCode(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                                  UINT8 *Code) {
  if (CodeType != EFI_PROGRESS_CODE) {
    return FALSE;
  }
  for (const POST_CODE_ENTRY &Entry : PostCodeTable) {
    if (Entry.Value == Value) {
      *Code = Entry.Code;
      return TRUE;
    }
  }
  return FALSE;
}

extern "C" EFI_STATUS StatusCodeToPort80(EFI_STATUS_CODE_TYPE CodeType, EFI_STATUS_CODE_VALUE Value,
                                         UINT32 Instance, const EFI_GUID *CallerId,
                                         const EFI_STATUS_CODE_DATA *Data) {
  (void)Instance;
  (void)CallerId;
  (void)Data;
  UINT8 Code;
  if (LookupPostCode(CodeType, Value, &Code)) {
    PortOut8(POST_CODE_PORT, Code);
  }
  return EFI_SUCCESS;
}

// One dword write keeps ports 0x80-0x81 as they read back and lands Code in
// 0x82-0x83, so a board that shows four digits shows both codes.
extern "C" EFI_STATUS WritePostCode16(UINT16 Code) {
  UINT16 Low = PortIn16(POST_CODE_PORT);
  PortOut32(POST_CODE_PORT, (static_cast<UINT32>(Code) << 16) | Low);
  return EFI_SUCCESS;
}
