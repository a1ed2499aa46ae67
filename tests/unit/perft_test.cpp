// Perft counts, plus a walk that checks every incremental field against a
// full recount and the evasion generator against filtered pseudo-legal moves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "interface/interface.h"
#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

// counts[i] is the expected number of leaf positions at depth i + 1; the length of the list sets
// how deep the position is searched.
struct PerftCase {
  const char* fen;
  std::vector<uint64_t> counts;  // depth 1, 2, ...
};

// Used twice: for the counts in PerftTable and as starting positions for the walk in PerftWalk.
const PerftCase kPerftCases[] = {
    {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
     {20, 400, 8902, 197281, 4865609}},
    {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
     {48, 2039, 97862, 4085603}},
    {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", {14, 191, 2812, 43238, 674624}},
    {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
     {6, 264, 9467, 422333}},
    {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", {44, 1486, 62379}},
    {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
     {46, 2079, 89890}},
};

class PerftTable : public ::testing::TestWithParam<PerftCase> {};

TEST_P(PerftTable, PublishedCounts) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  int wtm = SetUpFen(t, GetParam().fen);
  for (size_t depth = 1; depth <= GetParam().counts.size(); depth++) {
    // Moves are made from ply 1 on, so the status that belongs to the set-up position has to be in
    // status[1] as well.
    t->status[1] = t->status[0];
    // A global total, cleared so that the count of one depth does not run into the next.
    perft_total = 0;
    OptionPerft(t, 1, static_cast<int>(depth), wtm);
    EXPECT_EQ(perft_total, GetParam().counts[depth - 1]) << "depth " << depth;
  }
}

INSTANTIATE_TEST_SUITE_P(Positions, PerftTable, ::testing::ValuesIn(kPerftCases),
                         [](const auto& info) { return "position" + std::to_string(info.index + 1); });

// Walks every line to `depth`, checking after each make and unmake.
struct Checker {
  SearchTree* tree;
  uint64_t in_check_nodes = 0;

  // Recounts on a copy, leaving the tree's own position as it was. The ply must be the one whose
  // status matches the current position, so after a move made at ply this is called with ply + 1.
  void ExpectConsistent(int ply) {
    Position recount = tree->position;
    RecomputePosition(recount, tree->status[ply]);
    ASSERT_EQ(std::memcmp(&recount, &tree->position, sizeof recount), 0)
        << "incremental position differs from recount at ply " << ply;
  }

  // Builds the legal moves the slow way, by making every generated move and keeping those that
  // leave the mover's king unattacked, then expects the evasion generator to give the same set.
  void ExpectEvasionsAreLegalMoves(int ply, int wtm) {
    Move* start = tree->last[ply - 1];
    Move* end = GenerateCaptures(tree, ply, wtm, start);
    end = GenerateNonCaptures(tree, ply, wtm, end);
    std::vector<Move> legal;
    for (Move* m = start; m < end; m++) {
      MakeMove(tree, ply, *m, wtm);
      if (!Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm))
        legal.push_back(*m);
      UnmakeMove(tree, ply, *m, wtm);
    }
    // Writes into the same buffer from start, which is why the legal moves were first copied into
    // a vector.
    end = GenerateCheckEvasions(tree, ply, wtm, start);
    std::vector<Move> evasions(start, end);
    // The generators may differ in order, so both lists are sorted; a missing, extra or doubled
    // move still makes them unequal.
    std::sort(legal.begin(), legal.end());
    std::sort(evasions.begin(), evasions.end());
    ASSERT_EQ(evasions, legal) << "evasions differ at ply " << ply;
    in_check_nodes++;
  }

  void Walk(int ply, int depth, int wtm) {
    // Moves are generated without regard to the mover's own king, so an illegal one is noticed
    // here, one ply later, and its line is dropped.
    if (Attacked(tree, KingSquare(tree->position, 1 - wtm), wtm)) return;
    // Comes before the depth test, so leaves in check are examined too, and before this ply's
    // moves are generated, because the evasion test overwrites the same part of the move buffer.
    if (Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm))
      ExpectEvasionsAreLegalMoves(ply, wtm);
    if (depth == 0) return;
    Move* start = tree->last[ply - 1];
    Move* end = GenerateCaptures(tree, ply, wtm, start);
    // The end of this ply's list is where the next ply starts its own, so deeper calls do not
    // overwrite the moves still being looped over.
    tree->last[ply] = GenerateNonCaptures(tree, ply, wtm, end);
    for (Move* m = start; m < tree->last[ply]; m++) {
      Position before = tree->position;
      PositionStatus status_before = tree->status[ply];
      // Kept apart from the position snapshot because it lives in the tree, one index per side;
      // unmaking must bring it back as well.
      int rep_before = tree->rep_index[wtm];
      MakeMove(tree, ply, *m, wtm);
      ExpectConsistent(ply + 1);
      Walk(ply + 1, depth - 1, 1 - wtm);
      UnmakeMove(tree, ply, *m, wtm);
      ASSERT_EQ(std::memcmp(&before, &tree->position, sizeof before), 0)
          << "unmake did not restore the position";
      ASSERT_EQ(std::memcmp(&status_before, &tree->status[ply], sizeof status_before), 0);
      ASSERT_EQ(rep_before, tree->rep_index[wtm]);
      // A fatal assertion ends just the function it is in, so the failure has to be passed up by
      // hand to stop the whole walk.
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
};

TEST(PerftWalk, IncrementalStateAndEvasionsMatchRecount) {
  auto tree = NewTree();
  uint64_t in_check_nodes = 0;
  for (const PerftCase& c : kPerftCases) {
    SearchTree* t = tree.get();
    int wtm = SetUpFen(t, c.fen);
    t->status[1] = t->status[0];
    Checker checker{t};
    checker.Walk(1, 3, wtm);
    // Reports the starting position and keeps the remaining ones from running after a failure.
    ASSERT_FALSE(HasFatalFailure()) << c.fen;
    in_check_nodes += checker.in_check_nodes;
  }
  EXPECT_GT(in_check_nodes, 1000u);  // the walk must actually meet checks
}

TEST(Perft, PositionWithKingCaptureCountsNothing) {
  auto tree = NewTree();
  SearchTree* t = tree.get();
  // White to move can take the Black king: the previous move was illegal.
  SetUpFen(t, "4k3/8/8/8/8/8/8/R3K3 w - -");
  // The rook on a8 attacks the king on e8 across the empty squares b8, c8 and d8, with White to
  // move.
  SetUpFen(t, "R3k3/8/8/8/8/8/8/4K3 w - -");
  t->status[1] = t->status[0];
  perft_total = 0;
  OptionPerft(t, 1, 2, WHITE);
  // Such a position has to add nothing at depth 2, even though White has moves to generate.
  EXPECT_EQ(perft_total, 0u);
}

}  // namespace
