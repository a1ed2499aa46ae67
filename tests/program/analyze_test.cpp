// Analyze mode as xboard's analysis mode and a console user drive it.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/program/session.h"

namespace {

class AnalyzeTest : public ::testing::Test {
 protected:
  SessionOptions Console() { return {{}, {}, dir.path}; }
  SessionOptions Xboard() { return {{"xboard"}, {}, dir.path}; }
  ScratchDir dir;
};

bool NextLine(Session& s, std::string* line) {
  const size_t from = s.cursor();
  if (!s.Expect("\n")) return false;
  *line = s.output().substr(from, s.cursor() - from - 1);
  return true;
}

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) n++;
  return n;
}

// Starts the analysis with thinking output, after `noise` and `setup`.
bool StartAnalysis(Session& s, const std::string& noise, const std::string& setup) {
  s.Send("post");
  s.Send("noise " + noise);
  s.Send(setup);
  s.Send("analyze");
  return s.Expect("Analyze Mode: type \"exit\" to terminate.\n");
}

const char kAfterE4[] = "setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b";

// The analysis runs without end; every line below reaches it during a search.
TEST_F(AnalyzeTest, XboardAnalysisTakesMovesUndoStatusAndExit) {
  Session s(Xboard());
  s.Send("post");
  s.Send("analyze");
  ASSERT_TRUE(s.Expect("Analyze Mode: type \"exit\" to terminate.\n")) << s.output();
  // Its lines as an interface reads them: depth, score, time, nodes, moves.
  const std::regex thinking(R"(\s*\d+\s+-?\d+\s+\d+\s+\d+\s+\S.*)");
  std::string line;
  bool shown = false;
  for (int i = 0; i < 50 && !shown && NextLine(s, &line); i++)
    shown = std::regex_match(line, thinking);
  EXPECT_TRUE(shown) << s.output();
  s.Send("e4");
  s.Send("e5");
  s.Send(".");
  EXPECT_TRUE(s.Expect("stat01: ")) << s.output();
  s.Send("undo");
  s.Send("exit");
  EXPECT_TRUE(s.Expect("analyze complete.\n")) << s.output();
  // Out of analysis the game goes on where the analysis left it (force
  // first: the engine now ponders, and the position is its own meanwhile).
  s.Send("force");
  s.Send("savepos");
  EXPECT_TRUE(s.Expect(kAfterE4)) << s.output();
  s.Send("st 0.1");
  s.Send("e5");
  s.Send("go");
  EXPECT_TRUE(s.Expect("move ")) << s.output();
}

TEST_F(AnalyzeTest, AnalyzeAgainRestartsTheAnalysisInsteadOfNestingOne) {
  Session s(Xboard());
  s.Send("analyze");
  ASSERT_TRUE(s.Expect("Analyze Mode: type \"exit\" to terminate.\n")) << s.output();
  s.Send("analyze");
  s.Send("d4");
  s.Send("exit");
  ASSERT_TRUE(s.Expect("analyze complete.\n")) << s.output();
  s.Send("st 0.1");
  s.Send("d5");
  // One exit leaves analyze mode: the move is the opponent's, and answered.
  EXPECT_TRUE(s.Expect("move ")) << s.output();
  s.Sync();
  EXPECT_EQ(Count(s.output(), "Analyze Mode:"), 1u);
  EXPECT_EQ(Count(s.output(), "analyze complete."), 1u);
}

// With a depth limit each analysis ends by itself, so the prompt after it
// tells the side to move and the move number.
TEST_F(AnalyzeTest, ConsoleMovesBackAndItsEdges) {
  Session s(Console());
  s.Send("sd 2");
  s.Send("analyze");
  ASSERT_TRUE(s.Expect("analyze.White(1): ")) << s.output();
  struct Step {
    const char* line;
    const char* prompt;
    bool replays;  // the game is rebuilt from its record
  };
  const Step steps[] = {
      {"e4", "analyze.Black(1): ", false},
      {"", "analyze.Black(1): ", false},  // an empty line takes nothing back
      {"back", "analyze.White(1): ", true},
      {"back", "analyze.White(1): ", true},  // nothing before the first move
      {"e4", "analyze.Black(1): ", false},
      {"e5", "analyze.White(2): ", false},
      {"Nf3", "analyze.Black(2): ", false},
      {"back 2", "analyze.Black(1): ", true},
      // No count to take back: nothing is, but the game is replayed.
      {"back 0", "analyze.Black(1): ", true},
      {"back -1", "analyze.Black(1): ", true},
      {"b", "analyze.White(1): ", true},
      {"xyz", "analyze.White(1): ", false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(std::string("line \"") + step.line + "\"");
    s.Send(step.line);
    const size_t from = s.cursor();
    ASSERT_TRUE(s.Expect(step.prompt)) << s.output().substr(from);
    // Only the prompt asked for came: no other side or move number first.
    const std::string between = s.output().substr(from, s.cursor() - from);
    EXPECT_EQ(Count(between, "analyze."), 1u) << between;
    EXPECT_EQ(Count(between, "NOTICE: "), step.replays ? 1u : 0u) << between;
    EXPECT_EQ(between.find("ERROR"), std::string::npos) << between;
  }
  EXPECT_NE(s.output().find("illegal move: xyz\n"), std::string::npos);
  // A clock update is no business of the analysis: no search follows it.
  s.Send("timeleft 100 100");
  s.Send("exit");
  EXPECT_TRUE(s.Expect("analyze complete.\n")) << s.output();
  s.Sync();
  EXPECT_EQ(s.Finish(), 0);
}

TEST_F(AnalyzeTest, MovesPlayedInAnalysisStayInTheGame) {
  Session s(Console());
  s.Send("sd 2");
  s.Send("analyze");
  s.Send("e4");
  s.Send("c5");
  s.Send("exit");
  ASSERT_TRUE(s.Expect("analyze complete.\n")) << s.output();
  s.Send("history");
  ASSERT_TRUE(s.Expect("  1  e4")) << s.output();
  EXPECT_TRUE(s.Expect("c5")) << s.output();
  EXPECT_TRUE(s.Expect("White(2): ")) << s.output();
}

// An analysis that ends by itself (a mate found, the depth limit) shows its
// last line, also before the search has passed the noise level, and the
// status request then tells that search's figures.
TEST_F(AnalyzeTest, XboardAnalysisThatEndsByItselfShowsItsLastLine) {
  struct Case {
    const char* setup;
    const char* line;  // depth, score, time, nodes (kept), the line
    const char* depth_and_moves;  // of the status line
  };
  const Case cases[] = {
      {"setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", R"(\t 4  32766 +\d+ +(\d+) +1\. Ra8#)",
       " 4 0 20"},
      {"setboard 6k1/5ppp/8/8/8/8/1Q3PPP/1R4K1 w - - 0 1",
       R"(\t 4  32766 +\d+ +(\d+) +1\. Qb8#)", " 4 0 31"},
      {"sd 3", R"(\t 3 +-?\d+ +\d+ +(\d+) +1\. \S+ \S+ 2\. .+)", " 3 0 20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setup);
    Session s(Xboard());
    ASSERT_TRUE(StartAnalysis(s, "1000000", c.setup)) << s.output();
    std::string line;
    ASSERT_TRUE(NextLine(s, &line)) << s.output();
    std::smatch found;
    ASSERT_TRUE(std::regex_match(line, found, std::regex(c.line))) << line;
    s.Send(".");
    ASSERT_TRUE(s.Expect("stat01: ")) << s.output();
    std::string status;
    ASSERT_TRUE(NextLine(s, &status));
    const std::regex figures(R"(\d+ )" + found[1].str() + c.depth_and_moves);
    EXPECT_TRUE(std::regex_match(status, figures)) << status << " after " << line;
    s.Send("exit");
    EXPECT_TRUE(s.Expect("analyze complete.\n")) << s.output();
  }
}

// An analysis that has ended by itself waits for the next line: a ping
// then is answered at once, and every ping gets its own pong.
TEST_F(AnalyzeTest, XboardPingsAfterTheAnalysisEndedAreAnsweredAtOnce) {
  struct Case {
    const char* position;
    int last_lines;  // lines of the last iteration before the search ends
  };
  const Case cases[] = {
      // Mate in one: the search stops after its fourth iteration, whose line
      // comes when its first move is searched and again at its end.
      {"setboard 6k1/5ppp/8/8/8/8/5PPP/R5K1 w - - 0 1", 2},
      // Mated already: there is nothing to search.
      {"setboard R5k1/5ppp/8/8/8/8/5PPP/6K1 b - - 0 1", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    Session s(Xboard());
    ASSERT_TRUE(StartAnalysis(s, "0", c.position)) << s.output();
    for (int i = 0; i < c.last_lines; i++) ASSERT_TRUE(s.Expect("\t 4 ")) << s.output();
    s.Send("ping 11");
    s.Send("ping 12");
    EXPECT_TRUE(s.Expect("pong 11\n")) << s.output();
    EXPECT_TRUE(s.Expect("pong 12\n")) << s.output();
    s.Send("exit");
    EXPECT_TRUE(s.Expect("analyze complete.\n")) << s.output();
    s.Sync();
    EXPECT_EQ(Count(s.output(), "pong 11\n"), 1u) << s.output();
    EXPECT_EQ(Count(s.output(), "pong 12\n"), 1u) << s.output();
  }
}

TEST_F(AnalyzeTest, TheEngineEndsWhenTheInterfaceGoesAwayDuringAnalysis) {
  Session s(Xboard());
  s.Send("analyze");
  ASSERT_TRUE(s.Expect("Analyze Mode: type \"exit\" to terminate.\n")) << s.output();
  EXPECT_EQ(s.Finish(60000), 0) << s.output();
  EXPECT_NE(s.output().find("analyze complete.\n"), std::string::npos) << s.output();
}

}  // namespace
