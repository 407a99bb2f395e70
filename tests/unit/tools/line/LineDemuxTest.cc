// The line demultiplexer: console text and remote-protocol frames apart, stuffing
// undone, and the rules that give a frame up so that it cannot hide the console.
#include <gtest/gtest.h>

#include <cstdio>

#include "tools/line/LineDemux.h"

namespace peihost {
namespace {

using Clock = LineDemux::Clock;
using std::chrono::milliseconds;

// T"text" for a text piece, F[01 02] for a frame's body; pieces in order.
std::string Render(const std::vector<LinePiece> &Pieces) {
  std::string Out;
  for (const LinePiece &Piece : Pieces) {
    if (!Out.empty()) Out += " ";
    if (Piece.Type == LinePiece::TEXT) {
      Out += "T\"";
      for (char Byte : Piece.Text) {
        char Hex[8];
        std::snprintf(Hex, sizeof Hex, "<%02X>", (uint8_t)Byte);
        Out += (Byte >= 0x20 && Byte < 0x7F) ? std::string(1, Byte) : Hex;
      }
      Out += "\"";
    } else {
      Out += "F[";
      for (size_t At = 0; At < Piece.Frame.size(); At++) {
        char Hex[4];
        std::snprintf(Hex, sizeof Hex, "%02X", Piece.Frame[At]);
        Out += (At ? " " : "") + std::string(Hex);
      }
      Out += "]";
    }
  }
  return Out;
}

// Merges text pieces that chunking split, so that a case reads the same however
// its bytes arrived.
std::vector<LinePiece> Merged(const std::vector<LinePiece> &Pieces) {
  std::vector<LinePiece> Out;
  for (const LinePiece &Piece : Pieces) {
    if (Piece.Type == LinePiece::TEXT && !Out.empty() && Out.back().Type == LinePiece::TEXT) {
      Out.back().Text += Piece.Text;
      Out.back().WireSize += Piece.WireSize;
    } else {
      Out.push_back(Piece);
    }
  }
  return Out;
}

struct DemuxCase {
  const char *Name;
  std::vector<std::string> Chunks;
  size_t MaxFrame;
  const char *Expected;
  size_t GivenUp;
};

TEST(HostLineDemux, SplitsTextAndFramesAndGivesUpWhatCannotBeAFrame) {
  const DemuxCase Cases[] = {
      {"text only", {"hello\r\n> "}, 2048, "T\"hello<0D><0A>> \"", 0},
      {"frame between text",
       {"ab\xFA\x01\x02\xFB"
        "cd"},
       2048,
       "T\"ab\" F[01 02] T\"cd\"",
       0},
      {"every stuffed value",
       {"\xFA\xFE\x05\xFE\x04\xFE\xF5\xFE\x01\xFB"},
       2048,
       "F[FA FB 0A FE]",
       0},
      {"stuffing split between reads", {"\xFA\x01\xFE", "\x05", "\xFB"}, 2048, "F[01 FA]", 0},
      {"start and end split from the body",
       {"x\xFA", "\x11", "\x22\xFB", "y"},
       2048,
       "T\"x\" F[11 22] T\"y\"",
       0},
      {"empty frame", {"\xFA\xFB"}, 2048, "F[]", 0},
      {"two frames back to back", {"\xFA\x01\xFB\xFA\x02\xFB"}, 2048, "F[01] F[02]", 0},
      {"any byte after the escape is complemented",
       {std::string("\xFA\xFE\x00\xFB", 4)},
       2048,
       "F[FF]",
       0},
      {"an escape just before the end is dropped", {"\xFA\x01\xFE\xFB"}, 2048, "F[01]", 0},
      {"end byte outside a frame is text",
       {"a\xFB"
        "b"},
       2048,
       "T\"a<FB>b\"",
       0},
      // A raw line feed is never inside a frame: the 0xFA was console text.
      {"line feed gives the frame up",
       {"x\xFA"
        "abc\ny"},
       2048,
       "T\"x<FA>abc<0A>y\"",
       1},
      {"line feed in a later read",
       {"\xFA"
        "ab",
        "c\n", "d"},
       2048,
       "T\"<FA>abc<0A>d\"",
       1},
      {"stuffed line feed is no give-up", {"\xFA\xFE\xF5\xFB"}, 2048, "F[0A]", 0},
      // A new start: the old one was text, the new frame is taken.
      {"second start", {"\xFA\x01\xFA\x02\xFB"}, 2048, "T\"<FA><01>\" F[02]", 1},
      {"body at the limit",
       {"\xFA"
        "1234\xFB"},
       4,
       "F[31 32 33 34]",
       0},
      {"body past the limit",
       {"\xFA"
        "12345\xFB"},
       4,
       "T\"<FA>12345<FB>\"",
       1},
      {"limit counts unstuffed bytes",
       {"\xFA\xFE\x05\xFE\x05\xFE\x05\xFE\x05\xFB"},
       4,
       "F[FA FA FA FA]",
       0},
  };
  for (const DemuxCase &Case : Cases) {
    SCOPED_TRACE(Case.Name);
    // Once in the chunks given, once byte by byte: the same pieces either way.
    for (int ByteByByte = 0; ByteByByte < 2; ByteByByte++) {
      LineDemux Demux(Case.MaxFrame);
      std::vector<LinePiece> Pieces;
      size_t Wire = 0;
      for (const std::string &Chunk : Case.Chunks) {
        Wire += Chunk.size();
        if (ByteByByte) {
          for (char Byte : Chunk) Demux.Feed(std::string_view(&Byte, 1), Clock::now(), Pieces);
        } else {
          Demux.Feed(Chunk, Clock::now(), Pieces);
        }
      }
      EXPECT_EQ(Render(Merged(Pieces)), Case.Expected);
      EXPECT_EQ(Demux.FramesGivenUp(), Case.GivenUp);
      EXPECT_FALSE(Demux.FrameOpen());
      size_t Accounted = 0;
      for (const LinePiece &Piece : Pieces) Accounted += Piece.WireSize;
      EXPECT_EQ(Accounted, Wire) << "every byte on the line is in exactly one piece";
    }
  }
}

TEST(HostLineDemux, TextBeforeAnOpenFrameComesOutAtOnce) {
  LineDemux Demux;
  std::vector<LinePiece> Pieces;
  Demux.Feed("boot\xFA\x01\x02", Clock::now(), Pieces);
  EXPECT_EQ(Render(Pieces), "T\"boot\"");
  EXPECT_TRUE(Demux.FrameOpen());
}

TEST(HostLineDemux, AFrameIdleForASecondGoesOutAsText) {
  LineDemux Demux;
  const Clock::time_point Start = Clock::now();
  std::vector<LinePiece> Pieces;
  Demux.Feed("\xFA\x01", Start, Pieces);
  Demux.Feed("\x02", Start + milliseconds(600), Pieces);
  EXPECT_EQ(Demux.IdleDeadline(), Start + milliseconds(1600));
  Demux.Tick(Start + milliseconds(1599), Pieces);
  EXPECT_TRUE(Pieces.empty()) << "the last byte restarted the wait";
  Demux.Tick(Start + milliseconds(1600), Pieces);
  EXPECT_EQ(Render(Pieces), "T\"<FA><01><02>\"");
  EXPECT_FALSE(Demux.FrameOpen());
  // What follows is ordinary text, its end byte included.
  Pieces.clear();
  Demux.Feed("\x03\xFB> ", Start + milliseconds(1700), Pieces);
  EXPECT_EQ(Render(Pieces), "T\"<03><FB>> \"");
}

TEST(HostLineDemux, ALineThatClosesInsideAFrameKeepsItsBytes) {
  LineDemux Demux;
  std::vector<LinePiece> Pieces;
  Demux.Feed("Exception\xFA\x01", Clock::now(), Pieces);
  Demux.Finish(Pieces);
  EXPECT_EQ(Render(Merged(Pieces)), "T\"Exception<FA><01>\"");
  Pieces.clear();
  Demux.Finish(Pieces);
  EXPECT_TRUE(Pieces.empty());
}

TEST(HostLineDemux, TheLargestAgentReplyFitsTheDefaultLimit) {
  // A 1024-byte memory read: 42 frame-header bytes, the 8-byte command header, the
  // status word and the data, every byte stuffed in the worst case.
  std::string Wire = "\xFA";
  for (int At = 0; At < 42 + 8 + 4 + 1024; At++) Wire += "\xFE\x05";
  Wire += "\xFB";
  LineDemux Demux;
  std::vector<LinePiece> Pieces;
  Demux.Feed(Wire, Clock::now(), Pieces);
  ASSERT_EQ(Pieces.size(), 1u);
  EXPECT_EQ(Pieces[0].Type, LinePiece::FRAME);
  EXPECT_EQ(Pieces[0].Frame.size(), 1078u);
  EXPECT_EQ(Pieces[0].WireSize, Wire.size());
}

}  // namespace
}  // namespace peihost
