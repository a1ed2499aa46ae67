/*
 * Searches a back-rank mate to depth 4, expecting a1a8 and MATE - 2.
 */
#include "tests/unit/search_support.h"

TEST(Iterate, SmokeMateInOne) {
  const int side = SetGamePosition("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
  const int v = SearchToDepth(side, 4);
  EXPECT_EQ(MoveText(BestMove()), "a1a8");
  EXPECT_EQ(v, MATE - 2);
}
