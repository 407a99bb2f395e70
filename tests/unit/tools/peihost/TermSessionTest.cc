// peihost term against a scripted far end: the console on the screen and in the
// capture, the identify query answered and hidden, frames hidden, keys raw, the
// session keys, and the person's terminal given back however the session ends.
#include <gtest/gtest.h>

#include "tests/helpers/PeihostProcess.h"
#include "tests/helpers/SerialPeer.h"

namespace peihost {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

const std::string QUERY = "\x1b[c";
const std::string ANSWER = "\x1b[?1;2c";
const std::string LATER_TAIL = "\x1b\x1b\x05";

std::string FileText(const std::string &Path) {
  std::string Text;
  if (FILE *File = std::fopen(Path.c_str(), "rb")) {
    char Buffer[4096];
    size_t Got;
    while ((Got = std::fread(Buffer, 1, sizeof Buffer, File)) > 0) Text.append(Buffer, Got);
    std::fclose(File);
  }
  return Text;
}

bool SameMode(const termios &A, const termios &B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag;
}

TEST(PeihostTerm, ShowsTheConsoleAndKeepsTheQueryAndFramesOffTheScreen) {
  SerialPeer Peer;
  const std::string Capture = testing::TempDir() + "/term-capture-" + std::to_string(getpid());
  unlink(Capture.c_str());
  PeihostProcess Term =
      PeihostProcess::OnTerminal({"term", "--capture", Capture, "unix:" + Peer.Path()});
  ASSERT_TRUE(Peer.Accept(seconds(10)));
  ASSERT_TRUE(Term.WaitForScreen("Ctrl-] q quits", seconds(10))) << Term.Screen();

  // The query split over two writes, as a slow line may deliver it.
  Peer.Send("PEI core\n\x1b");
  Peer.Send("[c");
  ASSERT_TRUE(Peer.WaitFor(ANSWER, seconds(10))) << Peer.Received();
  // A frame between text, and a stray 0xFA whose line gives it away as text.
  Peer.Send("reply:\xFA\x01\xFE\x05\x02\xFB:done\n");
  Peer.Send("odd \xFA byte\n\r> ");
  ASSERT_TRUE(Term.WaitForScreen("\r> ", seconds(10))) << Term.Screen();
  Term.Type("\x1dq");
  EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(0));

  const std::string Shown = "PEI core\nreply::done\nodd \xFA byte\n\r> ";
  EXPECT_EQ(FileText(Capture), Shown) << "the capture holds the console text as it came";
  const std::string &Screen = Term.Screen();
  EXPECT_NE(Screen.find("PEI core\r\nreply::done\r\nodd \xFA byte\r\n"), std::string::npos)
      << Screen;
  EXPECT_EQ(Screen.find("\x1b["), std::string::npos)
      << "the query never reaches the person's terminal";
  EXPECT_EQ(Screen.find('\x01'), std::string::npos) << "nor does a frame";
  EXPECT_EQ(Peer.Drain(milliseconds(100)), ANSWER) << "nothing but the answer went to the line";
  unlink(Capture.c_str());
}

TEST(PeihostTerm, KeysGoToTheLineRawAndTheSessionKeysAreTheTerminals) {
  SerialPeer Peer;
  PeihostProcess Term = PeihostProcess::OnTerminal({"term", "unix:" + Peer.Path()});
  ASSERT_TRUE(Peer.Accept(seconds(10)));
  ASSERT_TRUE(Term.WaitForScreen("Ctrl-] q quits", seconds(10)));
  EXPECT_EQ(Term.TerminalMode().c_lflag & (ICANON | ECHO | ISIG), 0u)
      << "raw while the session runs";

  // The console's own keys, Ctrl-C and Ctrl-Z as bytes, CR as typed; the
  // person's Backspace (DEL) goes as the console's BS, which erases.
  const std::string Keys = "ab\x01x\x05\x1b[A\x1b[D\x08\x7f\t\x03\x1a\r";
  const std::string Sent = "ab\x01x\x05\x1b[A\x1b[D\x08\x08\t\x03\x1a\r";
  Term.Type(Keys);
  ASSERT_TRUE(Peer.WaitFor(Sent, seconds(10))) << Peer.Received();
  Term.Type("\x1d]");  // Ctrl-] ] sends Ctrl-] itself
  ASSERT_TRUE(Peer.WaitFor("\x1d", seconds(10)));
  // Ctrl-] Backspace sends a real DEL, whichever byte the terminal's Backspace sends.
  Term.Type("\x1d\x7f\x1d\x08");
  ASSERT_TRUE(Peer.WaitFor("\x7f\x7f", seconds(10))) << Peer.Received();
  Term.Type("\x1d?");
  ASSERT_TRUE(Term.WaitForScreen("keys: Ctrl-] q quit", seconds(10))) << Term.Screen();
  Term.Type("\x1dm");
  ASSERT_TRUE(Term.WaitForScreen("there is no QEMU monitor on this line", seconds(10)));
  Term.Type("z\x1dq");
  EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(0));
  EXPECT_EQ(Peer.Drain(milliseconds(100)), Sent + "\x1d" + "\x7f\x7f" + "z")
      << "session keys stay off the line";
  EXPECT_TRUE(SameMode(Term.TerminalMode(), Term.CookedMode()))
      << "the terminal's own mode is back";
}

// The handshake's keys go right after the first answer only: a p for a later
// query would be a typed character. A later answer carries ESC ESC Ctrl-E, which
// the console's line editor takes as erasing the line (IdentifyAnswerTest shows
// what the agent makes of it), and several queries read at once get one answer
// (the agent asks again only once it has given up on the last).
TEST(PeihostTerm, HandshakeKeysFollowTheFirstAnswerAndLaterAnswersEraseTheLine) {
  const struct {
    std::vector<std::string> Options;
    std::string Keys;
  } Cases[] = {
      {{"--break"}, "p"}, {{"--handshake", "ppp"}, "ppp"}, {{"--handshake", "d"}, "d"}, {{}, ""}};
  for (const auto &Case : Cases) {
    SCOPED_TRACE(Case.Keys);
    SerialPeer Peer;
    std::vector<std::string> Words = {"term"};
    Words.insert(Words.end(), Case.Options.begin(), Case.Options.end());
    Words.push_back("unix:" + Peer.Path());
    PeihostProcess Term = PeihostProcess::OnTerminal(Words);
    ASSERT_TRUE(Peer.Accept(seconds(10)));
    Peer.Send(QUERY);
    ASSERT_TRUE(Peer.WaitFor(ANSWER + Case.Keys, seconds(10))) << Peer.Received();
    Peer.Send("\nException 3 occurred\n" + QUERY + QUERY);
    ASSERT_TRUE(Peer.WaitFor(ANSWER + LATER_TAIL, seconds(10)));
    Term.Type("\x1dq");
    EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(0));
    EXPECT_EQ(Peer.Drain(std::chrono::milliseconds(100)), ANSWER + Case.Keys + ANSWER + LATER_TAIL);
  }
  for (const std::vector<std::string> &Wrong : {std::vector<std::string>{"--handshake", "x"},
                                                {"--handshake", ""},
                                                {"--break", "--handshake", "p"}}) {
    std::vector<std::string> Words = {"term"};
    Words.insert(Words.end(), Wrong.begin(), Wrong.end());
    Words.push_back("unix:/nonexistent");
    PeihostProcess Term = PeihostProcess::WithFiles(Words);
    EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(2)) << "a usage error";
    EXPECT_NE(Term.Errors().find("--"), std::string::npos) << Term.Errors();
    EXPECT_EQ(Term.Errors().find("cannot connect"), std::string::npos)
        << "refused before connecting";
  }
}

TEST(PeihostTerm, TheFarEndHangingUpOrASignalEndsTheSessionAndRestoresTheTerminal) {
  {
    SerialPeer Peer;
    PeihostProcess Term = PeihostProcess::OnTerminal({"term", "unix:" + Peer.Path()});
    ASSERT_TRUE(Peer.Accept(seconds(10)));
    // The last bytes before the hang-up are shown, a partial query and an open
    // frame among them.
    Peer.Send(
        "end of hand-off report\n\xFA"
        "partial\x1b[");
    Peer.Close();
    EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(0));
    const std::string &Screen = Term.Screen();
    EXPECT_NE(Screen.find("end of hand-off report\r\n\xFApartial\x1b["), std::string::npos)
        << Screen;
    EXPECT_NE(Screen.find("peihost term: the line closed"), std::string::npos) << Screen;
    EXPECT_TRUE(SameMode(Term.TerminalMode(), Term.CookedMode()));
  }
  for (int Number : {SIGTERM, SIGHUP}) {
    SerialPeer Peer;
    PeihostProcess Term = PeihostProcess::OnTerminal({"term", "unix:" + Peer.Path()});
    ASSERT_TRUE(Peer.Accept(seconds(10)));
    ASSERT_TRUE(Term.WaitForScreen("Ctrl-] q quits", seconds(10)));
    Term.Signal(Number);
    EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(1)) << strsignal(Number);
    EXPECT_TRUE(SameMode(Term.TerminalMode(), Term.CookedMode())) << strsignal(Number);
  }
}

TEST(PeihostTerm, WithoutATerminalItStillShowsTheLineUntilItCloses) {
  SerialPeer Peer;
  // Standard input is /dev/null: no raw mode, no keys, and its end is not the end.
  PeihostProcess Term = PeihostProcess::WithFiles({"term", "unix:" + Peer.Path()});
  ASSERT_TRUE(Peer.Accept(seconds(10)));
  Peer.Send("one\n" + QUERY + "two\n");
  ASSERT_TRUE(Peer.WaitFor(ANSWER, seconds(10)));
  Peer.Close();
  EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(0));
  EXPECT_EQ(Term.Output(), "one\ntwo\n");
}

TEST(PeihostTerm, ALineThatCannotBeOpenedIsReported) {
  PeihostProcess Term = PeihostProcess::WithFiles({"term", "/nonexistent/serial"});
  EXPECT_EQ(Term.Wait(seconds(10)), std::optional<int>(1));
  EXPECT_NE(Term.Errors().find("peihost term: '/nonexistent/serial': no such socket or device"),
            std::string::npos)
      << Term.Errors();
}

}  // namespace
}  // namespace peihost
