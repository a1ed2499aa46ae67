// Whole evaluations worked out by hand: the start position, the side to
// move's bonus, a drawn ending held to the draw score and the mating drive
// of bishop and knight.
#include <gtest/gtest.h>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"
#include "tests/unit/evaluation_support.h"
#include "tests/unit/test_support.h"

namespace {

class Scores : public EvaluationFixture {
 protected:
  int Score(const char* fen, int side) {
    Set(fen);
    wtm = side;
    return Evaluate(tree.get(), 1, side, -99999, 99999);
  }
};

TEST_F(Scores, StartPositionIsTheSideToMovesBonus) {
  const char* start = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
  EXPECT_EQ(Score(start, WHITE), wtm_bonus);
  EXPECT_EQ(Score(start, BLACK), wtm_bonus);
}

TEST_F(Scores, OnlyTheBonusDependsOnTheSideToMove) {
  const char* fens[] = {
      "5rk1/1ppb3p/p1pb4/6q1/3P1p1r/2P1R2P/PP1BQ1P1/5RKN w - -",
      "r1b2rk1/pp1nqppp/2p1p3/3pP3/2PP4/2N2N2/PP3PPP/R2QKB1R w KQ -",
      "2r3k1/pp3ppp/4p3/3p4/3P1P2/P3K3/1P4PP/2R5 w - -",
  };
  for (const char* fen : fens) {
    int white = Score(fen, WHITE);
    int black = Score(fen, BLACK);
    EXPECT_EQ(white + black, 2 * wtm_bonus) << fen;  // both in their own view
  }
}

TEST_F(Scores, BareKingsAndTheWrongBishopAreDraws) {
  shared->draw_score[WHITE] = 0;
  EXPECT_EQ(Score("4k3/8/8/8/8/8/8/4K3 w - -", WHITE), 0);
  EXPECT_EQ(Score("4k3/8/8/8/8/8/8/4K3 w - -", BLACK), 0);
  // h-pawn and a light bishop against the king in the corner.
  EXPECT_EQ(Score("7k/8/8/7P/8/8/4B3/2K5 w - -", WHITE), 0);
  EXPECT_EQ(Score("7k/8/8/7P/8/8/4B3/2K5 w - -", BLACK), 0);
  // The dark bishop controls h8: a won ending.
  EXPECT_GT(Score("7k/8/8/7P/8/8/3B4/2K5 w - -", WHITE), bishop_value);
}

TEST_F(Scores, BishopAndKnightDriveToTheBishopsCorner) {
  // Material 325 + 325, one knight -16, more piece units +90, the side to
  // move's 5, and the lone king on the dark corner 99.
  EXPECT_EQ(Score("8/8/8/8/8/2K1B3/4N3/k7 w - -", WHITE), 650 - 16 + 90 + 5 + 99);
  EXPECT_EQ(Score("8/8/8/8/8/2K1B3/4N3/k7 w - -", BLACK), -(650 - 16 + 90 - 5 + 99));
  // On the wrong corner the drive is only 30.
  EXPECT_EQ(Score("8/8/8/8/8/2K1B3/4N3/7k w - -", WHITE), 650 - 16 + 90 + 5 + 30);
}

}  // namespace
