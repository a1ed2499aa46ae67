// Searches of known positions, and the quiescence rules.
#include "tests/unit/search_support.h"

namespace {

// Plays the principal variation from the game position; true when every
// move is legal. `mated` tells whether the side to move is then checkmated.
bool PlayPv(int side, bool* mated) {
  const PathRecord& pv = tree0->pv[0];
  int ply = 1;
  tree0->status[1] = tree0->status[0];
  bool legal = true;
  for (; ply <= pv.pathl && legal; ply++) {
    legal = VerifyMove(tree0, ply, side, pv.path[ply]);
    if (!legal) break;
    MakeMove(tree0, ply, pv.path[ply], side);
    side = 1 - side;
  }
  const int end = ply;
  Move replies[256];
  tree0->last[end - 1] = replies;
  const bool in_check = Attacked(tree0, KingSquare(tree0->position, side), 1 - side);
  int legal_replies = 0;
  if (in_check) legal_replies = static_cast<int>(GenerateCheckEvasions(tree0, end, side, replies) - replies);
  *mated = in_check && legal_replies == 0;
  for (ply = end - 1; ply >= 1; ply--) {
    side = 1 - side;
    UnmakeMove(tree0, ply, pv.path[ply], side);
  }
  tree0->last[0] = tree0->move_list;
  return legal;
}

}  // namespace

TEST(Search, FindsMatesWithTheirDistance) {
  struct Case {
    const char* fen;
    int depth;
    const char* best;
    int value;
    const char* shown;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", 3, "a1a8", MATE - 2, "   Mate"},
      // WAC 1: Qg6 and Qh7 mate.
      {"2rr3k/pp3pp1/1nnqbN1p/3pN3/2pP4/2P3Q1/PPB4P/R4RK1 w - -", 6, "g3g6", MATE - 4, "  Mat02"},
      // WAC 5, Black to move: Qc4+ Nxc4 bxc4 mate.
      {"5k2/6pp/p1qN4/1p1p4/3P4/2PKP2Q/PP3r2/3R4 b - -", 4, "c6c4", MATE - 4, " -Mat02"},
      // WAC 64: g4+ Kg6 Qe8+ Kh6 Qh5 mate.
      {"8/6pp/3q1p2/3n1k2/1P6/3NQ2P/5PP1/6K1 w - -", 6, "g2g4", MATE - 6, "  Mat03"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    const int side = SetGamePosition(c.fen);
    const int value = SearchToDepth(side, c.depth);
    EXPECT_EQ(value, c.value);
    EXPECT_EQ(MoveText(BestMove()), c.best);
    EXPECT_STREQ(DisplayEvaluation(value, side), c.shown);
    bool mated = false;
    EXPECT_TRUE(PlayPv(side, &mated));
    EXPECT_TRUE(mated) << "the line ends in mate";
  }
}

TEST(Search, NoMovesAtTheRoot) {
  {
    const int side = SetGamePosition("7k/5Q2/6K1/8/8/8/8/8 b - -");  // stalemate
    EXPECT_EQ(SearchToDepth(side, 3), 1);  // the draw score for the side to move
  }
  {
    const int side = SetGamePosition("7k/6Q1/6K1/8/8/8/8/8 b - -");  // mated
    EXPECT_EQ(SearchToDepth(side, 3), -(MATE - 1));
  }
}

TEST(Search, StalemateAndRepetitionScoreAsDraws) {
  // Queen up, but Qg6 stalemates: restricted to it the search scores a draw.
  const int side = SetGamePosition("7k/8/7K/8/8/8/8/6Q1 w - -");
  const Move stalemating = FindMove(tree0, 1, side, "g1g6");
  search_move = stalemating;
  EXPECT_EQ(SearchToDepth(side, 4), 1);
  EXPECT_EQ(BestMove(), stalemating);
  // Unrestricted it wins.
  const int side2 = SetGamePosition("7k/8/7K/8/8/8/8/6Q1 w - -");
  EXPECT_GT(SearchToDepth(side2, 4), MATE_BOUND);

  // A move back into a position of the game's history is a draw at once.
  const int side3 = SetGamePosition("7k/8/8/8/8/8/6K1/Q7 w - -");
  tree0->status[0].rule_50_moves = 20;
  tree0->status[1] = tree0->status[0];
  const Move back = FindMove(tree0, 1, side3, "a1b1");
  MakeMove(tree0, 1, back, side3);
  const uint64_t repeated = tree0->position.hash_key;
  UnmakeMove(tree0, 1, back, side3);
  tree0->rep_list[BLACK][0] = repeated;
  tree0->rep_index[BLACK] = 1;
  search_depth = 3;
  last_pv.path_depth = 0;
  search_move = back;
  EXPECT_EQ(Iterate(side3, SEARCH_NORMAL, 0), 1);
}

// The 50-move counter full after the move draws, unless the move mates.
TEST(Search, AMateWithTheHundredthHalfMoveStands) {
  struct Case {
    const char* fen;
    const char* best;
    int value;
  };
  const Case cases[] = {
      {"6k1/5ppp/8/8/8/8/8/R5K1 w - -", "a1a8", MATE - 2},
      // The knight uncovers the rook's check and guards e7.
      {"1R1N1k2/5ppp/8/8/4n3/8/4K3/8 w - -", "d8c6", MATE - 2},
      // Ra8+ leaves h7: every move draws.
      {"6k1/5pp1/7p/8/8/8/8/R5K1 w - -", nullptr, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    const int side = SetGamePosition(c.fen);
    tree0->status[0].rule_50_moves = 99;
    EXPECT_EQ(SearchToDepth(side, 3), c.value);
    if (c.best) {
      EXPECT_EQ(MoveText(BestMove()), c.best);
    }
  }
}

TEST(Search, RestrictionToAMoveThatIsNotThereIsDropped) {
  const int side = SetGamePosition("6k1/5ppp/8/8/8/8/8/R5K1 w - -");
  search_move = MakeMoveWord(12, 28, PAWN);  // e2-e4: no pawn here
  EXPECT_EQ(SearchToDepth(side, 3), MATE - 2);
  EXPECT_EQ(MoveText(BestMove()), "a1a8");
  EXPECT_EQ(search_move, 0u);
}

TEST(Search, WinsTheKingAndQueenEnding) {
  const int side = SetGamePosition("8/8/8/3k4/8/8/8/KQ6 w - -");
  const int value = SearchToDepth(side, 9);
  EXPECT_GT(value, 700);
  EXPECT_TRUE(VerifyMove(tree0, 1, side, BestMove()));
  // Close to the edge the mate itself is found.
  const int side2 = SetGamePosition("3k4/8/3K4/8/8/8/8/7Q w - -");
  const int mate = SearchToDepth(side2, 5);
  EXPECT_GT(mate, MATE_BOUND);
  bool mated = false;
  EXPECT_TRUE(PlayPv(side2, &mated));
  EXPECT_TRUE(mated);
}

TEST(Search, SameSearchSameNodes) {
  // One thread: the node count depends on the search alone.
  uint64_t nodes[2];
  for (uint64_t& n : nodes) {
    const int side = SetGamePosition("r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq -");
    SearchToDepth(side, 6);
    n = tree0->nodes_searched;
  }
  EXPECT_EQ(nodes[0], nodes[1]);
  EXPECT_GT(nodes[0], 1000u);
}

TEST(Search, TablebasesAreNotProbedAfterCastlingInTheTree) {
  // Three men, so the tables would cover every position below the root.
  struct Case {
    const char* fen;
    const char* move;  // made at ply 1
    bool probed;       // at ply 2
  } cases[] = {
      // Castled in the tree: White's status is -1, Black has none.
      {"4k3/8/8/8/8/8/8/4K2R w K -", "e1g1", false},
      {"r3k3/8/8/8/8/8/8/4K3 b q -", "e8c8", false},
      // The king's step gives the right up without castling: 0 and 0.
      {"4k3/8/8/8/8/8/8/4K2R w K -", "e1f1", true},
      {"4k3/8/8/8/8/8/8/4K2R w - -", "h1h7", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fen) + " " + c.move);
    const int side = SetGamePosition(c.fen);
    egtb_search_pieces = 3;
    shared->iteration_depth = 4;
    tree0->last[0] = tree0->move_list;
    const Move move = FindMove(tree0, 1, side, c.move);
    ASSERT_NE(move, 0u);
    tree0->current_move[1] = move;
    MakeMove(tree0, 1, move, side);
    EXPECT_EQ(TablebaseProbeAllowed(tree0, 2), c.probed);
    UnmakeMove(tree0, 1, move, side);
  }
  egtb_search_pieces = 0;
}

namespace {

// Quiescence of the game position at ply 2, with its node count.
std::pair<int, uint64_t> Quiescence(const std::string& fen, int alpha, int beta, int ply = 2) {
  const int side = SetGamePosition(fen);
  tree0->status[ply] = tree0->status[0];
  tree0->last[ply - 1] = tree0->move_list;
  tree0->nodes_searched = 0;
  const int value = Quiesce(tree0, alpha, beta, side, ply);
  return {value, tree0->nodes_searched};
}

int Static(const std::string& fen) {
  const int side = SetGamePosition(fen);
  tree0->status[2] = tree0->status[0];
  return Evaluate(tree0, 2, side, -MATE, MATE);
}

}  // namespace

TEST(Quiesce, WhichCapturesAreSearched) {
  struct Case {
    const char* name;
    const char* fen;
    uint64_t nodes;  // this node and every capture searched below it
  };
  const Case cases[] = {
      // Qxd5 loses the queen to exd5, but takes Black's last piece.
      {"last piece", "4k3/8/4p3/3n4/8/8/8/3QK3 w - -", 3},
      // The same with a rook left: the losing capture is dropped.
      {"losing capture", "r3k3/8/4p3/3n4/8/8/8/3QK3 w - -", 1},
      // Undefended: the queen takes it (no recapture follows).
      {"undefended", "r3k3/8/8/3n4/8/8/8/3QK3 w - -", 2},
      // A pawn takes a defended knight at once; exd5 and Qxd5 follow.
      {"pawn takes piece", "r3k3/8/4p3/3n4/2P5/8/8/3QK3 w - -", 4},
      // A pawn takes a defended pawn: an even trade by the exchange rules.
      {"pawn takes defended pawn", "r3k3/8/4p3/3p4/2P5/8/8/4K3 w - -", 3},
      // A rook takes a defended pawn: losing, dropped.
      {"rook takes defended pawn", "r3k3/8/4p3/3p4/8/8/8/3RK3 w - -", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Quiescence(c.fen, -MATE, MATE).second, c.nodes) << c.name;
  }
}

TEST(Quiesce, StandPatAndLimits) {
  const std::string quiet = "4k3/8/8/8/8/8/8/R3K3 w - -";
  const int static_value = Static(quiet);
  // No captures: the static value, even below alpha.
  EXPECT_EQ(Quiescence(quiet, static_value + 100, static_value + 200).first, static_value);
  // Stand pat at or above beta returns at once.
  EXPECT_EQ(Quiescence(quiet, -MATE, static_value - 10).first, static_value);
  // The king can be taken: the previous move was illegal.
  EXPECT_EQ(Quiescence("4k3/8/8/8/8/8/8/4RK2 w - -", -50, 1000).first, 1000);
  // At ply 64: beta, without evaluating.
  SetGamePosition(quiet);
  tree0->evaluations = 0;
  tree0->last[63] = tree0->move_list;
  EXPECT_EQ(Quiesce(tree0, -50, 70, WHITE, 64), 70);
  EXPECT_EQ(tree0->evaluations, 0u);
}
