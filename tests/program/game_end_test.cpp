// How games end: draw claims after either side's move, the answer to a draw
// offer, resignation, mate and stalemate, at the console and under xboard.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/program/session.h"

namespace {

// Black's king shuttles between g8 and h8, its only move each time (the rook
// holds the seventh rank and the knight f8), while White's king is free.
const char kShuttle[] = "setboard 6k1/3NR3/8/8/8/8/8/K7 w";

// White's king walks 50 squares that it never visits twice.
std::vector<std::string> KingWalk() {
  std::vector<std::string> squares;
  auto rank = [&](int r, bool rightwards, int from_file, int to_file) {
    for (int f = from_file; rightwards ? f <= to_file : f >= to_file; f += rightwards ? 1 : -1)
      squares.push_back(std::string(1, static_cast<char>('a' + f)) + std::to_string(r));
  };
  rank(1, true, 1, 7);
  rank(2, false, 7, 0);
  rank(3, true, 0, 7);
  rank(4, false, 7, 0);
  rank(5, true, 0, 7);
  rank(6, false, 7, 0);
  rank(7, true, 0, 2);
  return squares;
}

class GameEndTest : public ::testing::Test {
 protected:
  SessionOptions Console() { return {{}, {}, dir.path}; }
  SessionOptions Xboard() { return {{"xboard"}, {}, dir.path}; }
  ScratchDir dir;
};

TEST_F(GameEndTest, RepetitionClaimsAtTheConsoleAfterEitherSidesMove) {
  Session s(Console());
  s.Send("sd 4");
  s.Send(kShuttle);
  // Black's third Kg8 with White's king on a1 repeats the start a third time.
  for (const char* move : {"Kb1", "Ka1", "Kb1"}) {
    s.Send(move);
    ASSERT_TRUE(s.Expect("Black(")) << s.output();
  }
  s.Send("Ka1");
  ASSERT_TRUE(s.Expect("I claim a draw by 3-fold repetition after my move.\n")) << s.output();
  // White's next Kb1 repeats the position after its first Kb1 a third time.
  s.Send("Kb1");
  EXPECT_TRUE(s.Expect("I claim a draw by 3-fold repetition.\n")) << s.output();
}

TEST_F(GameEndTest, FiftyMoveClaimsAtTheConsoleAfterEitherSidesMove) {
  Session s(Console());
  s.Send("sd 4");
  s.Send(kShuttle);
  const std::vector<std::string> walk = KingWalk();
  ASSERT_EQ(walk.size(), 50u);
  for (const std::string& square : walk) s.Send("K" + square);
  // Black's fiftieth reply is the hundredth half-move without a capture or
  // a pawn move.
  ASSERT_TRUE(s.Expect("I claim a draw by the 50 move rule after my move.\n")) << s.output();
  EXPECT_EQ(s.output().find("3-fold"), std::string::npos);
  s.Send("Kb8");
  EXPECT_TRUE(s.Expect("I claim a draw by the 50 move rule.\n")) << s.output();
}

TEST_F(GameEndTest, InsufficientMaterialIsClaimedWhenTheLastPieceGoes) {
  Session s(Console());
  s.Send("sd 4");
  s.Send("setboard 8/8/8/4k3/8/2n5/1B6/K7 w");
  s.Send("Bxc3+");
  EXPECT_TRUE(s.Expect("I claim a draw due to insufficient material.\n")) << s.output();
}

// A knight each can still mate (with help): no claim that an interface would
// reject as false.
TEST_F(GameEndTest, AKnightEachIsNoClaim) {
  Session s(Console());
  s.Send("sd 4");
  s.Send("setboard 8/8/8/4k3/8/2n5/5N2/K6r w");
  s.Send("Nxh1");
  const std::string seen = s.Sync();
  EXPECT_EQ(seen.find("insufficient material"), std::string::npos) << seen;
}

// Under xboard a claim is a result line; one that follows the engine's own
// move comes after the move it belongs to.
TEST_F(GameEndTest, XboardResultLinesForClaimsFollowTheMoveTheyBelongTo) {
  Session s(Xboard());
  s.Send("new");
  s.Send("force");
  s.Send("sd 4");
  s.Send(kShuttle);
  for (const char* move : {"Kb1", "Kh8", "Ka1", "Kg8", "Kb1", "Kh8", "Ka1"}) s.Send(move);
  std::string quiet = s.Sync();
  EXPECT_EQ(quiet.find("1/2-1/2"), std::string::npos) << quiet;
  s.Send("go");
  ASSERT_TRUE(s.Expect("move Kg8\n")) << s.output();
  const std::string after = s.Sync();
  EXPECT_EQ(after.find("1/2-1/2 {Drawn by 3-fold repetition}\n"), 0u) << after;
  const size_t before_move = s.output().rfind("move Kg8\n");
  EXPECT_EQ(s.output().rfind("1/2-1/2", before_move), std::string::npos) << s.output();

  // In force mode every move is the opponent's: the claim comes at once.
  s.Send("force");
  s.Send("Kb1");
  EXPECT_EQ(s.Sync().find("1/2-1/2 {Drawn by 3-fold repetition}\n"), 0u);
}

TEST_F(GameEndTest, XboardFiftyMoveAndMaterialResultLines) {
  Session s(Xboard());
  s.Send("new");
  s.Send("force");
  s.Send(kShuttle);
  const std::vector<std::string> walk = KingWalk();
  for (size_t i = 0; i < walk.size(); i++) {
    s.Send("K" + walk[i]);
    s.Send(i % 2 ? "Kg8" : "Kh8");
  }
  std::string claims = s.Sync();
  EXPECT_EQ(LinesWith(claims, "1/2-1/2 {Drawn by 50-move rule}").size(), 1u) << claims;

  s.Send("new");
  s.Send("force");
  s.Send("setboard 8/8/8/4k3/8/2n5/1B6/K7 w");
  s.Send("Bxc3+");
  claims = s.Sync();
  EXPECT_NE(claims.find("1/2-1/2 {Insufficient material}\n"), std::string::npos) << claims;
}

// A lost position for the engine (Black): two queens against a lone king.
const char kLost[] = "setboard k7/8/8/8/8/8/1QQ5/K7 w";

// The engine plays on at the console after a result; an interface takes the
// result as the end of the game, and no move follows it there.
TEST_F(GameEndTest, DrawOffersAreAnsweredByTheSearchValue) {
  struct Case {
    bool xboard;
    const char* position;
    std::vector<std::string> lines;  // in order, before the engine's move
    bool moves;                      // the engine's move follows
  };
  const Case cases[] = {
      {false, nullptr, {"Draw declined.\n"}, true},
      {false, kLost, {"Draw accepted.\n", "1/2-1/2 {Draw agreed}\n"}, true},
      {true, nullptr, {"tellics decline\n"}, true},
      {true, kLost, {"tellics draw\n", "1/2-1/2 {Draw agreed}\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xboard ? "xboard" : "console") + (c.position ? ", lost" : ""));
    Session s(c.xboard ? Xboard() : Console());
    s.Send("sd 3");
    if (c.position) s.Send(c.position);
    s.Send("draw");
    s.Send(c.position ? "Kb1" : "e4");
    for (const std::string& line : c.lines) EXPECT_TRUE(s.Expect(line)) << s.output();
    const std::string after = s.Sync();
    EXPECT_EQ(after.find(c.xboard ? "move " : "Black(1): ") != std::string::npos, c.moves)
        << after;
    EXPECT_EQ(s.output().find(c.lines.size() > 1 ? "declin" : "accepted"), std::string::npos);
  }
}

TEST_F(GameEndTest, TheEngineResignsALostGame) {
  struct Case {
    bool xboard;
    std::vector<std::string> lines;
    bool moves;
  };
  const Case cases[] = {
      {false, {"1-0 {Black resigns}\n", "Black(1): K"}, true},
      {true, {"tellics resign\n", "1-0 {Black resigns}\n"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xboard ? "xboard" : "console");
    Session s(c.xboard ? Xboard() : Console());
    s.Send("sd 3");
    s.Send("resign 9 1");
    s.Send(kLost);
    s.Send("Kb1");
    for (const std::string& line : c.lines) EXPECT_TRUE(s.Expect(line)) << s.output();
    EXPECT_EQ(s.Sync().find("move ") != std::string::npos, c.xboard && c.moves) << s.output();
    // The next game starts without the result of this one.
    s.Send("new");
    s.Send("savegame");
    EXPECT_TRUE(s.Expect("[Result \"*\"]\n")) << s.output();
  }
}

// After a draw is agreed the engine resigns no more, and after it has
// resigned it agrees no draw; a game that the opponent's move has ended by
// mate agrees none either.
TEST_F(GameEndTest, OneGameHasOneResult) {
  struct Case {
    const char* name;
    bool xboard;
    const char* position;
    bool offer_first;  // the draw offer comes before our first move
    std::vector<std::string> moves;  // ours, as White
    const char* result;  // the one result line of the game
  };
  const Case cases[] = {
      {"agreed, then lost", false, kLost, true, {"Kb1", "Kc1"}, "1/2-1/2 {Draw agreed}\n"},
      {"agreed, then lost, xboard", true, kLost, true, {"Kb1"}, "1/2-1/2 {Draw agreed}\n"},
      {"resigned, then offered", false, kLost, false, {"Kb1", "Kc1"}, "1-0 {Black resigns}\n"},
      {"mated", false, "setboard k7/8/1K6/8/8/8/8/7R w", true, {"Rh8#"}, "1-0 {White mates}\n"},
      {"mated, xboard", true, "setboard k7/8/1K6/8/8/8/8/7R w", true, {"Rh8#"},
       "1-0 {White mates}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(c.xboard ? Xboard() : Console());
    s.Send("sd 3");
    s.Send("resign 9 1");
    s.Send(c.position);
    if (c.offer_first) s.Send("draw");
    for (size_t i = 0; i < c.moves.size(); i++) {
      s.Send(c.moves[i]);
      ASSERT_TRUE(s.Expect(i == 0 ? c.result : "Black(2): ")) << s.output();
      if (!c.offer_first) s.Send("draw");
    }
    s.Sync();
    const std::string& seen = s.output();
    EXPECT_EQ(LinesWith(seen, "1-0").size() + LinesWith(seen, "1/2-1/2").size(), 1u) << seen;
  }
}

// The engine's draw offer is for the game and position it was made in.
TEST_F(GameEndTest, AnOfferEndsWithItsGame) {
  struct Case {
    bool xboard;
    const char* between;  // sent between the offer and the opponent's draw
    bool agreed;
  };
  const Case cases[] = {
      {false, nullptr, true},
      {false, "new", false},
      {false, "setboard 4k3/8/8/8/8/8/8/R3K3 w", false},
      {true, nullptr, true},
      {true, "new", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xboard ? "xboard, " : "console, ") +
                 (c.between ? c.between : "nothing"));
    Session s(c.xboard ? Xboard() : Console());
    s.Send("sd 4");
    s.Send("setboard 2b1kb2/8/8/8/8/8/8/2B1KB2 w - -");
    s.Send("go");
    ASSERT_TRUE(s.Expect(c.xboard ? "offer draw\n" : "I offer a draw.\n")) << s.output();
    if (c.between) s.Send(c.between);
    s.Send("draw");
    const std::string answer = s.Sync();
    EXPECT_EQ(answer.find("1/2-1/2 {Draw agreed}\n") != std::string::npos, c.agreed) << answer;
    s.Send("savegame");
    EXPECT_TRUE(s.Expect(c.agreed ? "[Result \"1/2-1/2\"]\n" : "[Result \"*\"]\n"))
        << s.output();
  }
}

TEST_F(GameEndTest, ResignationNeedsTheWholeStreak) {
  Session s(Console());
  s.Send("sd 3");
  s.Send("resign 9 2");
  s.Send(kLost);
  s.Send("Kb1");
  ASSERT_TRUE(s.Expect("Black(1): K")) << s.output();
  EXPECT_EQ(s.output().find("resigns"), std::string::npos);
  // Away from a1, so that Black cannot escape into a repetition.
  s.Send("Kc1");
  EXPECT_TRUE(s.Expect("1-0 {Black resigns}\n")) << s.output();
}

TEST_F(GameEndTest, MateAndStalemateResults) {
  struct Case {
    bool xboard;
    const char* position;
    const char* move;  // ours, as White
    std::vector<std::string> lines;  // in order
  };
  const Case cases[] = {
      // The engine (Black) mates at once: the result follows its move.
      {false, "setboard 8/8/8/8/8/5k2/q7/7K w", "Kg1", {"Black(1): Q", "0-1 {Black mates}\n"}},
      {true, "setboard 8/8/8/8/8/5k2/q7/7K w", "Kg1", {"move Q", "0-1 {Black mates}\n"}},
      // We mate the engine, or leave it without a move.
      {false, "setboard k7/8/1K6/8/8/8/8/7R w", "Rh8#", {"1-0 {White mates}\n"}},
      {true, "setboard k7/8/1K6/8/8/8/8/7R w", "Rh8#", {"1-0 {White mates}\n"}},
      {false, "setboard k7/8/8/1Q6/8/8/8/7K w", "Qb6", {"stalemate\n"}},
      {true, "setboard k7/8/8/1Q6/8/8/8/7K w", "Qb6", {"1/2-1/2 {stalemate}\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xboard ? "xboard " : "console ") + c.position + " " + c.move);
    Session s(c.xboard ? Xboard() : Console());
    s.Send("sd 3");
    s.Send(c.position);
    s.Send(c.move);
    for (const std::string& line : c.lines) EXPECT_TRUE(s.Expect(line)) << s.output();
    s.Sync();
    // No move from an engine that has none.
    if (c.lines.size() == 1) {
      EXPECT_EQ(s.output().find(c.xboard ? "move " : "Black(1): "), std::string::npos)
          << s.output();
    }
  }
}

}  // namespace

namespace {

// The result lines of `text`.
size_t ResultLines(const std::string& text) {
  return LinesWith(text, "1-0 {").size() + LinesWith(text, "0-1 {").size() +
         LinesWith(text, "1/2-1/2 {").size();
}

// Under xboard the opponent's move that ends the game is its last: one
// result line and no move of ours after it, also when we pondered on it.
TEST_F(GameEndTest, XboardAMoveThatEndsTheGameGetsOneResultAndNoMove) {
  struct Case {
    const char* name;
    const char* position;
    std::vector<std::string> moves;  // entered in force mode
    const char* ours;                // our forced or expected move after go
    std::string theirs;              // the move that ends the game
    const char* result;
  };
  // 98 half-moves of the shuttle, Black first: our forced king move is the
  // 99th and White's next one the 100th without a capture or pawn move.
  std::vector<std::string> fifty;
  const std::vector<std::string> walk = KingWalk();
  for (size_t i = 0; i + 1 < walk.size(); i++) {
    fifty.push_back(i % 2 ? "Kg8" : "Kh8");
    fifty.push_back("K" + walk[i]);
  }
  // The same count, with White's king ending on g6, so that the hundredth
  // half-move can be a mate: the mate ends the game, not the count.
  std::vector<std::string> fifty_to_mate;
  std::vector<std::string> mate_walk(walk.begin(), walk.begin() + 31);  // ranks 1 to 4
  for (const char* square : {"a5", "a6", "a7", "b7", "c7", "c6", "b6", "b5", "c5", "d5", "e6",
                             "e5", "f5", "f6", "g5", "h5", "h6", "g6"})
    mate_walk.push_back(square);
  for (size_t i = 0; i < mate_walk.size(); i++) {
    fifty_to_mate.push_back(i % 2 ? "Kg8" : "Kh8");
    fifty_to_mate.push_back("K" + mate_walk[i]);
  }
  const Case cases[] = {
      {"repetition", "setboard 8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 1",
       {"Kf4", "Kf6", "Kg4", "Kg6", "Kf4", "Kf6", "Kg4", "Kg6"}, "move Kf4\n", "Kf6",
       "1/2-1/2 {Drawn by 3-fold repetition}\n"},
      {"50 moves", "setboard 6k1/3NR3/8/8/8/8/8/K7 b", fifty, "move Kg8\n",
       "K" + walk.back(), "1/2-1/2 {Drawn by 50-move rule}\n"},
      {"mate on the hundredth half-move", "setboard 6k1/3NR3/8/8/8/8/8/K7 b", fifty_to_mate,
       "move Kg8\n", "Re8#", "1-0 {White mates}\n"},
      // The knight is pinned, so our king's step is forced.
      {"material", "setboard k1K5/1n6/8/8/4B3/8/8/8 b", {}, "move Ka7\n", "Bxb7",
       "1/2-1/2 {Insufficient material}\n"},
      {"mate", "setboard k7/8/1K6/8/8/8/8/7R b", {}, "move Kb8\n", "Rh8#",
       "1-0 {White mates}\n"},
      {"stalemate", "setboard k7/1nK5/8/8/4B3/8/7P/8 b", {}, "move Ka7\n", "Bxb7",
       "1/2-1/2 {stalemate}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session s(Xboard());
    // The depth limit makes our choice in the drawn ending the same on any
    // machine: a search cut by the clock picks other king moves at low depths.
    for (const char* line : {"new", "hard", "post", "sd 20", "level 0 1 0.2", "force"})
      s.Send(line);
    s.Send(c.position);
    for (const std::string& move : c.moves) s.Send(move);
    s.Send("time 6000");
    s.Send("otim 6000");
    s.Send("go");
    ASSERT_TRUE(s.Expect(c.ours)) << s.output();
    const size_t from = s.cursor();
    s.Send(c.theirs);
    ASSERT_TRUE(s.Expect(c.result)) << s.output().substr(from);
    // A move of ours would come before the pong: a ping waits for it.
    s.Sync();
    const std::string after = s.output().substr(from);
    EXPECT_EQ(after.find("\nmove "), std::string::npos) << after;
    EXPECT_EQ(ResultLines(after), 1u) << after;
  }
}

// The engine's own mate with the hundredth half-move without a capture or a
// pawn move wins: the search does not score the mated side's node as a draw.
TEST_F(GameEndTest, XboardTheEngineMatesWithTheHundredthHalfMove) {
  const char* const moves =
      "Nc6 Ka1 Na5 Ka2 Nc4 Rd7 Nd6 Ne2 Nc4 Nc1 Nb2 Rd5 Kh8 Ka3 Na4 Rf5 Kg8 Ne2 Nb2 Nc1 Kh8 Kb4 "
      "Nd3+ Kb3 Nc5+ Kc2 Kg8 Ne2 Kf8 Rh5 Kg8 Rh3 Nb7 Kc3 Kh8 Kd2 Nd6 Ng3 Nb7 Ke1 Nd8 Nh1 Nc6 "
      "Rh6 Nd8 Ke2 Ne6 Kd1 Nf8 Rh4 Ng6 Rb4 Nh4 Rb3 Kg8 Rb5 Nf3 Rg5 Nd2 Re5 Nf3 Re1 Kf8 Ng3 Kg8 "
      "Re7 Ne5 Rc7 Nf3 Ne4 Nh2 Nc5 Kh8 Nb7 Nf3 Rc3 Ng5 Rg3 Ne4 Nd8 Nf2+ Ke2 Ng4 Rc3 Nh2 Rc8 "
      "Kg8 Rb8 Nf3 Kf1 Nd2+ Kf2 Nc4 Kf1 Nd2+ Kf2 Ne4+ Ke2 Kf8";
  for (const char* mode : {"easy", "hard"}) {
    SCOPED_TRACE(mode);
    Session s(Xboard());
    for (const char* line : {"new", mode, "level 0 1 0", "force",
                             "setboard 1n4k1/5ppp/8/8/8/8/8/1K1R2N1 b - - 0 1"})
      s.Send(line);
    std::istringstream words(moves);
    int half_moves = 0;
    for (std::string move; words >> move; half_moves++) s.Send(move);
    ASSERT_EQ(half_moves, 99);
    s.Send("time 6000");
    s.Send("otim 6000");
    s.Send("go");
    ASSERT_TRUE(s.Expect("move ")) << s.output();
    const size_t from = s.cursor();
    s.Sync();
    const std::string after = s.output().substr(from);
    EXPECT_EQ(after.find("Nc6"), 0u) << after;
    EXPECT_NE(after.find("1-0 {White mates}\n"), std::string::npos) << after;
    EXPECT_EQ(after.find("1/2-1/2"), std::string::npos) << after;
  }
}

// Moves taken back to before a resignation reopen the game: the engine
// resigns again when it stands as badly as before.
TEST_F(GameEndTest, ATakeBackReopensAResignedGame) {
  struct Case {
    bool xboard;
    std::vector<std::string> take_back;  // to White's first move, or Black's
    const char* then;                    // what makes the engine search again
  };
  const Case cases[] = {
      {false, {"remove"}, "Kb1"},
      {false, {"undo", "undo"}, "Kb1"},
      {false, {"reset 1"}, "Kb1"},
      {false, {"read game.pgn"}, "go"},
      {true, {"undo"}, "Kb1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.xboard ? "xboard: " : "console: ") + c.take_back[0]);
    dir.Write("game.pgn", "1. Kb1 *\n");
    Session s(c.xboard ? Xboard() : Console());
    s.Send("sd 3");
    s.Send("resign 9 1");
    s.Send(kLost);
    s.Send("Kb1");
    ASSERT_TRUE(s.Expect("1-0 {Black resigns}\n")) << s.output();
    s.Sync();
    for (const std::string& line : c.take_back) s.Send(line);
    s.Send("savegame");
    EXPECT_TRUE(s.Expect("[Result \"*\"]\n")) << s.output();
    s.Send(c.then);
    EXPECT_TRUE(s.Expect("1-0 {Black resigns}\n")) << s.output();
  }
}

// After a take-back to before an agreed draw an offer is answered again.
TEST_F(GameEndTest, ATakeBackReopensADrawnGame) {
  for (const bool xboard : {false, true}) {
    SCOPED_TRACE(xboard ? "xboard" : "console");
    Session s(xboard ? Xboard() : Console());
    s.Send("sd 4");
    s.Send("setboard 2b1kb2/8/8/8/8/8/8/2B1KB2 w - -");
    s.Send("go");
    ASSERT_TRUE(s.Expect(xboard ? "offer draw\n" : "I offer a draw.\n")) << s.output();
    s.Send("draw");
    ASSERT_TRUE(s.Expect("1/2-1/2 {Draw agreed}\n")) << s.output();
    s.Sync();
    // Our move with the offer goes; now the opponent offers before it.
    s.Send("undo");
    s.Send("draw");
    s.Send("go");
    EXPECT_TRUE(s.Expect(xboard ? "tellics decline\n" : "Draw declined.\n")) << s.output();
  }
}

}  // namespace
