// A game at the console as a person plays it: typed moves in either form,
// the engine's replies announced and recorded, commands between moves.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

class ConsolePlayTest : public ::testing::Test {
 protected:
  SessionOptions Console() { return {{}, {}, dir.path}; }
  ScratchDir dir;
};

// Record k of the game record: the move text right-aligned in 9 columns.
std::string Record(const std::string& file, int k) {
  if (file.size() < static_cast<size_t>(10 * (k + 1))) return "<missing>";
  return file.substr(static_cast<size_t>(10 * k), 10);
}

TEST_F(ConsolePlayTest, TypedMovesInEitherFormAreAnsweredAndRecorded) {
  Session s(Console());
  s.Send("sd 3");
  ASSERT_TRUE(s.Expect("White(1): ")) << s.output();
  s.Send("e4");
  ASSERT_TRUE(s.Expect("Black(1): ")) << s.output();
  ASSERT_TRUE(s.Expect("White(2): ")) << s.output();
  s.Send("d2d4");
  ASSERT_TRUE(s.Expect("Black(2): ")) << s.output();
  ASSERT_TRUE(s.Expect("White(3): ")) << s.output();
  s.Sync();
  const std::string record = dir.Read("game.001");
  EXPECT_EQ(Record(record, 0), "       e4\n");
  EXPECT_EQ(Record(record, 2), "       d4\n");
  // The engine's replies are in the record as it announced them.
  for (int k : {1, 3}) {
    std::string text = Record(record, k);
    text = text.substr(text.find_first_not_of(' '));
    text.pop_back();
    EXPECT_NE(s.output().find("Black(" + std::to_string(k / 2 + 1) + "): " + text + " "),
              std::string::npos)
        << text << "\n" << s.output();
  }
  // Every reply gets its own announcement line.
  EXPECT_EQ(LinesWith(s.output(), "Black(1): ").size(), 1u) << s.output();
}

TEST_F(ConsolePlayTest, WhatIsNoMoveIsReportedAndTheSameSideMovesAgain) {
  Session s(Console());
  s.Send("sd 2");
  for (const char* line : {"e5", "Ke2", "e9", "xyzzy"}) {
    SCOPED_TRACE(line);
    s.Send(line);
    EXPECT_TRUE(s.Expect("Illegal move: ")) << s.output();
    EXPECT_TRUE(s.Expect("White(1): ")) << s.output();
  }
  EXPECT_EQ(s.output().find("Black(1): "), std::string::npos) << s.output();
  s.Send("Nf3");
  EXPECT_TRUE(s.Expect("Black(1): ")) << s.output();
}

TEST_F(ConsolePlayTest, GoMakesTheEngineMoveForTheSideToMove) {
  Session s(Console());
  s.Send("sd 2");
  s.Send("go");
  // The engine plays White; we answer; it replies; told again, it plays
  // Black's move too, so White is to move at move 3.
  ASSERT_TRUE(s.Expect("Black(1): ")) << s.output();
  s.Send("e5");
  s.Send("go");
  EXPECT_TRUE(s.Expect("White(3): ")) << s.output();
  EXPECT_EQ(LinesWith(s.output(), "Illegal").size(), 0u) << s.output();
}

TEST_F(ConsolePlayTest, EndOfInputEndsTheProgram) {
  Session s(Console());
  s.Send("sd 2");
  s.Send("e4");
  ASSERT_TRUE(s.Expect("Black(1): ")) << s.output();
  EXPECT_EQ(s.Finish(), 0);
}

}  // namespace
