// What the search reports: the best-move bookkeeping and the variation text.
#include <sstream>
#include <vector>

#include "tests/unit/search_support.h"

namespace {

const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

// A line of the given coordinate moves from the game position in pv[1].
void SetLine(int side, std::initializer_list<const char*> moves, int path_end = 0) {
  PathRecord& pv = tree0->pv[1];
  pv = PathRecord{};
  int ply = 1;
  tree0->status[1] = tree0->status[0];
  for (const char* text : moves) {
    const Move m = FindMove(tree0, ply, side, text);
    ASSERT_TRUE(m) << text;
    pv.path[ply] = m;
    MakeMove(tree0, ply, m, side);
    side = 1 - side;
    ply++;
  }
  pv.pathl = static_cast<uint8_t>(ply - 1);
  pv.path_end = static_cast<uint8_t>(path_end);
  for (ply--; ply >= 1; ply--) {
    side = 1 - side;
    UnmakeMove(tree0, ply, pv.path[ply], side);
  }
}

std::string Show(int side, int value) {
  shared->noise_exceeded = 1;
  shared->display_options = 4 | 2 | 64;
  testing::internal::CaptureStdout();
  DisplayPV(tree0, 5, side, 0, value, &tree0->pv[1]);
  return testing::internal::GetCapturedStdout();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

}  // namespace

TEST(DisplayPV, MoveNumbersAndLineBreaks) {
  const int side = SetGamePosition(kStart);
  shared->move_number = 23;
  shared->iteration_depth = 7;
  SetLine(side, {"g1f3", "g8f6", "f3g1", "f6g8", "b1c3", "b8c6", "c3b1", "c6b8", "e2e4",
                 "e7e5", "d2d4", "d7d5"});
  const Position before = tree0->position;
  const auto lines = Lines(Show(side, 35));
  ASSERT_GE(lines.size(), 2u);
  const std::string head = std::string(15, ' ') + " 7->   0.00   0.35   ";
  EXPECT_EQ(lines[0].substr(0, head.size()), head);
  EXPECT_EQ(lines[0].substr(head.size(), 12), "23. Nf3 Nf6 ");
  // Continuation lines start under the first move.
  for (size_t i = 1; i < lines.size(); i++) {
    EXPECT_EQ(lines[i].substr(0, 36), std::string(36, ' '));
    EXPECT_NE(lines[i][36], ' ');
  }
  // Every line but the last carries at least 34 characters of the text.
  for (size_t i = 0; i + 1 < lines.size(); i++)
    EXPECT_GE(lines[i].size() - (i ? 36 : head.size()), 34u);
  EXPECT_STREQ(shared->kibitz_text,
               " 23. Nf3 Nf6 24. Ng1 Ng8 25. Nc3 Nc6 26. Nb1 Nb8 27. e4 e5 28. d4 d5");
  EXPECT_EQ(std::memcmp(&before, &tree0->position, sizeof before), 0);
}

TEST(DisplayPV, BlackToMoveStartsWithDots) {
  const int side = SetGamePosition("rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  shared->move_number = 23;
  SetLine(side, {"e7e5", "g1f3"});
  Show(side, 0);
  EXPECT_STREQ(shared->kibitz_text, " 23. ... e5 24. Nf3");
}

TEST(DisplayPV, ContinuesFromTheTableUntilItRepeats) {
  const int side = SetGamePosition(kStart);
  shared->move_number = 1;
  SetLine(side, {"g1f3", "g8f6", "f3g1", "f6g8"}, 1);
  // The table knows a move for the start position: the line's own first
  // move, so the continuation stops at once.
  tree0->status[1] = tree0->status[0];
  tree0->pv[1].path[1] = FindMove(tree0, 1, side, "g1f3");
  HashStorePV(tree0, 1, side);
  Show(side, 0);
  EXPECT_STREQ(shared->kibitz_text, " 1. Nf3 Nf6 2. Ng1 Ng8 <HT>");
  EXPECT_EQ(tree0->pv[1].pathl, 4);
  // A move that is new to the line is added, then the line ends.
  tree0->pv[1].path[1] = FindMove(tree0, 1, side, "e2e4");
  HashStorePV(tree0, 1, side);
  tree0->pv[1].path[1] = FindMove(tree0, 1, side, "g1f3");
  Show(side, 0);
  EXPECT_STREQ(shared->kibitz_text, " 1. Nf3 Nf6 2. Ng1 Ng8 3. e4 <HT>");
  EXPECT_EQ(tree0->pv[1].pathl, 5);
}

TEST(Output, NewBestMoveLeadsTheRootList) {
  const int side = SetGamePosition(kStart);
  RootMoveList(side);
  ASSERT_EQ(shared->n_root_moves, 20);
  const Move chosen = shared->root_moves[7].move;
  const Move old_first = shared->root_moves[0].move;
  shared->easy_move = 1;
  shared->root_wtm = side;
  shared->noise_exceeded = 0;
  shared->noise_level = 1000000;
  tree0->nodes_searched = 0;
  // A fail high: the move is made at ply 1 and becomes the one-move line.
  tree0->current_move[1] = chosen;
  MakeMove(tree0, 1, chosen, side);
  Output(tree0, 60, 50);
  UnmakeMove(tree0, 1, chosen, side);
  EXPECT_EQ(shared->root_moves[0].move, chosen);
  EXPECT_EQ(shared->root_moves[1].move, old_first);
  EXPECT_EQ(shared->easy_move, 0);
  EXPECT_EQ(tree0->pv[0].pathl, 1);
  EXPECT_EQ(tree0->pv[0].path[1], chosen);
  // Below the noise level nothing is printed, but the line is kept.
  testing::internal::CaptureStdout();
  MakeMove(tree0, 1, chosen, side);
  Output(tree0, 40, 50);
  UnmakeMove(tree0, 1, chosen, side);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_NE(shared->kibitz_text[0], 0);
}

TEST(Output, EveryVariationTextFitsItsBuffer) {
  // A long line of long moves with move numbers, under the sanitizers.
  // Four queens that all reach b2 give the long form Qa1b2.
  const int side = SetGamePosition("8/8/8/7k/8/Q1Q5/8/Q1Q1K3 w - -");
  std::vector<const char*> moves;
  PathRecord& pv = tree0->pv[1];
  pv = PathRecord{};
  int s = side, ply = 1;
  tree0->status[1] = tree0->status[0];
  const char* white[] = {"a1b2", "b2a1"};
  const char* black[] = {"h5h4", "h4h5"};
  for (; ply <= 64; ply++) {
    const char* text = s ? white[((ply - 1) / 2) & 1] : black[((ply - 1) / 2) & 1];
    const Move m = FindMove(tree0, ply, s, text);
    ASSERT_TRUE(m) << ply << text;
    pv.path[ply] = m;
    MakeMove(tree0, ply, m, s);
    s = 1 - s;
  }
  for (ply = 64; ply >= 1; ply--) {
    s = 1 - s;
    UnmakeMove(tree0, ply, pv.path[ply], s);
  }
  pv.pathl = 64;
  shared->move_number = 1000;
  Show(side, 0);
  const std::string text = shared->kibitz_text;
  // Cut after a whole move, well past the first 64 plies' worth of room.
  EXPECT_LT(text.size(), sizeof shared->kibitz_text);
  EXPECT_GT(text.size(), 400u);
  const std::string last = text.substr(text.rfind(' ') + 1);
  EXPECT_TRUE(last == "Kh4" || last == "Kh5" || last == "Qa1b2" || last == "Qba1" || last.back() == '.')
      << last;
}
