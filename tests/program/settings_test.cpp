// The settings, display, memory and report commands as a console user meets
// them: each row's main path, its usage or error line and its edge cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/program/session.h"

namespace {

struct Step {
  const char* line;
  const char* expected;  // text the line's output holds ("" for none)
  const char* absent;    // text it must not hold (nullptr for no check)
};

void RunSteps(Session& session, const std::vector<Step>& steps) {
  for (const Step& s : steps) {
    SCOPED_TRACE(s.line);
    session.Send(s.line);
    const std::string seen = session.Sync();
    EXPECT_NE(seen.find(s.expected), std::string::npos) << seen;
    if (s.absent) {
      EXPECT_EQ(seen.find(s.absent), std::string::npos) << seen;
    }
    EXPECT_FALSE(HasRuntimeError(session.errors()));
  }
}

class Settings : public ::testing::Test {
 protected:
  ScratchDir dir;
  Session session{SessionOptions{{}, {}, dir.path}};
};

TEST_F(Settings, SwitchesAndLevels) {
  RunSteps(session, {
      {"alarm on", "", "usage"},
      {"alarm maybe", "usage:  alarm on|off\n", nullptr},
      {"ans", "usage:  ansi on|off\n", nullptr},
      {"ansi off", "", "usage"},
      {"b x", "usage:  batch on|off\n", nullptr},
      {"batch off", "", "usage"},
      {"speech", "usage:  speech on|off\n", "Audio"},
      {"speech off", "Audio output disabled\n", nullptr},
      // Another word leaves the setting and reports it.
      {"speech maybe", "Audio output disabled\n", "usage"},
      {"sw", "usage:  swindle on|off\n", nullptr},
      {"swindle off", "", "usage"},
      {"output", "usage:  output long|short\n", "format"},
      {"output long", "output moves in long algebraic format\n", "usage"},
      {"output sideways", "usage:  output long|short\noutput moves in long algebraic format\n",
       nullptr},
      {"output short", "output moves in short algebraic format\n", nullptr},
      {"sh", "usage:  show book\n", nullptr},
      {"show b", "show book statistics\n", nullptr},
      {"show book", "don't show book statistics\n", nullptr},
      {"show nothing", "", "book"},
      {"tr", "Sorry, but I can't display traces unless compiled with -DTRACE\n"
             "usage:  trace <depth>\n", nullptr},
      {"trace 3", "trace=3\n", "usage"},
      {"k", "usage:  kibitz <level>\n", nullptr},
      {"kibitz lots", "ERROR.  \"lots\" is not a number from 0 to 15\n", nullptr},
      {"kibitz 2", "", "ERROR"},
      {"whisper", "usage:  whisper <level>\n", nullptr},
      {"whisper 99999999999999999999", "is not a number", nullptr},
      {"c", "usage:  channel <n> [title]\n", nullptr},
      {"channel 5 my*title", "", "usage"},
      {"no", "usage:  noise <n>\n", nullptr},
      {"noise 500", "noise level set to 500.\n", nullptr},
      {"noise -3", "is not a number", "set to"},
  });
}

TEST_F(Settings, SearchSettings) {
  RunSteps(session, {
      // Alone: the three settings, none of them changed.
      {"ext", "one-reply extension..................0.75\n"
              "in-check extension...................1.00\n"
              "mate thrt extension..................0.75\n", nullptr},
      {"extensions check 0.75", "in-check extension...................0.75\n", nullptr},
      {"extensions check 2", "in-check extension...................1.00\n", nullptr},
      {"extensions check -1", "in-check extension...................0.00\n", nullptr},
      {"extensions o 0.5", "one-reply extension..................0.50\n", nullptr},
      {"extensions", "one-reply extension..................0.50\n"
                     "in-check extension...................0.00\n"
                     "mate thrt extension..................0.75\n", nullptr},
      {"extensions mate deep", "ERROR.  \"deep\" is not a number\n", "extension"},
      {"selective 2 3", "null depth set to 2/3 (min/max)\n", nullptr},
      {"selective -1 -1", "null move disabled.\n", nullptr},
      {"sel", "usage: selective min max\nnull move disabled.\n", nullptr},
      {"selective 2 x", "is not a number", "null"},
      {"re", "usage:  reduce option value\ncurrent values are:\n"
             "reduce mindepth 1.0\nreduce value    1.0\n", nullptr},
      {"reduce mindepth 1.4", "reduce mindepth 1.0\n", nullptr},
      {"reduce value 3", "reduce value    0.8\n", nullptr},
      {"reduce value 1e9", "ERROR.  reduce values lie from 0 to 65\n", "current"},
      {"draws", "draw score set to    0.01 pawns.\n", nullptr},
      {"drawscore 25", "draw score set to    0.25 pawns.\n", nullptr},
      {"drawscore 1 2", "usage:  drawscore <n>\n", "set to"},
      {"drawscore lots", "is not a number", "set to"},
      {"po", "usage:  ponder off|on|<move>\n", nullptr},
      {"ponder off", "pondering disabled.\n", nullptr},
      {"ponder on", "pondering enabled.\n", nullptr},
      {"ponder e4", "", "illegal"},
      {"ponder Qxh7", "illegal move.\n", nullptr},
      {"se", "usage:  search <move>\n", nullptr},
      {"search Qh5", "illegal move.\n", nullptr},
      {"mod", "normal mode.\n", nullptr},
      {"mode tournament", "use 'settc' command if a game is restarted after tavlin\n"
                          "has been terminated for any reason.\ntournament mode.\n", nullptr},
      {"mode", "tournament mode.\n", nullptr},
      {"mode sideways", "usage:  mode normal|tournament\nnormal mode.\n", nullptr},
      {"mode match", "normal mode.\n", "usage"},
  });
}

TEST_F(Settings, SearchRestrictsTheNextSearchToOneMove) {
  RunSteps(session, {{"sd 3", "search depth set to 3.", nullptr},
                     {"ponder off", "pondering disabled.", nullptr},
                     // A move of the side not to move is tried for it too.
                     {"search a5", "", "illegal"},
                     {"search a4", "", "illegal"}});
  session.Send("go");
  EXPECT_TRUE(session.Expect("White(1): a4 \n"));
}

TEST_F(Settings, HashTablesAndTheirSizeRules) {
  RunSteps(session, {
      {"has", "hash table memory =    3M bytes.\n", nullptr},
      {"hash 48K", "hash table memory =   48K bytes.\n", nullptr},
      {"hash 47K", "ERROR.  Minimum hash table size is 48K bytes.\n", "memory ="},
      {"hash 1M", "hash table memory =  768K bytes.\n", nullptr},
      {"hash 64M", "hash table memory =   48M bytes.\n", nullptr},
      // Far more than the machine holds: the table in use stays.
      {"hash 100000M", "malloc() failed, not enough memory.\n"
                       "hash table memory =   48M bytes.\n", nullptr},
      {"hash 99999999999999999999M", "malloc() failed, not enough memory.\n", nullptr},
      {"hash 12q", "ERROR.  \"12q\" is not a size (a number, K or M)\n", "memory ="},
      {"hashp", "pawn hash table memory = 1280K bytes.\n", nullptr},
      {"hashp 16K", "pawn hash table memory =   10K bytes.\n", nullptr},
      {"hashp 15K", "ERROR.  Minimum pawn hash table size is 16K bytes.\n", "memory ="},
      {"hashp 1m", "pawn hash table memory =  640K bytes.\n", nullptr},
      {"ad", "usage:  adaptive NPS min max\n", nullptr},
      {"adaptive 100K 1M 16M 64K", "usage:  adaptive NPS min max\n", nullptr},
      {"adaptive fast 1M 16M 64K 1M", "is not a speed", "estimated"},
      {"adaptive 100K 16M 1M 64K 1M", "must not be below the minimums", "estimated"},
      {"adaptive 1.5M 1M 16M 64K 1M", "adaptive estimated NPS =  1500K\n"
                                      "adaptive minimum hsize =     1M\n"
                                      "adaptive maximum hsize =    16M\n"
                                      "adaptive minimum psize =    64K\n"
                                      "adaptive maximum psize =     1M\n", nullptr},
  });
  // The table still works after all that: a search runs.
  RunSteps(session, {{"sd 4", "", nullptr}, {"ponder off", "", nullptr}});
  session.Send("go");
  EXPECT_TRUE(session.Expect("White(1): "));
  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0);
}

TEST_F(Settings, AdaptiveSizingFollowsTheTimeControl) {
  RunSteps(session, {{"adaptive 100K 1M 16M 64K 1M", "adaptive maximum psize", nullptr}});
  // 40 moves in 5 minutes: 7.5 seconds a move, taken as 7, so 700K nodes
  // and 1400000 bytes wanted, which round down to 16384 buckets. That is
  // below the minimum of the interpolation, so the pawn table takes its
  // minimum, 64K, which rounds down to 1024 entries.
  session.Send("level 40 5 0");
  const std::string seen = session.Sync();
  EXPECT_NE(seen.find("hash table memory =  768K bytes.\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("pawn hash table memory =   40K bytes.\n"), std::string::npos) << seen;
}

TEST_F(Settings, InfoAtTheDefaults) {
  session.Send("inf");
  EXPECT_NE(session.Sync().find("Tavlin version 22.0\n"
                                "hash table memory =         3M bytes.\n"
                                "pawn hash table memory = 1280K bytes.\n"
                                "EGTB cache memory =         1M bytes.\n"
                                "60 moves/30 minutes 0 seconds primary time control\n"
                                "30 moves/15 minutes 0 seconds secondary time control\n"),
            std::string::npos);
  session.Send("level 0 5 3");
  session.Sync();
  session.Send("info");
  const std::string seen = session.Sync();
  EXPECT_NE(seen.find(" game/5 minutes primary time control\nincrement 3 seconds.\n"),
            std::string::npos)
      << seen;
}

TEST_F(Settings, EvaluationTermsListAndChange) {
  RunSteps(session, {
      // The empty index is 0, a heading.
      {"ev", "ERROR.  evaluation term 0 is not defined\n", nullptr},
      // An index outside the table names no term; a word is no index.
      {"evaluation 256 1", "ERROR.  evaluation term 256 is not defined\n", "not a number"},
      {"evaluation 999 1", "ERROR.  evaluation term 999 is not defined\n", "not a number"},
      {"evaluation -1 1", "ERROR.  evaluation term -1 is not defined\n", nullptr},
      {"evaluation 99999999999999999999 1",
       "ERROR.  evaluation term 99999999999999999999 is not defined\n", nullptr},
      {"evaluation pawn 1", "ERROR.  \"pawn\" is not a number from 0 to 255\n", nullptr},
      // A value that would pass for a mate score is refused.
      {"evaluation 1 40000", "ERROR.  \"40000\" is not a number from -32000 to 32000\n",
       "new:"},
      {"evaluation 1 -32001", "is not a number", "new:"},
      {"evaluation 1 150", "pawn value                       old:100  new:150\n", nullptr},
      // An index alone shows the term and changes nothing.
      {"evaluation 1", "  1  pawn value                           150\n", "new:"},
      {"evaluation 1 1 2", "this eval term requires exactly 1 value.\n", nullptr},
      {"evaluation 1 100", "old:150  new:100\n", nullptr},
      {"evaluation 13", " 13  pawn weak [n]                   \n"
                        "      0  10  20  30  40  50  60  70  80 \n", "requires"},
      {"evaluation 13 1 2 3", "this eval term (pawn weak [n]                    [13]) "
                              "requires exactly 9 values.\n", "old:"},
      {"evaluation 13 0 1 2 3 4 5 6 7 x", "is not a number", "old:"},
      {"evaluation 13 0 11 22 33 44 55 66 77 88",
       "13  pawn weak [n]                   \nold:\n"
       "      0  10  20  30  40  50  60  70  80 \nnew:\n"
       "      0  11  22  33  44  55  66  77  88 \n", nullptr},
      {"evaluation list", "------------raw piece values----------------\n"
                          "  1  pawn value                           100\n", nullptr},
      {"evaluation list", " 13  pawn weak [n]                   \n"
                          "      0  11  22  33  44  55  66  77  88 \n", nullptr},
  });
  // The largest term, more values than a board table.
  std::string open_files = "evaluation 56";
  for (int i = 0; i < 72; i++) open_files += i == 71 ? " 7" : " 1";
  session.Send(open_files);
  std::string changed = session.Sync();
  EXPECT_NE(changed.find("new:\n      1   1   1   1   1   1   1   1 \n"), std::string::npos)
      << changed;
  EXPECT_NE(changed.find("  1   7 \n"), std::string::npos) << changed;
  // A board table is typed rank 8 first: the first value is a8's.
  std::string table = "evaluation 19";
  for (int i = 0; i < 64; i++) table += i == 0 ? " 9" : " 0";
  session.Send(table);
  const std::string seen = session.Sync();
  EXPECT_NE(seen.find("new:\n      9   0   0   0   0   0   0   0  | 8\n"), std::string::npos)
      << seen;
}

TEST(SettingsDuringASearch, TermsChangeWhileTheEngineThinks) {
  ScratchDir dir;
  SessionOptions options{{}, {}, dir.path};
  options.terminal_input = true;  // so that the engine hears us while it thinks
  Session session(options);
  session.Send("ponder off");
  session.Send("st 120");
  // A pawn up: the game position's material depends on the pawn's value.
  session.Send("setboard r3k2r/pppp1ppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -");
  session.Send("evaluation 1 110");
  session.Send("go");
  ASSERT_TRUE(session.Expect("variation (1)"));
  // Piece values too: the game position's material follows once the search
  // has unwound, so the check after our move passes.
  session.Send("evaluation 1 120");
  EXPECT_TRUE(session.Expect("pawn value                       old:110  new:120\n"));
  session.Send("evaluation 3 340");
  EXPECT_TRUE(session.Expect("old:325  new:340\n"));
  session.Send("?");
  EXPECT_TRUE(session.Expect("Black(1): "));
  session.Send("savepos");
  EXPECT_NE(session.Sync().find(" b "), std::string::npos);
  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0);
}

// The pawn table with e2 and e4 at the ends of the range: after 1. e4 the
// pawn on e4 and Black's e7 (which reads e2's value) make a score far beyond
// the mate scores, already in the first iteration, where the clock is not
// yet looked at.
std::string PawnTableBeyondTheMateScores() {
  std::string line = "evaluation 19";
  for (int i = 0; i < 64; i++) {
    const char* square[] = {"e2", "e4"};
    const int rank = 8 - i / 8, file = i % 8;
    const std::string name{static_cast<char>('a' + file), static_cast<char>('0' + rank)};
    line += name == square[0] ? " -32000" : name == square[1] ? " 32000" : " 0";
  }
  return line;
}

TEST(SettingsDuringASearch, TermsBeyondTheMateScoresStillLetTheSearchEnd) {
  // At the console the search keeps its time limit.
  {
    ScratchDir dir;
    SessionOptions options{{}, {}, dir.path};
    options.terminal_input = true;
    Session session(options);
    session.Send("ponder off");
    session.Send(PawnTableBeyondTheMateScores());
    session.Send("st 1");
    session.Send("go");
    EXPECT_TRUE(session.Expect("Black(1): ")) << session.output().substr(0, 4000);
    session.Send("quit");
    EXPECT_EQ(session.Finish(), 0);
  }
  // Under an interface "?" and "quit" are heard during a long search.
  {
    ScratchDir dir;
    Session session(SessionOptions{{"xboard"}, {}, dir.path});
    session.Send("new");
    session.Send("post");
    session.Send(PawnTableBeyondTheMateScores());
    session.Send("st 60");
    session.Send("go");
    ASSERT_TRUE(session.Expect("\t")) << session.output().substr(0, 4000);
    session.Send("?");
    EXPECT_TRUE(session.Expect("move e4\n")) << session.output().substr(0, 4000);
    session.Send("go");
    ASSERT_TRUE(session.Expect("\t")) << session.output().substr(0, 4000);
    session.Send("quit");
    EXPECT_EQ(session.Finish(), 0);
  }
}

TEST_F(Settings, ScoreReportsTermByTerm) {
  session.Send("sc");
  EXPECT_NE(session.Sync().find("note: scores are for the white side\n"
                                "material evaluation.................   0.00\n"
                                "development.........................   0.00\n"
                                "passed pawn evaluation..............   0.00 (0.00)\n"
                                "passed pawn race evaluation.........   0.00\n"
                                "knight evaluation...................   0.00\n"
                                "bishop evaluation...................   0.00\n"
                                "rook evaluation.....................   0.00\n"
                                "queen evaluation....................   0.00\n"
                                "king evaluation.....................   0.00\n"
                                "mobility evaluation.................   0.00\n"
                                "combined evaluation.................   0.00\n"
                                "total evaluation....................   0.05\n"),
            std::string::npos);
  // White a knight up, Black to move: still White's view.
  session.Send("setboard 4k3/pppp4/8/8/8/8/PPPP4/1N2K3 b - -");
  session.Send("score");
  const std::string seen = session.Sync();
  ASSERT_EQ(LinesWith(seen, "material evaluation").size(), 1u) << seen;
  EXPECT_EQ(LinesWith(seen, "material evaluation")[0].find("-"), std::string::npos) << seen;
  EXPECT_EQ(LinesWith(seen, "total evaluation")[0].find("-"), std::string::npos) << seen;
}

TEST(Help, FoundFromAnyDirectory) {
  ScratchDir dir;  // holds no help file: the one beside the program serves
  Session session({{}, {}, dir.path});
  session.Send("help hash");
  std::string seen = session.Sync();
  EXPECT_NE(seen.find("hash [size]  shows or sets the transposition table size"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("hashp [size]"), std::string::npos) << seen;
  session.Send("he nosuchthing");
  EXPECT_NE(session.Sync().find("Sorry, no help available for \"nosuchthing\"\n"),
            std::string::npos);
  // "end" names a topic, not the markers that end every topic.
  session.Send("help end");
  EXPECT_NE(session.Sync().find("end, quit  end the program.\n"), std::string::npos);
  // Without a topic: the opening text up to its end marker.
  session.Send("help");
  seen = session.Sync();
  EXPECT_NE(seen.find("Tavlin chess engine help.\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("<end>"), std::string::npos) << seen;
  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0);
}

TEST(Help, TheCurrentDirectorysFileComesFirstAndPages) {
  ScratchDir dir;
  std::string long_topic = "<mine>\n";
  for (int i = 1; i <= 30; i++) long_topic += "line " + std::to_string(i) + "\n";
  dir.Write("tavlin.hlp", "my own help\n<end>\n" + long_topic + "<end>\n");
  Session session({{}, {}, dir.path});
  session.Send("help");
  EXPECT_NE(session.Sync().find("my own help\n"), std::string::npos);
  session.Send("help mine");
  EXPECT_TRUE(session.Expect("line 23\n<return> for more..."));
  session.Send("");  // the pager's line, not a command
  EXPECT_TRUE(session.Expect("line 30\n"));
  const std::string rest = session.Sync();
  EXPECT_EQ(rest.find("Illegal"), std::string::npos) << rest;
}

}  // namespace
