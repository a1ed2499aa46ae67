// Repetitions inside the search, draw claims, and material that cannot win.
#include "tests/unit/search_support.h"

namespace {

// Plays the moves from `ply` on; returns the next ply.
int PlayLine(int side, int ply, std::initializer_list<const char*> moves) {
  if (ply == 1) tree0->status[1] = tree0->status[0];
  for (const char* text : moves) {
    const Move m = FindMove(tree0, ply, side, text);
    EXPECT_TRUE(m) << text;
    tree0->current_move[ply] = m;
    MakeMove(tree0, ply, m, side);
    side = 1 - side;
    ply++;
  }
  return ply;
}

}  // namespace

TEST(RepetitionCheck, FirstReturnInsideTheSearchIsADraw) {
  const int side = SetGamePosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  int ply = PlayLine(side, 1, {"g1f3", "g8f6", "f3g1"});
  EXPECT_EQ(RepetitionCheck(tree0, ply, BLACK), 0);
  ply = PlayLine(BLACK, ply, {"f6g8"});
  EXPECT_EQ(RepetitionCheck(tree0, ply, WHITE), 1);
}

TEST(RepetitionCheck, LooksOnlyAsFarBackAsTheFiftyMoveCounter) {
  SetGamePosition("4k3/8/8/8/8/8/8/4K3 w - -");
  const uint64_t key = tree0->position.hash_key;
  tree0->rep_list[WHITE][0] = key;
  tree0->rep_list[WHITE][1] = key ^ 1;
  tree0->rep_list[WHITE][2] = key ^ 2;
  tree0->rep_index[WHITE] = 3;
  struct Case {
    int counter, draw;
  };
  // (counter + 1) / 2 entries, newest first: the old key is the third.
  for (const Case c : {Case{0, 0}, Case{3, 0}, Case{4, 0}, Case{5, 1}, Case{99, 1}}) {
    tree0->status[4].rule_50_moves = static_cast<uint8_t>(c.counter);
    EXPECT_EQ(RepetitionCheck(tree0, 4, WHITE), c.draw) << c.counter;
  }
  tree0->rep_index[WHITE] = 0;
  tree0->status[4].rule_50_moves = 100;
  EXPECT_EQ(RepetitionCheck(tree0, 4, WHITE), 1);
}

TEST(RepetitionCheck, AFullCounterDrawsUnlessTheSideToMoveIsMated) {
  struct Case {
    const char* fen;
    int draw;
  };
  const Case cases[] = {
      {"R5k1/5ppp/8/8/8/8/8/6K1 b - -", 0},  // mated
      {"R5k1/5pp1/7p/8/8/8/8/6K1 b - -", 1},  // in check, h7 free
      {"R5k1/4nppp/8/8/8/8/8/6K1 b - -", 1},  // in check, the knight blocks
      {"6k1/5ppp/8/8/8/8/8/R5K1 b - -", 1},  // not in check
      {"7k/5Q2/6K1/8/8/8/8/8 b - -", 1},     // stalemated
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    SetGamePosition(c.fen);
    tree0->status[2] = tree0->status[0];
    tree0->status[2].rule_50_moves = 100;
    EXPECT_EQ(RepetitionCheck(tree0, 2, BLACK), c.draw);
  }
}

TEST(RepetitionDraw, ThirdOccurrenceOrFiftyMoves) {
  SetGamePosition("4k3/8/8/8/8/8/8/4K3 w - -");
  const uint64_t key = tree0->position.hash_key;
  struct Case {
    int copies, counter, result;
  };
  const Case cases[] = {{1, 10, 0}, {2, 10, 1}, {3, 10, 0}, {0, 100, 2}, {2, 100, 2}, {0, 99, 0}};
  for (const Case& c : cases) {
    tree0->rep_index[WHITE] = 0;
    for (int i = 0; i < 6; i++)
      tree0->rep_list[WHITE][tree0->rep_index[WHITE]++] = i < c.copies ? key : key ^ (i + 1);
    tree0->status[0].rule_50_moves = static_cast<uint8_t>(c.counter);
    EXPECT_EQ(RepetitionDraw(tree0, 0, WHITE), c.result) << c.copies << " " << c.counter;
  }
}

TEST(Drawn, MaterialThatCannotWin) {
  struct Case {
    const char* fen;
    int result;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/2B1KN2 w - -", 0},   // knight and bishop: not drawn by material
      {"4k1n1/8/8/8/8/8/8/2B1K3 w - -", 2},  // bishop against knight
      {"4k3/8/8/8/8/8/8/R3K3 w - -", 0},     // a rook
      {"4k3/8/8/8/8/8/8/1N2K1N1 w - -", 2},  // two knights against a lone king
      {"4kb2/8/8/8/8/8/8/1N2K1N1 w - -", 2},  // two knights against a minor
      {"1n2k1n1/8/8/8/8/8/8/4K3 w - -", 2},  // Black's two knights
      {"4k3/8/8/8/8/8/8/2B1KB2 w - -", 0},   // two bishops
      {"2b1kn2/8/8/8/8/8/8/2B1KN2 w - -", 1},  // two minors each
      {"4k3/7p/8/8/8/8/8/2B1K3 w - -", 0},   // pawns on the board
  };
  for (const Case& c : cases) {
    SetGamePosition(c.fen);
    shared->draw_score[WHITE] = 7;
    EXPECT_EQ(Drawn(tree0, 7), c.result) << c.fen;
    // Only a value equal to the draw score of the game's side to move counts.
    EXPECT_EQ(Drawn(tree0, 8), 0) << c.fen;
  }
}

// Only material that can never mate makes a claim an interface accepts.
TEST(DeadByMaterial, OnlyWhenNoSequenceOfMovesCanMate) {
  struct Case {
    const char* fen;
    bool dead;
  };
  const Case cases[] = {
      {"4k3/8/8/8/8/8/8/4K3 w - -", true},           // bare kings
      {"4k3/8/8/8/8/8/8/2N1K3 w - -", true},         // a knight
      {"4k3/8/8/8/8/8/8/2b1K3 b - -", true},         // a bishop
      {"4k3/8/8/8/8/8/8/B3K1b1 w - -", true},        // bishops on one colour
      {"1b2k3/8/8/8/8/8/8/B3K3 w - -", true},        // likewise, a bishop each
      {"4k3/8/8/8/8/8/8/B1B1K3 w - -", true},        // two bishops, one colour
      {"4k3/8/8/8/8/8/8/BB2K3 w - -", false},        // the bishop pair
      {"2b1k3/8/8/8/8/8/8/B3K3 w - -", false},       // opposite colours
      {"4k3/8/8/8/8/8/8/B3K2b w - -", false},        // likewise
      {"4k1n1/8/8/8/8/8/8/2N1K3 w - -", false},      // a knight each
      {"4k3/8/8/8/8/8/8/1NN1K3 w - -", false},       // two knights
      {"4k3/8/8/8/8/8/8/B1n1K3 w - -", false},       // bishop against knight
      {"4k3/8/8/8/8/8/P7/4K3 w - -", false},         // a pawn
      {"4k3/8/8/8/8/8/8/R3K3 w - -", false},         // a rook
  };
  for (const Case& c : cases) {
    SetGamePosition(c.fen);
    EXPECT_EQ(DeadByMaterial(tree0->position), c.dead) << c.fen;
  }
}
