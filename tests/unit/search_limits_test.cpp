// Many tiny searches: every one leaves the position as it was, plays a legal
// move with a legal line, and stops near its node limit; a search whose
// scores leave every window still ends.
#include <chrono>
#include <cstring>
#include <future>
#include <vector>

#include "tests/unit/search_support.h"

namespace {

// Games start here and go on by fixed pseudo-random moves: openings,
// middlegames and endings with castling, promotions and en passant.
const char* const kStarts[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1 b kq -",
    "4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8 w - -",
    "8/P6k/8/8/8/8/6Kp/8 w - -",
};

uint32_t NextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

int LegalMoves(int side, Move* legal) {
  Move list[MAX_MOVES_PER_PLY];
  tree0->status[1] = tree0->status[0];
  Move* end = GenerateCaptures(tree0, 1, side, list);
  end = GenerateNonCaptures(tree0, 1, side, end);
  int n = 0;
  for (Move* m = list; m < end; m++) {
    MakeMove(tree0, 1, *m, side);
    if (!Attacked(tree0, KingSquare(tree0->position, side), 1 - side)) legal[n++] = *m;
    UnmakeMove(tree0, 1, *m, side);
  }
  return n;
}

}  // namespace

TEST(SearchLimits, TinySearchesPlayLegalMoves) {
  struct Limit {
    int nodes, depth;
  };
  const Limit limits[] = {{1, 0}, {40, 0}, {700, 0}, {0, 1}, {0, 3}};
  uint32_t seed = 12345;
  int searched = 0;
  for (const char* start : kStarts) {
    for (int game = 0; game < 6; game++) {
      int side = SetGamePosition(start);
      for (int move = 0; move < 80; move++) {
        Move legal[MAX_MOVES_PER_PLY];
        const int n = LegalMoves(side, legal);
        if (!n || tree0->status[0].rule_50_moves >= 100) break;
        if (move % 4 == 3) {
          const Limit& limit = limits[NextRandom(seed) % std::size(limits)];
          SCOPED_TRACE(testing::Message() << start << " game " << game << " move " << move
                                          << " nodes " << limit.nodes << " depth " << limit.depth);
          const Position before = tree0->position;
          const PositionStatus status = tree0->status[0];
          search_nodes = limit.nodes;
          search_depth = limit.depth;
          last_pv.path_depth = 0;
          tree0->status[1] = tree0->status[0];
          Iterate(side, SEARCH_NORMAL, 0);
          searched++;
          ASSERT_EQ(std::memcmp(&before, &tree0->position, sizeof before), 0);
          ASSERT_EQ(std::memcmp(&status, &tree0->status[0], sizeof status), 0);
          ASSERT_GE(tree0->pv[0].pathl, 1);
          tree0->status[1] = tree0->status[0];
          ASSERT_TRUE(VerifyMove(tree0, 1, side, BestMove())) << MoveText(BestMove());
          ASSERT_TRUE(LineIsLegal(side, tree0->pv[0]));
          // A node limit stops the search soon after the budget is spent;
          // only the root list's capture searches and the capture search of
          // the root move in hand run to their end.
          if (limit.nodes) {
            ASSERT_LE(tree0->nodes_searched, static_cast<uint64_t>(limit.nodes) + 50000);
          }
          search_nodes = search_depth = 0;
        }
        MakeMoveRoot(tree0, legal[NextRandom(seed) % n], side);
        side = 1 - side;
      }
    }
  }
  // The games are long enough to give a few hundred positions.
  EXPECT_GT(searched, 300);
}

TEST(SearchLimits, ScoresBeyondEveryBoundEndTheIteration) {
  // One move from the 50-move rule, every quiet move scores the draw, here
  // set far beyond any score: the open window can never hold it, and the
  // second iteration (too early for the clock) must not search for ever.
  for (const int draw : {40000, -40000}) {
    SCOPED_TRACE(draw);
    const int side = SetGamePosition("4k3/8/8/8/8/8/8/R3K3 w - -");
    tree0->status[0].rule_50_moves = 99;
    draw_score_setting = draw;
    search_depth = 3;
    last_pv.path_depth = 0;
    tree0->status[1] = tree0->status[0];
    auto search = std::async(std::launch::async, [side] { return Iterate(side, SEARCH_NORMAL, 0); });
    const bool ended = search.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    if (!ended) shared->abort_search = 1;  // free the test, whatever it costs
    search.get();
    EXPECT_TRUE(ended);
    EXPECT_GE(shared->iteration_depth, 2);
    tree0->status[1] = tree0->status[0];
    EXPECT_TRUE(VerifyMove(tree0, 1, side, BestMove())) << MoveText(BestMove());
    draw_score_setting = 1;
    search_depth = 0;
  }
}
