// The staged pickers: which stage hands out which move, and in what order.
#include <algorithm>
#include <utility>
#include <vector>

#include "tests/unit/search_support.h"

namespace {

struct Picked {
  int phase;
  std::string move;
};

constexpr int kPly = 2;

// Prepares ply 2 of tree0 for a picker over `fen`; returns the side.
int PreparePly(const std::string& fen, Move hash, Move killer1 = 0, Move killer2 = 0) {
  const int side = SetGamePosition(fen);
  tree0->status[kPly] = tree0->status[0];
  tree0->last[kPly - 1] = tree0->move_list;
  tree0->hash_move[kPly] = hash;
  tree0->killers[kPly][0] = killer1;
  tree0->killers[kPly][1] = killer2;
  tree0->next_status[kPly].phase = PHASE_HASH_MOVE;
  return side;
}

std::vector<Picked> PickAll(int side, bool evasions) {
  std::vector<Picked> out;
  for (int i = 0; i < 300; i++) {
    const int phase = evasions ? NextEvasion(tree0, kPly, side) : NextMove(tree0, kPly, side);
    if (!phase) break;
    out.push_back({phase, MoveText(tree0->current_move[kPly])});
  }
  return out;
}

Move M(const std::string& fen, const std::string& text) {
  const int side = SetGamePosition(fen);
  tree0->status[kPly] = tree0->status[0];
  return FindMove(tree0, kPly, side, text);
}

std::vector<std::string> Moves(const std::vector<Picked>& picked, int phase) {
  std::vector<std::string> out;
  for (const Picked& p : picked)
    if (p.phase == phase) out.push_back(p.move);
  return out;
}

int CountOf(const std::vector<Picked>& picked, const std::string& move) {
  int n = 0;
  for (const Picked& p : picked) n += p.move == move;
  return n;
}

// Winning capture Nxa4 (rook by knight); Rxh5, Qxh5 and Qxa4 take an
// undefended rook with a man worth as much or more; losing captures Nxd5 and
// Qxd5 on a twice-defended pawn.
const std::string kCaptures = "7k/8/4p3/3p3r/rn6/2N5/8/K2Q3R w - -";

}  // namespace

TEST(NextMove, StagesInOrderWithoutHashMoveOrKillers) {
  const int side = PreparePly(kCaptures, 0);
  const auto picked = PickAll(side, false);
  // Good captures best key first: the rook captures win 500 by the exchange
  // rules, the knight's 200 by the victim-minus-attacker difference.
  const auto good = Moves(picked, PHASE_CAPTURES);
  ASSERT_EQ(good.size(), 4u);
  EXPECT_EQ(good[3], "c3a4");
  std::vector<std::string> top(good.begin(), good.begin() + 3);
  std::sort(top.begin(), top.end());
  EXPECT_EQ(top, (std::vector<std::string>{"d1a4", "d1h5", "h1h5"}));
  EXPECT_TRUE(Moves(picked, PHASE_KILLER_1).empty());
  EXPECT_TRUE(Moves(picked, PHASE_KILLER_2).empty());
  // Losing captures lead the remaining moves, the cheaper loss first.
  const auto rest = Moves(picked, PHASE_REMAINING);
  ASSERT_GE(rest.size(), 2u);
  EXPECT_EQ(rest[0], "c3d5");
  EXPECT_EQ(rest[1], "d1d5");
  // Every pseudo-legal move exactly once.
  Move list[256];
  Move* end = GenerateCaptures(tree0, kPly, side, list);
  end = GenerateNonCaptures(tree0, kPly, side, end);
  EXPECT_EQ(picked.size(), static_cast<size_t>(end - list));
  for (Move* m = list; m < end; m++) EXPECT_EQ(CountOf(picked, MoveText(*m)), 1) << MoveText(*m);
  // Stages never go backwards.
  for (size_t i = 1; i < picked.size(); i++) EXPECT_LE(picked[i - 1].phase, picked[i].phase);
}

TEST(NextMove, HashMoveAndKillersComeFirst) {
  struct Case {
    const char* hash;
    const char* killer1;
    const char* killer2;
    int hash_count;      // times the hash move is handed out in all
    const char* first_killer;  // "" when stage 4 hands out nothing
    const char* second_killer;
  };
  const Case cases[] = {
      // A capture hash move comes once: not among the good captures, not later.
      {"c3a4", "a1b2", "a1a2", 1, "a1b2", "a1a2"},
      {"c3d5", "", "", 1, "", ""},
      // A quiet hash move is tried first and again with the quiet moves.
      {"d1d4", "a1b2", "", 2, "a1b2", ""},
      // A killer equal to the hash move is skipped in its stage.
      {"a1b2", "a1b2", "a1a2", 2, "", "a1a2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hash);
    const Move hash = M(kCaptures, c.hash);
    const Move k1 = c.killer1[0] ? M(kCaptures, c.killer1) : 0;
    const Move k2 = c.killer2[0] ? M(kCaptures, c.killer2) : 0;
    ASSERT_TRUE(hash);
    const int side = PreparePly(kCaptures, hash, k1, k2);
    const auto picked = PickAll(side, false);
    ASSERT_FALSE(picked.empty());
    EXPECT_EQ(picked[0].phase, PHASE_HASH_MOVE);
    EXPECT_EQ(picked[0].move, c.hash);
    EXPECT_EQ(CountOf(picked, c.hash), c.hash_count);
    const auto killer1 = Moves(picked, PHASE_KILLER_1);
    const auto killer2 = Moves(picked, PHASE_KILLER_2);
    EXPECT_EQ(killer1.empty() ? "" : killer1[0], std::string(c.first_killer));
    EXPECT_EQ(killer2.empty() ? "" : killer2[0], std::string(c.second_killer));
    for (const auto& m : Moves(picked, PHASE_CAPTURES)) EXPECT_NE(m, c.hash);
  }
}

TEST(NextMove, RefusesMovesOfAnotherPosition) {
  // A hash move and killers recorded elsewhere: a knight that is not there,
  // a capture of a man that is gone, a blocked slider.
  const std::string other = "7k/8/8/8/8/8/N7/K2Q3R w - -";
  const Move stale_hash = M(other, "a2c3");
  const Move blocked = M("7k/8/8/8/8/8/8/K2Q3R w - -", "d1d8");
  const int side = PreparePly(kCaptures, stale_hash, blocked, 0);
  const auto picked = PickAll(side, false);
  ASSERT_FALSE(picked.empty());
  EXPECT_NE(picked[0].phase, PHASE_HASH_MOVE);
  EXPECT_TRUE(Moves(picked, PHASE_KILLER_1).empty());
  EXPECT_EQ(CountOf(picked, "a2c3"), 0);
  EXPECT_EQ(CountOf(picked, "d1d8"), 0);
}

TEST(NextEvasion, SingleReplyLeavesOneEntry) {
  // Double check by the rooks on a2 and c1: only Kxa2.
  const int side = PreparePly("7k/8/8/8/8/8/r7/K1r5 w - -", 0);
  const auto picked = PickAll(side, true);
  ASSERT_EQ(picked.size(), 1u);
  EXPECT_EQ(picked[0].move, "a1a2");
  EXPECT_EQ(picked[0].phase, PHASE_REMAINING);
  EXPECT_EQ(tree0->last[kPly] - tree0->last[kPly - 1], 1);
}

TEST(NextEvasion, HashMoveFirstOnlyWhenItIsAnEvasion) {
  // Rook check on the e-file: the evasions are Kf1 and Qe2.
  const std::string fen = "4r2k/8/8/8/8/8/3P1PPP/3QK2R w - -";
  {
    SCOPED_TRACE("hash move among the evasions");
    const int side = PreparePly(fen, M(fen, "d1e2"));
    const auto picked = PickAll(side, true);
    ASSERT_EQ(picked.size(), 2u);
    EXPECT_EQ(picked[0].phase, PHASE_HASH_MOVE);
    EXPECT_EQ(picked[0].move, "d1e2");
    EXPECT_EQ(picked[1].phase, PHASE_REMAINING);
    EXPECT_EQ(picked[1].move, "e1f1");
  }
  {
    // A table move from another position can be pseudo-legal here and still
    // leave the king in check; evasions are searched without a legality test.
    SCOPED_TRACE("pseudo-legal hash move that does not answer the check");
    const int side = PreparePly(fen, M(fen, "h2h3"));
    const auto picked = PickAll(side, true);
    ASSERT_EQ(picked.size(), 2u);
    for (const Picked& p : picked) {
      EXPECT_NE(p.move, "h2h3");
      EXPECT_EQ(p.phase, PHASE_REMAINING);
    }
  }
}

TEST(Killer, KeepsTwoDifferentQuietMoves) {
  const Move quiet1 = MakeMoveWord(12, 28, PAWN);
  const Move quiet2 = MakeMoveWord(6, 21, KNIGHT);
  const Move capture = MakeMoveWord(21, 36, KNIGHT, PAWN);
  const Move promotion = MakeMoveWord(52, 60, PAWN, 0, QUEEN);
  struct Step {
    Move move;
    Move k0, k1;
  };
  const Step steps[] = {
      {quiet1, quiet1, 0},          {quiet1, quiet1, 0},  // again: not pushed down
      {capture, quiet1, 0},         {promotion, quiet1, 0},
      {quiet2, quiet2, quiet1},     {quiet1, quiet1, quiet2},
  };
  PrepareSearchEngine();
  tree0->killers[5][0] = tree0->killers[5][1] = 0;
  for (const Step& s : steps) {
    Killer(tree0, 5, s.move);
    EXPECT_EQ(tree0->killers[5][0], s.k0);
    EXPECT_EQ(tree0->killers[5][1], s.k1);
  }
}
