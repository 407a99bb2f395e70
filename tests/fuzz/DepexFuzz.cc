// The input is a dependency expression, exactly as long as its section's data.
// The evaluator's answer is checked against a plain evaluator here that looks
// every operand up at once: deferring lookups may save work, never change the
// answer or which expressions are valid.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Foundation/Core/Pei/Dispatcher/Dispatcher.h"
#include "tests/fuzz/FuzzCore.h"

namespace {

// 1 or 0 for a valid expression, -1 for an invalid one.
int EagerEvaluate(EFI_PEI_SERVICES **Handle, const uint8_t *Code, size_t Size) {
  std::vector<bool> Stack;
  for (size_t At = 0; At < Size;) {
    switch (Code[At++]) {
      case EFI_DEP_PUSH: {
        if (Stack.size() == DEPEX_STACK_ENTRIES || Size - At < sizeof(EFI_GUID)) {
          return -1;
        }
        EFI_GUID Guid;
        std::memcpy(&Guid, Code + At, sizeof(Guid));
        At += sizeof(Guid);
        Stack.push_back((*Handle)->LocatePpi(Handle, &Guid, 0, nullptr, nullptr) == EFI_SUCCESS);
        break;
      }
      case EFI_DEP_AND:
      case EFI_DEP_OR: {
        if (Stack.size() < 2) {
          return -1;
        }
        const bool Top = Stack.back();
        Stack.pop_back();
        Stack.back() = Code[At - 1] == EFI_DEP_AND ? (Stack.back() && Top) : (Stack.back() || Top);
        break;
      }
      case EFI_DEP_NOT:
        if (Stack.empty()) {
          return -1;
        }
        Stack.back() = !Stack.back();
        break;
      case EFI_DEP_TRUE:
      case EFI_DEP_FALSE:
        if (Stack.size() == DEPEX_STACK_ENTRIES) {
          return -1;
        }
        Stack.push_back(Code[At - 1] == EFI_DEP_TRUE);
        break;
      case EFI_DEP_END:
        return Stack.size() == 1 ? (int)Stack.back() : -1;
      default:
        return -1;
    }
  }
  return -1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *Data, size_t Size) {
  std::unique_ptr<uint8_t[]> Code(new uint8_t[Size == 0 ? 1 : Size]);
  std::memcpy(Code.get(), Data, Size);
  EFI_PEI_SERVICES **Handle = fuzz::CoreHandle();
  BOOLEAN Runnable = TRUE;
  const EFI_STATUS Status = EvaluateDepex(Handle, Code.get(), (UINT32)Size, &Runnable);
  const int Expected = EagerEvaluate(Handle, Code.get(), Size);
  if (Expected < 0) {
    if (Status != EFI_INVALID_PARAMETER || Runnable != FALSE) {
      std::abort();
    }
  } else if (Status != EFI_SUCCESS || Runnable != (BOOLEAN)Expected) {
    std::abort();
  }
  return 0;
}
