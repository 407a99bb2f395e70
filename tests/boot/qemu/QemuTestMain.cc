// The main of the QEMU test binaries: GoogleTest's, but a run that selected no test
// fails, so that a filter naming a suite the binary no longer has cannot pass on
// nothing (this GoogleTest has no flag for it).
#include <gtest/gtest.h>

#include <cstdio>

int main(int Argc, char **Argv) {
  testing::InitGoogleTest(&Argc, Argv);
  const int Status = RUN_ALL_TESTS();
  if (!GTEST_FLAG_GET(list_tests) && testing::UnitTest::GetInstance()->test_to_run_count() == 0) {
    std::fprintf(stderr, "no test matches the filter '%s'\n", GTEST_FLAG_GET(filter).c_str());
    return 1;
  }
  return Status;
}
