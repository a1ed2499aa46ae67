// What an interface may send while the engine thinks, and what it must then
// (and must not) hear back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "tests/program/session.h"

namespace {

class XboardProtocolTest : public ::testing::Test {
 protected:
  SessionOptions Xboard() { return {{"xboard"}, {}, dir.path}; }
  // Starts a long search for White's first move and waits until it runs.
  void ThinkLong(Session& s) {
    s.Send("new");
    s.Send("post");
    s.Send("st 60");
    s.Send("go");
    ASSERT_TRUE(s.Expect("\t")) << s.output();  // its first thinking line
  }
  ScratchDir dir;
};

// The interface has left the game: no move may come for it.
TEST_F(XboardProtocolTest, ForceDuringTheSearchStopsItWithoutAMove) {
  Session s(Xboard());
  ThinkLong(s);
  s.Send("force");
  // The moves that follow are only recorded.
  s.Send("e4");
  s.Send("e5");
  s.Sync();
  EXPECT_EQ(s.output().find("move "), std::string::npos) << s.output();
  s.Send("savepos");
  EXPECT_TRUE(s.Expect("setboard rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq"))
      << s.output();
  s.Send("st 0.1");
  const size_t from = s.cursor();
  s.Send("go");
  EXPECT_TRUE(s.Expect("move ")) << s.output();
  EXPECT_EQ(s.output().find("llegal", from), std::string::npos) << s.output().substr(from);
}

TEST_F(XboardProtocolTest, NewDuringTheSearchStartsTheNextGameWithoutAMove) {
  Session s(Xboard());
  ThinkLong(s);
  s.Send("new");
  s.Send("st 0.1");
  s.Send("e4");  // the opponent's first move of the new game
  ASSERT_TRUE(s.Expect("move ")) << s.output();
  s.Sync();
  // Exactly one move, Black's answer to e4.
  EXPECT_EQ(LinesWith(s.output(), "move ").size(), 1u) << s.output();
  s.Send("force");
  s.Send("savepos");
  EXPECT_TRUE(s.Expect("setboard ")) << s.output();
  EXPECT_TRUE(s.Expect(" w KQkq")) << s.output();
}

TEST_F(XboardProtocolTest, QuestionMarkAndPingDuringTheSearch) {
  Session s(Xboard());
  ThinkLong(s);
  // A ping waits for the move; "?" plays the best move found so far.
  s.Send("ping 7");
  s.Send("ping 8");  // each of several gets its pong, in order
  s.Send("?");
  ASSERT_TRUE(s.Expect("move ", 60000)) << s.output();
  EXPECT_TRUE(s.Expect("pong 7\npong 8\n")) << s.output();
}

// However many pings arrive while the engine thinks, each gets its pong
// after the move, in order, ping 0 too. The pings come with "go", so the
// search meets them at its first look at the input, which the node limit
// puts at its end: no clock decides what is read when.
TEST_F(XboardProtocolTest, EveryPingDuringTheSearchIsAnsweredInOrder) {
  Session s(Xboard());
  s.Send("new");
  s.Send("easy");
  s.Send("sn 20000");
  s.Sync();
  std::string lines = "go\n", pongs = "move ";
  for (const int ping : {3, 0, -5}) {
    lines += "ping " + std::to_string(ping) + "\n";
    pongs += "pong " + std::to_string(ping) + "\n";
  }
  for (int ping = 1; ping <= 40; ping++) {
    lines += "ping " + std::to_string(ping) + "\n";
    pongs += "pong " + std::to_string(ping) + "\n";
  }
  s.SendRaw(lines);
  const size_t from = s.cursor();
  s.Sync();
  std::string seen;
  for (const std::string& line : LinesWith(s.output().substr(from), "")) {
    if (line.rfind("move ", 0) == 0) seen += "move ";
    if (line.rfind("pong ", 0) == 0) seen += line + "\n";
  }
  // The sync's own pong comes last.
  EXPECT_EQ(seen.substr(0, pongs.size()), pongs) << s.output().substr(from);
  EXPECT_EQ(LinesWith(seen, "pong ").size(), 44u) << seen;
}

// A refused position is told to the interface in its own words, so that it
// stops the game; the console has the reasons and the fallback alone.
TEST_F(XboardProtocolTest, ARefusedPositionIsAnIllegalPositionForTheInterface) {
  struct Case {
    bool xboard;
    const char* line;
    bool refused;
  };
  const Case cases[] = {
      {true, "setboard 8/8/8/8/8/8/8/KK6 w - - 0 1", true},
      {true, "8/8/8/8/8/8/8/KK6 w - - 0 1", true},  // a bare FEN
      {true, "setboard 8/8/8/8/8/8/8/K1k5 w - - 0 1", false},
      {false, "setboard 8/8/8/8/8/8/8/KK6 w - - 0 1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xboard ? "xboard: " : "console: ") + c.line);
    Session s(c.xboard ? Xboard() : SessionOptions{{}, {}, dir.path});
    s.Send(c.line);
    const std::string seen = s.Sync();
    const size_t fallback = seen.find("Illegal position, using normal initial chess position\n");
    EXPECT_EQ(fallback != std::string::npos, c.refused) << seen;
    const size_t told = seen.find("tellusererror Illegal position\n");
    EXPECT_EQ(told != std::string::npos, c.xboard && c.refused) << seen;
    if (told != std::string::npos) {
      EXPECT_GT(told, fallback) << seen;
    }
  }
}

// The variant without castling, as xboard sets up its games: the variant
// after "new", then a shuffled start without a castling field.
TEST_F(XboardProtocolTest, TheNocastleVariantStartsNothingAndHasNoCastling) {
  Session s(Xboard());
  s.Send("new");
  s.Send("variant nocastle");
  std::string seen = s.Sync();
  EXPECT_EQ(seen.find("move "), std::string::npos) << seen;
  // The start position of the variant keeps no rights, also when the game
  // is rebuilt from its record.
  s.Send("force");
  for (const char* move : {"e4", "e5", "Nf3", "Nc6", "Bc4", "Bc5"}) s.Send(move);
  s.Send("undo");
  s.Send("Bc5");
  s.Send("O-O");
  s.Send("savepos");
  EXPECT_TRUE(s.Expect("setboard r1bqk1nr/pppp1ppp/2n5/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w  -\n"))
      << s.output();

  s.Send("setboard krnnrqbb/pppppppp/8/8/8/8/PPPPPPPP/KRNNRQBB w - 0 1");
  s.Send("savepos");
  EXPECT_TRUE(s.Expect("setboard krnnrqbb/pppppppp/8/8/8/8/PPPPPPPP/KRNNRQBB w  -\n"))
      << s.output();
  // Rights that a position names do not hold in the variant.
  s.Send("setboard r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1");
  s.Send("O-O");
  s.Send("savepos");
  EXPECT_TRUE(s.Expect("setboard r3k2r/8/8/8/8/8/8/R3K2R w  -\n")) << s.output();
  seen = s.Sync();
  EXPECT_EQ(seen.find("bad"), std::string::npos) << seen;

  // A new game is normal chess again.
  s.Send("new");
  s.Send("force");
  s.Send("savepos");
  EXPECT_TRUE(s.Expect("setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq\n"))
      << s.output();
  // The game in the variant goes on when the interface says so.
  s.Send("variant nocastle");
  s.Send("setboard krnnrqbb/pppppppp/8/8/8/8/PPPPPPPP/KRNNRQBB w - 0 1");
  s.Send("st 0.1");
  const size_t from = s.cursor();
  s.Send("go");
  EXPECT_TRUE(s.Expect("move ")) << s.output();
  EXPECT_EQ(s.output().find("llegal", from), std::string::npos) << s.output().substr(from);
}

// The deepest thinking line of `output` ("\t%2d  ..." lines).
int DeepestThinkingLine(const std::string& output) {
  int deepest = 0;
  for (const std::string& line : LinesWith(output, "\t")) {
    if (line[0] != '\t') continue;
    deepest = std::max(deepest, std::atoi(line.c_str() + 1));
  }
  return deepest;
}

// A game with sd, then a clock game: new lifts the depth limit.
TEST_F(XboardProtocolTest, NewLiftsTheDepthLimit) {
  Session s(Xboard());
  s.Send("post");
  s.Send("sd 2");
  s.Send("new");
  // Every iteration's line, however slow the machine.
  s.Send("noise 0");
  s.Send("level 0 1 0");
  s.Send("time 6000");
  s.Send("otime 6000");
  const size_t from = s.cursor();
  s.Send("go");
  ASSERT_TRUE(s.Expect("move ")) << s.output();
  EXPECT_GT(DeepestThinkingLine(s.output().substr(from)), 2) << s.output().substr(from);
}

}  // namespace
