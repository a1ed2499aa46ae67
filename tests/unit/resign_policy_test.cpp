// The resignation and draw-offer policy: streaks of bad or drawish moves,
// the clock condition, and the texts for each kind of opponent.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interface/interface.h"
#include "tests/unit/search_support.h"

namespace {

// Material with pawns: never drawn by material.
const char kPawns[] = "4k3/p7/8/8/8/8/P7/4K3 w - -";
// Bishop and knight each: drawish when the score is the draw score.
const char kMinorPairs[] = "2bnk3/8/8/8/8/8/8/2BNK3 w - -";

class ResignPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGamePosition(kPawns);
    resign_threshold = 9;
    resign_count = 5;
    resign_counter = 0;
    draw_count = 5;
    draw_counter = 0;
    offer_draws = 1;
    draw_offered = 0;
    draw_offer_pending = 0;
    game_decided = 0;
    game_over = 0;
    xboard_mode = ics_mode = 0;
    alarm_character = 0;
    speech = 0;
    shared->display_options = 4095;
    shared->engine_white = 1;
    shared->tc_increment = 0;
    shared->tc_time_remaining_opponent = 180000;
    shared->draw_score[0] = shared->draw_score[1] = 0;
    shared->moves_out_of_book = 10;
    std::snprintf(pgn_result, sizeof pgn_result, "*");
  }
  void TearDown() override {
    shared->display_options = 0;
    draw_offered = draw_offer_pending = game_decided = 0;
  }

  // One engine move with `value`; what it did: 'R' resigned, 'D' offered a
  // draw, '.' neither. Counts the move out of book as the game loop does.
  char Move(int value) {
    ::testing::internal::CaptureStdout();
    ResignOrDraw(tree0, value);
    const std::string out = ::testing::internal::GetCapturedStdout();
    shared->moves_out_of_book++;
    const bool resigned = out.find("resigns") != std::string::npos;
    const bool offered = draw_offered != 0;
    return resigned ? (offered ? '!' : 'R') : offered ? 'D' : '.';
  }

  std::string Moves(const std::vector<int>& values) {
    std::string what;
    for (int v : values) what += Move(v);
    return what;
  }
};

TEST_F(ResignPolicyTest, StreaksOfBadMoves) {
  struct Case {
    const char* name;
    int threshold, count;
    std::vector<int> values;
    const char* expected;
  };
  const Case cases[] = {
      {"five bad moves resign on the fifth", 9, 5, {-901, -5000, -32467, -901, -1000}, "....R"},
      {"-900 is not bad and breaks the streak", 9, 5, {-901, -901, -901, -901, -900, -901},
       "......"},
      {"a mate 20 plies away breaks it, one 2 plies away counts", 9, 5,
       {-32766, -32766, -32748, -32766, -32766, -32766, -32766, -32766}, ".......R"},
      {"a mate 14 plies away is bad, 15 plies away is not", 9, 2,
       {-32754, -32754, -32753, -32754}, ".R.."},
      {"a good move breaks it", 9, 3, {-1000, -1000, 50, -1000, -1000, -1000}, ".....R"},
      {"threshold 0 never resigns", 0, 1, {-5000, -32766, -5000}, "..."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    resign_threshold = c.threshold;
    resign_count = c.count;
    EXPECT_EQ(Moves(c.values), c.expected);
  }
}

TEST_F(ResignPolicyTest, StreaksCountOnlyWhileTheOpponentHasTime) {
  struct Case {
    int increment, opponent_clock;
    bool counts;
  };
  const Case cases[] = {
      {0, 3000, true}, {0, 2999, false}, {201, 0, true}, {200, 2999, false}, {200, 3000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("increment " + std::to_string(c.increment) + ", opponent clock " +
                 std::to_string(c.opponent_clock));
    SetUp();
    shared->tc_increment = c.increment;
    shared->tc_time_remaining_opponent = c.opponent_clock;
    resign_counter = 3;
    draw_counter = 2;
    Move(-5000);
    EXPECT_EQ(resign_counter, c.counts ? 4 : 3);
    // Not drawish: a counted move clears the draw streak.
    EXPECT_EQ(draw_counter, c.counts ? 0 : 2);
  }
}

TEST_F(ResignPolicyTest, DrawishMovesOfferADrawOnceTheBookIsWellBehind) {
  shared->moves_out_of_book = 0;
  // Moves 1 to 4 after the book count for nothing; 5 to 9 make the streak.
  EXPECT_EQ(Moves({0, 1, -1, 0, 0, 1, 0, -1, 0}), "........D");
  EXPECT_EQ(draw_counter, 0);
  // The offer lasts one move.
  EXPECT_EQ(Move(120), '.');
}

TEST_F(ResignPolicyTest, DrawishIsWithinTwoOfTheDrawScoreEitherWay) {
  shared->draw_score[1] = 30;
  draw_count = 1;
  EXPECT_EQ(Moves({31, -29, 32, -28, 27}), "DD...");
}

TEST_F(ResignPolicyTest, AnOfferWinsOverAResignationInTheSameMove) {
  // A draw score so far down that one value is both bad and drawish.
  shared->draw_score[1] = -1000;
  EXPECT_EQ(Moves({-1000, -1000, -1000, -1000, -1000}), "....D");
  EXPECT_EQ(pgn_result, std::string("*"));
}

TEST_F(ResignPolicyTest, OffersSwitchedOffAreNeverMade) {
  offer_draws = 0;
  draw_count = 1;
  EXPECT_EQ(Moves({0, 0, 0}), "...");
  EXPECT_EQ(draw_offered, 0);
}

TEST_F(ResignPolicyTest, DrawnMaterialOffersEvenWithoutTimeOnTheClock) {
  SetGamePosition(kMinorPairs);
  shared->tc_time_remaining_opponent = 100;
  shared->draw_score[1] = 5;
  EXPECT_EQ(Move(5), 'D');
  // Not at the draw score: the material alone proves nothing.
  EXPECT_EQ(Move(6), '.');
}

// Once the game has its result, whoever gave it, the engine neither resigns
// nor offers or agrees a draw.
TEST_F(ResignPolicyTest, AGameWithAResultGetsNoOther) {
  struct Case {
    const char* name;
    const char* line;  // run first, or nullptr
    int first_value;   // the engine's first move, or 1 for none
  };
  const Case cases[] = {
      {"we resigned", nullptr, -5000},
      {"the opponent resigned", "resign", 1},
      {"a draw was agreed", "draw", 0},
  };
  AllocateCommandWords();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    resign_count = 1;
    draw_count = 1;
    if (c.first_value != 1) Move(c.first_value);  // resigns, or offers a draw
    if (c.line) {
      ::testing::internal::CaptureStdout();
      OptionCommand(tree0, "%s", c.line);
      ::testing::internal::GetCapturedStdout();
    }
    const std::string result = pgn_result;
    EXPECT_NE(result, "*");
    EXPECT_EQ(Moves({-5000, 0, -5000, 0}), "....");
    // Our own offer cannot be taken up either.
    draw_offered = 1;
    ::testing::internal::CaptureStdout();
    OptionCommand(tree0, "draw");
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Draw agreed"), std::string::npos);
    EXPECT_EQ(std::string(pgn_result), result);
  }
}

// A side without a legal move has lost or stalemated: no draw follows.
TEST_F(ResignPolicyTest, NoDrawIsAgreedAfterTheGameIsOver) {
  AllocateCommandWords();
  draw_offered = 1;
  game_over = 1;
  ::testing::internal::CaptureStdout();
  OptionCommand(tree0, "draw");
  EXPECT_EQ(::testing::internal::GetCapturedStdout().find("Draw agreed"), std::string::npos);
  EXPECT_EQ(std::string(pgn_result), "*");
}

TEST_F(ResignPolicyTest, TextsForEachOpponent) {
  struct Case {
    int xboard, ics, engine_white;
    int value;
    const char* output;
    const char* result;
  };
  const Case cases[] = {
      {0, 0, 1, -5000, "0-1 {White resigns}\n", "0-1"},
      {0, 0, 0, -5000, "1-0 {Black resigns}\n", "1-0"},
      {1, 0, 1, -5000, "tellics resign\n0-1 {White resigns}\n", "0-1"},
      {1, 1, 0, -5000, "tellics resign\n1-0 {Black resigns}\n", "1-0"},
      {0, 0, 1, 0, "\nI offer a draw.\n\n", "*"},
      {1, 0, 1, 0, "offer draw\n", "*"},
      {1, 1, 1, 0, "offer draw\n", "*"},
      {0, 1, 1, 0, "\n*draw\n", "*"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.output));
    SetUp();
    resign_count = 1;
    draw_count = 1;
    std::snprintf(pgn_result, sizeof pgn_result, "*");
    xboard_mode = c.xboard;
    ics_mode = c.ics;
    shared->engine_white = c.engine_white;
    ::testing::internal::CaptureStdout();
    ResignOrDraw(tree0, c.value);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(std::string(pgn_result), c.result);
  }
  xboard_mode = ics_mode = 0;
}

}  // namespace
