// A whole firmware for tests of the QEMU runner and the terminal: its reset vector
// says "hello" on COM1, echoes what it receives until a 'q', and then ends the run
// through isa-debug-exit with 0x10 (QEMU's status 33).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "tools/base/FileIo.h"
#include "tools/image/flash/FlashImage.h"
#include "tools/image/flash/Layout.h"

namespace peihost {

// Builds the image into the test's temporary directory; the caller removes it.
inline std::string HelloImage() {
  Layout Map = LayoutParse(
      "image size 0x10000\nvolume boot base 0xFFFF0000 size 0x10000\n"
      "  top module tools_fixture_hello.elf\n",
      "hello.layout");
  std::string Path = testing::TempDir() + "/tools-hello-" + std::to_string(getpid()) + ".fd";
  FileWrite(Path, FlashImageBuild(Map, TOOLS_FIXTURE_DIR, 0));
  return Path;
}

}  // namespace peihost
