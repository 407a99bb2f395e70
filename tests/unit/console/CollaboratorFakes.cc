/*
 * Holds one record for the whole test binary, created on first use; the substitute memory test
 * appends its arguments and reports success.
 */
#include "tests/unit/console/CollaboratorFakes.h"

#include "diagnostics/MemoryTest.h"

namespace console_test {

FakeRecord &Fakes() {
  static FakeRecord Record;
  return Record;
}

}  // namespace console_test

using console_test::Fakes;

extern "C" {

EFI_STATUS MemoryTestRun(UINT64 Start, UINT64 End, UINT32 TestIndex) {
  Fakes().MemoryTests.push_back({Start, End, TestIndex});
  return EFI_SUCCESS;
}

}  // extern "C"
