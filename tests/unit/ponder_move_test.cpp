// Where the move to ponder comes from, and that only a legal one is used: a
// kept line or a table entry can belong to another position.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "interface/interface.h"
#include "tests/unit/search_support.h"

namespace {

// White's knight on d2 is pinned by the bishop on b4: Nf3 and Nb3 are
// pseudo-legal but illegal.
const char kPinned[] = "4k3/8/8/8/1b6/8/3N4/4K3 w - -";

class PonderMoveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetGamePosition(kPinned);
    shared->display_options = 4095;
    ponder_move = 0;
  }
  void TearDown() override { shared->display_options = 0; }

  // Puts `move` in the table as the best move of the game position.
  void StoreTableMove(Move move) {
    tree0->current_move[0] = move;
    HashStore(tree0, 0, 8, WHITE, LOWER, 0, 0);
  }

  // The candidate and what was printed on the way.
  std::pair<Move, std::string> Candidate() {
    ::testing::internal::CaptureStdout();
    const Move m = PonderCandidate(WHITE);
    return {m, ::testing::internal::GetCapturedStdout()};
  }
};

TEST_F(PonderMoveTest, AKeptLegalMoveIsUsedAsItIs) {
  const Move kf2 = FindMove(tree0, 0, WHITE, "e1f2");
  ponder_move = kf2;
  StoreTableMove(FindMove(tree0, 0, WHITE, "e1e2"));
  const auto [move, out] = Candidate();
  EXPECT_EQ(move, kf2);
  EXPECT_EQ(out, "");
}

TEST_F(PonderMoveTest, AnIllegalKeptMoveGivesWayToTheTableMove) {
  const Move nf3 = FindMove(tree0, 0, WHITE, "d2f3");
  ASSERT_NE(nf3, 0u);
  ASSERT_TRUE(ValidMove(tree0, 0, WHITE, nf3));  // the pin is what makes it illegal
  const Move kf2 = FindMove(tree0, 0, WHITE, "e1f2");
  ponder_move = nf3;
  last_pv.pathl = 3;
  StoreTableMove(kf2);
  const auto [move, out] = Candidate();
  EXPECT_EQ(move, kf2);
  char expected[160];
  std::snprintf(expected, sizeof expected,
                "ERROR.  ponder_move is illegal (1).\nERROR.  PV pathl=3\nERROR.  move=%u  %x\n",
                nf3, nf3);
  EXPECT_EQ(out, expected);
}

TEST_F(PonderMoveTest, AnIllegalTableMoveLeavesNoCandidate) {
  struct Case {
    const char* name;
    Move move;
  };
  const Case cases[] = {
      {"a pinned knight's move", FindMove(tree0, 0, WHITE, "d2b3")},
      {"a move of a piece that is not there", MakeMoveWord(Square(0, 0), Square(1, 0), ROOK)},
      {"a king move of two squares up the board", MakeMoveWord(Square(0, 4), Square(2, 4), KING)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    InitializeHashTables();
    StoreTableMove(c.move);
    const auto [move, out] = Candidate();
    EXPECT_EQ(move, 0u);
    EXPECT_EQ(out.find("ERROR.  ponder_move is illegal (2).\n"), 0u) << out;
    EXPECT_EQ(ponder_move, 0u);
  }
}

TEST_F(PonderMoveTest, NothingKeptAndNothingInTheTable) {
  InitializeHashTables();
  const auto [move, out] = Candidate();
  EXPECT_EQ(move, 0u);
  EXPECT_EQ(out, "");
}

}  // namespace
