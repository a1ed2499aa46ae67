// Many tiny searches: every one leaves the position as it was, plays a legal
// move with a legal line, and stops near its node limit.
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/unit/search_support.h"

namespace {

std::vector<std::string> TestPositions() {
  std::vector<std::string> fens;
  const char* dir = std::getenv("TAVLIN_TESTDATA");
  std::ifstream in(std::string(dir ? dir : "") + "/wac.epd");
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string board, side, castle, ep;
    if (words >> board >> side >> castle >> ep) fens.push_back(board + " " + side + " " + castle + " " + ep);
  }
  return fens;
}

// Every move of the line legal in turn.
bool LineIsLegal(int side, const PathRecord& pv) {
  bool legal = true;
  int ply = 1;
  tree0->status[1] = tree0->status[0];
  for (; ply <= pv.pathl; ply++) {
    if (!VerifyMove(tree0, ply, side, pv.path[ply])) {
      legal = false;
      break;
    }
    MakeMove(tree0, ply, pv.path[ply], side);
    side = 1 - side;
  }
  for (ply--; ply >= 1; ply--) {
    side = 1 - side;
    UnmakeMove(tree0, ply, pv.path[ply], side);
  }
  return legal;
}

}  // namespace

TEST(SearchLimits, TinySearchesPlayLegalMoves) {
  const auto fens = TestPositions();
  ASSERT_GE(fens.size(), 250u) << "wac.epd not found";
  struct Limit {
    int nodes, depth;
  };
  const Limit limits[] = {{1, 0}, {40, 0}, {700, 0}, {0, 1}, {0, 3}};
  for (const std::string& fen : fens) {
    for (const Limit& limit : limits) {
      SCOPED_TRACE(testing::Message() << fen << " nodes " << limit.nodes << " depth " << limit.depth);
      const int side = SetGamePosition(fen);
      const Position before = tree0->position;
      const PositionStatus status = tree0->status[0];
      search_nodes = limit.nodes;
      search_depth = limit.depth;
      last_pv.path_depth = 0;
      Iterate(side, SEARCH_NORMAL, 0);
      ASSERT_EQ(std::memcmp(&before, &tree0->position, sizeof before), 0);
      ASSERT_EQ(std::memcmp(&status, &tree0->status[0], sizeof status), 0);
      ASSERT_GE(tree0->pv[0].pathl, 1);
      tree0->status[1] = tree0->status[0];
      ASSERT_TRUE(VerifyMove(tree0, 1, side, BestMove())) << MoveText(BestMove());
      ASSERT_TRUE(LineIsLegal(side, tree0->pv[0]));
      // A node limit stops the search soon after the budget is spent.
      if (limit.nodes) {
        ASSERT_LE(tree0->nodes_searched, static_cast<uint64_t>(limit.nodes) + 3000);
      }
    }
  }
}
