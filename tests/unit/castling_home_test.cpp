// Castling rights count only while the king and that rook stand at home: a
// mirrored or edited board can keep rights whose men have moved.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

struct HomeCase {
  const char* fen;  // rights as given, men maybe elsewhere
  bool king_side, queen_side;
};

bool Generated(SearchTree* tree, int wtm, Move move) {
  Move* end = GenerateNonCaptures(tree, 0, wtm, tree->move_list);
  return std::find(tree->move_list, end, move) != end;
}

TEST(CastlingAtHome, NeedsKingAndRookOnTheirSquares) {
  const HomeCase cases[] = {
      {"r3k2r/8/8/8/8/8/8/R3K2R w KQkq -", true, true},
      {"r3k2r/8/8/8/8/8/8/R2K3R w KQkq -", false, false},  // king moved over
      {"r3k2r/8/8/8/8/8/8/4K2R w KQkq -", true, false},    // no rook on a1
      {"r3k2r/8/8/8/8/8/8/R3K3 w KQkq -", false, true},    // no rook on h1
      {"r3k2r/8/8/8/8/8/8/n3K2R w KQkq -", true, false},   // a1 holds a knight
      {"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", true, true},
      {"r2k3r/8/8/8/8/8/8/R3K2R b KQkq -", false, false},
  };
  for (const HomeCase& c : cases) {
    SCOPED_TRACE(c.fen);
    auto tree = NewTree();
    const int wtm = SetUpFen(tree.get(), c.fen);
    const int e = wtm ? 4 : 60;
    const Move short_castle = MakeMoveWord(e, e + 2, KING);
    const Move long_castle = MakeMoveWord(e, e - 2, KING);
    EXPECT_EQ(Generated(tree.get(), wtm, short_castle), c.king_side);
    EXPECT_EQ(Generated(tree.get(), wtm, long_castle), c.queen_side);
    EXPECT_EQ(ValidMove(tree.get(), 0, wtm, short_castle) != 0, c.king_side);
    EXPECT_EQ(ValidMove(tree.get(), 0, wtm, long_castle) != 0, c.queen_side);
  }
}

}  // namespace
