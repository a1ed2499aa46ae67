// The evtest command as a console user meets it.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

TEST(EvtestCommand, UsageAndAFileOfPositions) {
  ScratchDir dir;
  dir.Write("positions.txt",
            "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - id start\n"
            "8/8/4k3/8/8/3K4/3P4/8 b - -\n");
  Session session({{}, {}, dir.path});
  session.Send("evt");
  EXPECT_TRUE(session.Expect("usage:  evtest <filename>\n"));
  session.Send("evtest " + dir.File("positions.txt"));
  EXPECT_TRUE(session.Expect("score=5\n"));
  EXPECT_TRUE(session.Expect("score="));
  std::string rest = session.Sync();
  EXPECT_EQ(rest.find("(flop)"), std::string::npos) << rest;
  session.Send("evtest " + dir.File("missing.txt"));
  EXPECT_TRUE(session.Expect("does not exist.\n"));
  // The last position of the file stays set up as its mirrorings left it:
  // colours reversed, White to move.
  session.Send("savepos");
  EXPECT_TRUE(session.Expect("8/3p4/3k4/8/8/4K3/8/8 w"));
  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0);
}

}  // namespace
