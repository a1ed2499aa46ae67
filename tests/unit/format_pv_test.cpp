// The text of a principal variation, with and without move numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "interface/interface.h"
#include "tests/unit/search_support.h"

namespace {

// Turns move texts into a PathRecord by playing them, because FindMove looks each text up in the
// position reached so far. Move i goes to path[i + 1] and pathl holds the count, so an empty list
// yields a line of length 0. All moves are taken back before returning, which leaves tree0 at the
// root that FormatPV starts from.
PathRecord Line(const std::string& fen, const std::vector<std::string>& moves) {
  int side = SetGamePosition(fen);
  PathRecord pv{};
  // The moves are made from ply 1 on, so ply 1 needs the status that belongs to the root.
  tree0->status[1] = tree0->status[0];
  for (size_t i = 0; i < moves.size(); i++) {
    const int ply = static_cast<int>(i) + 1;
    pv.path[ply] = FindMove(tree0, ply, side, moves[i]);
    MakeMove(tree0, ply, pv.path[ply], side);
    side = 1 - side;
  }
  // The index is unsigned, so the loop counts down to 1; a test for i >= 0 could not end it. The
  // side flips before each unmake because after the last move it names the opponent of the mover.
  for (size_t i = moves.size(); i >= 1; i--) {
    side = 1 - side;
    UnmakeMove(tree0, static_cast<int>(i), pv.path[i], side);
  }
  pv.pathl = static_cast<uint8_t>(moves.size());
  return pv;
}

const char kAfterE4[] = "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -";
const char kStart[] = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";

TEST(FormatPVTest, MoveNumbersFollowTheSideToMove) {
  struct Case {
    const char* fen;
    int move_number;
    int options;
    std::vector<std::string> moves;
    const char* text;
  };
  // Option 64 turns the numbers on. With Black to move at 12 the text opens "12. ..." and White's
  // next move gets 13. An empty line still prints its number, and without the option it prints
  // nothing.
  const Case cases[] = {
      {kAfterE4, 12, 64, {"g8f6", "g1f3", "e7e6"}, " 12. ... Nf6 13. Nf3 e6"},
      {kAfterE4, 12, 0, {"g8f6", "g1f3", "e7e6"}, " Nf6 Nf3 e6"},
      {kStart, 1, 64, {"e2e4", "e7e5", "g1f3"}, " 1. e4 e5 2. Nf3"},
      {kStart, 1, 64, {"e2e4", "e7e5"}, " 1. e4 e5"},
      {kStart, 3, 64, {}, " 3."},
      {kAfterE4, 3, 64, {}, " 3. ..."},
      {kAfterE4, 3, 0, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PathRecord pv = Line(c.fen, c.moves);
    shared->move_number = c.move_number;
    shared->display_options = c.options;
    const Position before = tree0->position;
    EXPECT_EQ(std::string(FormatPV(tree0, wtm, pv)), c.text);
    // The tree is as it was.
    EXPECT_EQ(tree0->position.hash_key, before.hash_key);
    EXPECT_EQ(std::memcmp(tree0->position.board, before.board, sizeof before.board), 0);
  }
  shared->display_options = 0;
  shared->move_number = 1;
}

TEST(FormatPVTest, TheLongestLineFits) {
  // Knights out and back again for 64 plies: every move named, none cut.
  std::vector<std::string> moves;
  // Each round is four plies, so 16 rounds give 64 plies and the move numbers 100 to 131.
  for (int i = 0; i < 16; i++)
    for (const char* m : {"g1f3", "g8f6", "f3g1", "f6g8"}) moves.push_back(m);
  const PathRecord pv = Line(kStart, moves);
  shared->move_number = 100;
  shared->display_options = 64;
  const std::string text = FormatPV(tree0, WHITE, pv);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(text.rfind(" 100. Nf3 Nf6 101. Ng1 Ng8 102. Nf3", 0), 0u) << text;
  const std::string end = " 131. Ng1 Ng8";
  ASSERT_GE(text.size(), end.size());
  EXPECT_EQ(text.substr(text.size() - end.size()), end) << text;
  size_t knights = 0;
  for (size_t at = text.find(" N"); at != std::string::npos; at = text.find(" N", at + 1))
    knights++;
  EXPECT_EQ(knights, 64u);
  shared->display_options = 0;
  shared->move_number = 1;
}

}  // namespace
