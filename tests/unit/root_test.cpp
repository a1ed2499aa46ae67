// The root: the move list, its picker, the root search and the iterations.
#include <sstream>

#include "tests/unit/search_support.h"

namespace {

int Searched() {
  int n = 0;
  for (int i = 0; i < shared->n_root_moves; i++)
    n += (shared->root_moves[i].status & ROOT_SEARCHED) != 0;
  return n;
}

// The root list of the game position with its printed scores.
std::vector<std::pair<std::string, int>> ScoredRootList(int side) {
  shared->display_options = 512;
  testing::internal::CaptureStdout();
  tree0->status[1] = tree0->status[0];
  RootMoveList(side);
  const std::string out = testing::internal::GetCapturedStdout();
  shared->display_options = 0;
  std::vector<std::pair<std::string, int>> list;
  std::istringstream in(out);
  std::string line;
  std::getline(in, line);
  std::getline(in, line);
  std::string move;
  int score;
  while (in >> move >> score) list.emplace_back(move, score);
  return list;
}

}  // namespace

TEST(RootMoveList, LegalMovesOrderedByScoreWithTheLastBestFirst) {
  const int side = SetGamePosition("4k3/1P6/8/8/8/8/8/4K2R w K -");
  const auto plain = ScoredRootList(side);
  EXPECT_EQ(shared->n_root_moves, static_cast<int>(plain.size()));
  for (size_t i = 1; i < plain.size(); i++) EXPECT_GE(plain[i - 1].second, plain[i].second);
  EXPECT_EQ(shared->root_moves[0].status, 0u);
  for (int i = 1; i < shared->n_root_moves; i++)
    EXPECT_EQ(shared->root_moves[i].status, ROOT_REDUCIBLE);
  // The move the last search chose goes first whatever it scores.
  last_pv.path[1] = FindMove(tree0, 1, side, "e1d1");
  const auto preferred = ScoredRootList(side);
  EXPECT_EQ(preferred[0].first, "Kd1");
  EXPECT_EQ(shared->root_moves[0].move, last_pv.path[1]);
  last_pv = PathRecord{};
}

TEST(RootMoveList, UnderPromotionPaysFifty) {
  // Every promotion on a8 is taken by the rook at once, so all leave the
  // same material; only the under-promotions pay.
  const int side = SetGamePosition("1r2k3/P7/8/8/8/8/8/4K3 w - -");
  const auto list = ScoredRootList(side);
  int rook = 1, bishop = 2;
  for (const auto& [move, score] : list) {
    if (move == "a8=R") rook = score;
    if (move == "a8=B") bishop = score;
  }
  int queen = 0;
  for (const auto& [move, score] : list)
    if (move == "a8=Q") queen = score;
  EXPECT_EQ(rook, bishop);
  EXPECT_EQ(queen, rook + 50);
}

TEST(RootMoveList, EasyMoveOnAClearRecapture) {
  // Black's queen has just taken on d5; Rxd5 stands out.
  const char* fen = "4k3/8/8/3q4/8/8/3R4/4K3 w - -";
  int side = SetGamePosition(fen);
  last_opponent_move = MakeMoveWord(Square(4, 0), Square(4, 3), QUEEN, KNIGHT);
  tree0->status[1] = tree0->status[0];
  RootMoveList(side);
  EXPECT_EQ(MoveText(shared->root_moves[0].move), "d2d5");
  EXPECT_EQ(shared->easy_move, 1);
  // The same without the recapture: the score is not small, so no.
  side = SetGamePosition(fen);
  last_opponent_move = MakeMoveWord(Square(6, 4), Square(7, 4), KING);
  tree0->status[1] = tree0->status[0];
  RootMoveList(side);
  EXPECT_EQ(shared->easy_move, 0);
}

TEST(SearchRoot, FirstMoveFailingLowEndsTheIteration) {
  const int side = SetGamePosition("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  RootMoveList(side);
  shared->root_wtm = side;
  shared->iteration_depth = 2;
  shared->root_value = 0;
  // A window far above anything White has.
  shared->root_alpha = shared->root_best_value = 2000;
  shared->root_beta = 2100;
  const int value = SearchRoot(tree0, 2000, 2100, side, 4 * 2 + 2);
  EXPECT_LE(value, 2000);
  EXPECT_EQ(Searched(), 1);
  // Inside the window every move is searched.
  for (int i = 0; i < shared->n_root_moves; i++) shared->root_moves[i].status &= ~ROOT_SEARCHED;
  shared->root_alpha = shared->root_best_value = -2000;
  shared->root_beta = 2000;
  SearchRoot(tree0, -2000, 2000, side, 4 * 2 + 2);
  EXPECT_EQ(Searched(), shared->n_root_moves);
}

TEST(SearchRoot, RestrictedToOneMove) {
  const int side = SetGamePosition("r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -");
  RootMoveList(side);
  const Move only = shared->root_moves[5].move;
  search_move = only;
  shared->root_wtm = side;
  shared->iteration_depth = 2;
  shared->root_alpha = shared->root_best_value = -INFINITE_BOUND;
  shared->root_beta = INFINITE_BOUND;
  SearchRoot(tree0, -INFINITE_BOUND, INFINITE_BOUND, side, 10);
  EXPECT_EQ(Searched(), shared->n_root_moves);
  for (int i = 0; i < shared->n_root_moves; i++)
    EXPECT_EQ(shared->root_moves[i].nodes > 0, shared->root_moves[i].move == only);
  EXPECT_EQ(tree0->pv[0].path[1], only);
  search_move = 0;
}

TEST(Iterate, OnlyMoveStopsAfterIterationFour) {
  // The king's one legal move.
  const char* fen = "7k/8/8/8/8/8/r7/K1r5 w - -";
  int side = SetGamePosition(fen);
  SearchToDepth(side, 12);
  EXPECT_EQ(shared->iteration_depth, 5);
  EXPECT_EQ(MoveText(BestMove()), "a1a2");
  // While pondering the search goes on to its depth.
  side = SetGamePosition(fen);
  shared->pondering = 1;
  SearchToDepth(side, 7);
  shared->pondering = 0;
  EXPECT_EQ(shared->iteration_depth, 7);
}

TEST(Iterate, StartsFromTheInheritedLine) {
  const char* fen = "r1bqkb1r/pppp1ppp/2n2n2/4p3/2B1P3/5N2/PPPP1PPP/RNBQK2R w KQkq -";
  int side = SetGamePosition(fen);
  SearchToDepth(side, 5);
  const PathRecord line = tree0->pv[0];
  ASSERT_EQ(line.path_depth, 5);
  // The next search starts one ply deeper: with the depth limit there, it
  // runs exactly that iteration.
  side = SetGamePosition(fen);
  last_pv = line;
  last_root_value = shared->root_value;
  search_depth = 6;
  Iterate(side, SEARCH_NORMAL, 0);
  EXPECT_EQ(shared->iteration_depth, 6);
  EXPECT_EQ(tree0->pv[0].path_depth, 6);
  // An inherited depth above 60 runs no iteration; the line stays.
  side = SetGamePosition(fen);
  last_pv = line;
  last_pv.path_depth = 61;
  search_depth = 0;
  tree0->nodes_searched = 0;
  Iterate(side, SEARCH_NORMAL, 0);
  EXPECT_EQ(shared->iteration_depth, 62);
  EXPECT_EQ(tree0->pv[0].path[1], line.path[1]);
  last_pv = PathRecord{};
}

TEST(Iterate, TranspositionAgeRunsOneToSeven) {
  const int side = SetGamePosition("4k3/8/8/8/8/8/8/R3K3 w - -");
  EXPECT_EQ(shared->transposition_age, 0);
  for (int expected : {1, 2, 3, 4, 5, 6, 7, 1, 2}) {
    SearchToDepth(side, 1);
    EXPECT_EQ(shared->transposition_age, expected);
  }
}

TEST(Iterate, WindowSteps) {
  struct Case {
    unsigned flags;
    int alpha, beta;
  };
  const Case cases[] = {
      {0, 100, 200},     {1, 0, 200},        {3, -100, 200},   {7, -INFINITE_BOUND, 200},
      {8, 100, 300},     {0x18, 100, 400},   {0x38, 100, INFINITE_BOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetRootAlpha(c.flags, 100), c.alpha) << c.flags;
    EXPECT_EQ(SetRootBeta(c.flags, 200), c.beta) << c.flags;
  }
}
