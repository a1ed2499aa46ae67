// Pondering as a person at the console meets it: the engine thinks on our
// time about the reply it expects, and what we then type decides whether
// that thinking is used, finished, or thrown away.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

class PonderTest : public ::testing::Test {
 protected:
  // Standard input is a terminal, so the engine can hear us while it thinks.
  SessionOptions Terminal() {
    SessionOptions o{{}, {}, dir.path};
    o.terminal_input = true;
    return o;
  }

  // The reply the engine ponders on after its first move, read from its
  // announcement "White(2): <move> [pondering]".
  std::string PredictedMove(Session& s) {
    const size_t from = s.cursor();
    if (!s.Expect(" [pondering]\n")) return "";
    const std::string text = s.output().substr(from, s.cursor() - from);
    const size_t at = text.rfind("White(2): ");
    if (at == std::string::npos) return "";
    return text.substr(at + 10, text.size() - at - 10 - 13);
  }

  // Output from the cursor up to `text`, which must come.
  std::string Until(Session& s, const std::string& text) {
    const size_t from = s.cursor();
    if (!s.Expect(text)) return "<never saw " + text + ">\n" + s.output().substr(from);
    return s.output().substr(from, s.cursor() - from);
  }

  ScratchDir dir;
};

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

TEST_F(PonderTest, ThePredictedMoveTypedDuringTheSearchMakesItTheRealOne) {
  Session s(Terminal());
  s.Send("st 0.5");
  s.Send("e4");
  const std::string predicted = PredictedMove(s);
  ASSERT_FALSE(predicted.empty()) << s.output();
  s.Send(predicted);
  const std::string reply = Until(s, "Black(2): ");
  EXPECT_NE(reply.find("predicted move made.\n"), std::string::npos) << reply;
  // The ponder search went on as ours: only its own time was set.
  EXPECT_EQ(Count(reply, "time limit"), 1u) << reply;
}

TEST_F(PonderTest, AFinishedPonderSearchAnswersThePredictedMoveAtOnce) {
  Session s(Terminal());
  s.Send("sd 3");
  s.Send("e4");
  const std::string predicted = PredictedMove(s);
  ASSERT_FALSE(predicted.empty()) << s.output();
  // The prompt comes only once the ponder search has ended by itself.
  ASSERT_TRUE(s.Expect("White(2): ")) << s.output();
  s.Send(predicted);
  const std::string reply = Until(s, "Black(2): ");
  EXPECT_EQ(reply.find("time limit"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("predicted move made."), std::string::npos) << reply;
}

TEST_F(PonderTest, AnotherMoveStopsThePonderSearchAndANewSearchAnswersIt) {
  Session s(Terminal());
  s.Send("st 0.3");
  s.Send("e4");
  const std::string predicted = PredictedMove(s);
  ASSERT_FALSE(predicted.empty()) << s.output();
  const std::string other = predicted == "a3" ? "h3" : "a3";
  s.Send(other);
  const std::string reply = Until(s, "Black(2): ");
  EXPECT_NE(reply.find("White(2): " + other + "\n"), std::string::npos) << reply;
  // The ponder search's time and then that of a new search for our reply.
  EXPECT_EQ(Count(reply, "time limit"), 2u) << reply;
  EXPECT_EQ(reply.find("predicted move made."), std::string::npos) << reply;
  // The game went on with the move we typed.
  s.Send("history");
  EXPECT_TRUE(s.Expect(other)) << s.output();
}

TEST_F(PonderTest, WithoutAnExpectedReplyAShortSearchPicksOne) {
  Session s(Terminal());
  // A one-ply search leaves a line of one move and nothing in the table
  // for the position after it.
  s.Send("sd 1");
  s.Send("e4");
  ASSERT_TRUE(s.Expect("Black(1): ")) << s.output();
  const std::string reply = Until(s, " [pondering]\n");
  EXPECT_NE(reply.find("puzzling over a move to ponder.\n"), std::string::npos) << reply;
  const size_t at = reply.rfind("White(2): ");
  ASSERT_NE(at, std::string::npos) << reply;
  const std::string picked = reply.substr(at + 10, reply.size() - at - 10 - 13);
  s.Send("hint");
  EXPECT_TRUE(s.Expect("Hint: " + picked + "\n")) << s.output();
}

TEST_F(PonderTest, NoPonderingWhenItIsSwitchedOff) {
  Session s(Terminal());
  s.Send("sd 2");
  s.Send("easy");
  s.Send("e4");
  ASSERT_TRUE(s.Expect("Black(1): ")) << s.output();
  const std::string reply = Until(s, "White(2): ");
  EXPECT_EQ(reply.find("[pondering]"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("puzzling"), std::string::npos) << reply;
}

TEST_F(PonderTest, WhiteToMoveAtMoveOneIsNeverPonderedOn) {
  Session s(Terminal());
  s.Send("sd 2");
  // Pondering here would hold back the first prompt.
  const std::string start = Until(s, "White(1): ");
  EXPECT_EQ(start.find("[pondering]"), std::string::npos) << start;
  s.Send("go");
  ASSERT_TRUE(s.Expect("White(1): ")) << s.output();
  EXPECT_TRUE(s.Expect(" [pondering]\n")) << s.output();
  EXPECT_NE(LinesWith(s.output(), "[pondering]").at(0).find("Black(1): "), std::string::npos);
}

TEST_F(PonderTest, HintNamesThePonderMoveAndQuestionMarkMovesNow) {
  Session s(Terminal());
  s.Send("st 100");
  s.Send("e4");
  // "?" makes the engine play the best move it has found so far.
  ASSERT_TRUE(s.Expect("time limit")) << s.output();
  s.Send("?");
  // It acts at its next look at the input: seconds in a sanitizer build.
  ASSERT_TRUE(s.Expect("Black(1): ", 60000)) << s.output();
  const std::string predicted = PredictedMove(s);
  ASSERT_FALSE(predicted.empty()) << s.output();
  s.Send("hint");
  EXPECT_TRUE(s.Expect("Hint: " + predicted + "\n")) << s.output();
  // "?" while pondering changes nothing: the ponder search goes on.
  s.Send("?");
  s.Send("hint");
  EXPECT_TRUE(s.Expect("Hint: " + predicted + "\n")) << s.output();
}

TEST_F(PonderTest, TheEngineEndsWhenItsInputEndsDuringPondering) {
  Session s(Terminal());
  s.Send("st 0.2");
  s.Send("e4");
  ASSERT_FALSE(PredictedMove(s).empty()) << s.output();
  EXPECT_EQ(s.Finish(60000), 0) << s.output();
}

}  // namespace
