// The QEMU runner and serial client against a real boot: an image built by the
// library whose reset vector greets, echoes and exits through isa-debug-exit.
#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/unit/tools/HelloImage.h"
#include "tests/unit/tools/ToolsTestSupport.h"
#include "tools/base/FileIo.h"
#include "tools/base/ToolError.h"
#include "tools/image/flash/FlashImage.h"
#include "tools/line/QemuRunner.h"

namespace peihost {
namespace {

using std::chrono::seconds;

TEST(HostQemuRunner, ReferenceCommandLine) {
  std::vector<std::string> Line = QemuCommandLine("qemu-system-i386", "q35.fd", "stdio");
  std::string Joined;
  for (const std::string &Word : Line) Joined += (Joined.empty() ? "" : " ") + Word;
  EXPECT_EQ(Joined,
            "qemu-system-i386 -M q35 -cpu max -m 256M -bios q35.fd -display none -serial stdio "
            "-device isa-debug-exit,iobase=0xf4,iosize=0x04 -no-reboot -global ICH9-LPC.s4_val=7");
  EXPECT_EQ(QemuDebugExitStatus(0x10), 33);
}

TEST(HostQemuRunner, BootsWaitsSendsAndCollectsTheExitStatus) {
  if (access(PEI_QEMU, X_OK) != 0 && system("command -v " PEI_QEMU " >/dev/null") != 0)
    GTEST_SKIP() << PEI_QEMU << " is not installed";
  std::string Image = HelloImage();
  {
    QemuMachine Qemu(PEI_QEMU, Image);
    // wait=on: the guest starts only once we are connected, so the first bytes are there.
    ASSERT_TRUE(Qemu.Serial().WaitFor("hello\n", seconds(20))) << Qemu.Serial().Received();
    EXPECT_EQ(Qemu.Serial().Received(), "hello\n");
    Qemu.Serial().Send("ping");
    ASSERT_TRUE(Qemu.Serial().WaitFor("ping", seconds(20))) << Qemu.Serial().Received();
    Qemu.Serial().Send("q");
    EXPECT_EQ(Qemu.Wait(seconds(20)), std::optional<int>(QemuDebugExitStatus(0x10)));
    EXPECT_EQ(Qemu.Serial().Take(), "q");
    EXPECT_TRUE(Qemu.Serial().Closed());
  }
  {
    // A run that does not end by itself is stopped, and its status collected.
    QemuMachine Qemu(PEI_QEMU, Image);
    ASSERT_TRUE(Qemu.Serial().WaitFor("hello", seconds(20)));
    EXPECT_FALSE(Qemu.Wait(std::chrono::milliseconds(200)));
    EXPECT_EQ(Qemu.Stop(), 0) << "QEMU ends cleanly on SIGTERM";
    EXPECT_FALSE(Qemu.Running());
  }
  unlink(Image.c_str());
}

TEST(HostQemuRunner, ReportsAQemuThatCannotStart) {
  EXPECT_THROW(QemuMachine("qemu-system-i386", "/nonexistent/image.fd"), ToolError);
  std::string Bad = testing::TempDir() + "/tools-bad-" + std::to_string(getpid()) + ".fd";
  FileWrite(Bad, Bytes(100, 0));  // not a multiple of 64 KiB: QEMU refuses it
  if (system("command -v " PEI_QEMU " >/dev/null") == 0) {
    // QEMU opens its serial line before it loads the image: whether the connection
    // or the run fails, the failure comes with QEMU's own words.
    try {
      QemuMachine Qemu(PEI_QEMU, Bad);
      EXPECT_EQ(Qemu.Wait(seconds(20)), std::optional<int>(1));
      EXPECT_NE(Qemu.Messages().find("could not load PC BIOS"), std::string::npos)
          << Qemu.Messages();
    } catch (const ToolError &Error) {
      EXPECT_NE(std::string(Error.what()).find("could not load PC BIOS"), std::string::npos)
          << Error.what();
    }
  }
  unlink(Bad.c_str());
}

}  // namespace
}  // namespace peihost
