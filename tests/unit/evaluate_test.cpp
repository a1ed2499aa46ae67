// The evaluation driver: material, the side to move, the pawnless path, the
// pawn entry copy, and the checks run before a search.
#include "search/evaluation/parameters.h"
#include "tests/unit/search_support.h"

namespace {

int Eval(int side, int alpha = -MATE, int beta = MATE) {
  tree0->status[1] = tree0->status[0];
  return Evaluate(tree0, 1, side, alpha, beta);
}

}  // namespace

TEST(Evaluate, MaterialWithDynamicValuesAndBadTrades) {
  struct Case {
    const char* fen;
    int material;
  };
  const Case cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 0},
      // Rook against knight and bishop, 8 pawns: 500 - 650, the rook's 16,
      // the knight's 0, and the bad trade for the side with more units.
      {"2b1k1n1/pppp4/8/8/8/8/PPPP4/R3K3 w - -", -150 + 16 - 90},
      // Rook against knight, no pawns: units differ by two, no bad trade.
      {"4k1n1/8/8/8/8/8/8/R3K3 w - -", 175 + 32 + 16},
      // Queen against rook and knight, 4 pawns: 970 - 825; queen 1 + 4,
      // rook 24, knight -8; White has more units.
      {"4k1nr/pp6/8/8/8/8/PP6/3QK3 w - -", 145 + 5 - 24 + 8 + 90},
      // Two knights and the bishop pair against bishop pair and knight: one
      // knight's value and a bad trade, units 12 against 9.
      {"2b1kbn1/8/8/8/8/8/8/1NB1KBN1 w - -", 325 + (-27 + 13) - (-16 + 13) + 90},
  };
  for (const Case& c : cases) {
    SetGamePosition(c.fen);
    EXPECT_EQ(EvaluateMaterial(tree0), c.material) << c.fen;
  }
}

TEST(Evaluate, TurnsToTheSideToMove) {
  // Nothing but the side to move's bonus depends on who moves here.
  for (const char* fen : {"r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -",
                          "2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1 b - -"}) {
    SetGamePosition(fen);
    EXPECT_EQ(Eval(WHITE) + Eval(BLACK), 2 * wtm_bonus) << fen;
  }
}

TEST(Evaluate, PawnlessWithoutWinningChancesIsScaled) {
  // Rook against knight: the rook-for-minor rule takes both sides' chances.
  SetGamePosition("4k1n1/8/8/8/8/8/8/R3K3 w - -");
  shared->draw_score[WHITE] = 0;
  tree0->evaluations = 0;
  const int raw = EvaluateMaterial(tree0) + wtm_bonus + EvaluateMate(tree0, WHITE);
  EXPECT_EQ(Eval(WHITE), raw / 4);
  EXPECT_EQ(tree0->evaluations, 1u);
}

TEST(Evaluate, NeverReachesTheMateScores) {
  // Terms at their largest, summed over several men: far beyond the mate
  // scores before the bound, on the pawn path and on the pawnless one.
  const auto pst = pawn_pst;
  const int32_t queen = queen_value;
  for (int sq = 8; sq < 16; sq++) pawn_pst[WHITE][sq] = TERM_VALUE_LIMIT;
  InitializeEvaluation();
  queen_value = TERM_VALUE_LIMIT;
  struct Case {
    const char* fen;
    int white_view;
  } cases[] = {
      {"4k3/8/8/8/8/8/PPPPPPPP/4K3 w - -", EVALUATION_BOUND},
      {"4k3/pppppppp/8/8/8/8/8/4K3 b - -", -EVALUATION_BOUND},
      {"4k3/8/8/8/8/8/8/QQQ1K3 b - -", EVALUATION_BOUND},
      {"qqq1k3/8/8/8/8/8/8/4K3 w - -", -EVALUATION_BOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    SetGamePosition(c.fen);
    EXPECT_EQ(Eval(WHITE), c.white_view);
    EXPECT_EQ(Eval(BLACK), -c.white_view);
  }
  pawn_pst = pst;
  queen_value = queen;
  InitializeEvaluation();
}

TEST(Evaluate, PawnEntryIsTakenFromTheTreeThenTheTable) {
  SetGamePosition("4k3/pp3ppp/8/8/8/8/PPP3PP/4K3 w - -");
  const int first = Eval(WHITE);
  const uint64_t key = tree0->position.pawn_hash_key;
  PawnHashEntry* slot = &pawn_hash_table[key & pawn_hash_mask];
  PawnHashEntry stored;
  ASSERT_TRUE(PawnHashLoad(slot, key, &stored));
  // The tree's own copy serves while the pawns are the same...
  stored.score += 1000;
  PawnHashStore(slot, stored);
  EXPECT_EQ(Eval(WHITE), first);
  // ...and a tree without it copies the table's entry.
  tree0->pawn_score.key = 0;
  EXPECT_EQ(Eval(WHITE), first + 1000);
}

TEST(PreEvaluate, TrojanPatternClearsHashScores) {
  // Black's queen and rook, White's king g1, a Black knight on g4 and the
  // pawns h3 and h5.
  SetGamePosition("r3k3/7q/8/7p/6n1/7P/8/6K1 w - -");
  last_trojan_check = 0;
  tree0->position.hash_key = 0x1234;
  tree0->current_move[3] = MakeMoveWord(6, 7, KING);
  HashStore(tree0, 3, 20, WHITE, LOWER, 50, 0);
  PreEvaluate(tree0);
  EXPECT_EQ(shared->trojan_check, 1);
  int alpha = -100, threat = 0;
  EXPECT_EQ(HashProbe(tree0, 3, 4, WHITE, &alpha, 40, &threat), HASH_MISS);
  EXPECT_EQ(tree0->hash_move[3], MakeMoveWord(6, 7, KING));
  // The same pattern again changes nothing.
  HashStore(tree0, 3, 20, WHITE, LOWER, 50, 0);
  PreEvaluate(tree0);
  EXPECT_EQ(HashProbe(tree0, 3, 4, WHITE, &alpha, 40, &threat), HASH_LOWER_CUT);
  // Without it the flag goes and the scores are cleared once more.
  SetGamePosition("4k3/8/8/8/8/8/8/4K3 w - -");
  tree0->position.hash_key = 0x1234;
  PreEvaluate(tree0);
  EXPECT_EQ(shared->trojan_check, 0);
  EXPECT_EQ(HashProbe(tree0, 3, 4, WHITE, &alpha, 40, &threat), HASH_MISS);
  last_trojan_check = 0;
}
