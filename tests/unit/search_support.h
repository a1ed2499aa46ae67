// A search-ready engine for the search tests: the shared block with its
// defaults, tree0, both hash tables, and fixed-depth searches that never
// look at the clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "common.h"
#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/search.h"
#include "tests/unit/test_support.h"

// Sets up (once) the shared block, tree0 and small hash tables, and puts
// them back in place every time: fixtures of other suites install blocks and
// trees of their own and leave tree0 null when they end.
inline void PrepareSearchEngine() {
  struct Engine {
    SharedState* shared;
    TreePtr tree;
    HashBucket* hash;
    PawnHashEntry* pawn_hash;
  };
  static Engine engine = [] {
    Engine e{static_cast<SharedState*>(std::calloc(1, sizeof(SharedState))), NewTree(), nullptr,
             nullptr};
    e.hash = static_cast<HashBucket*>(std::calloc(uint64_t{1} << 16, sizeof(HashBucket)));
    e.pawn_hash = static_cast<PawnHashEntry*>(std::calloc(uint64_t{1} << 12, sizeof(PawnHashEntry)));
    return e;
  }();
  shared = engine.shared;
  tree0 = engine.tree.get();
  shared->tree_blocks[0] = tree0;
  log_hash = 16;
  hash_table_buckets = uint64_t{1} << log_hash;
  hash_mask = hash_table_buckets - 1;
  hash_table = engine.hash;
  log_pawn_hash = 12;
  pawn_hash_entries = uint64_t{1} << log_pawn_hash;
  pawn_hash_mask = pawn_hash_entries - 1;
  pawn_hash_table = engine.pawn_hash;
  InitializeSharedData();
  shared->display_options = 0;
  // A fixed time far beyond any test, so only depth and nodes decide.
  shared->search_time_limit = 360000;
  shared->tc_time_remaining = shared->tc_time_remaining_opponent = 3600000;
  search_depth = 0;
  search_nodes = 0;
  search_move = 0;
  last_pv = PathRecord{};
  last_root_value = 0;
  last_mate_score = 0;
  last_opponent_move = 0;
  ponder = 1;
  draw_score_setting = 1;  // the draw is worth a centipawn to the side to move
  InitializeHashTables();
}

// Sets tree0's position from a FEN with no killers and no pawn entry kept;
// returns the side to move.
inline int SetTreePosition(const std::string& fen) {
  const int side = SetUpFen(tree0, fen);
  std::memset(tree0->killers, 0, sizeof tree0->killers);
  tree0->pawn_score.key = 0;
  wtm = side;
  tree0->status[1] = tree0->status[0];
  return side;
}

// Sets tree0's game position from a FEN; returns the side to move.
inline int SetGamePosition(const std::string& fen) {
  PrepareSearchEngine();
  return SetTreePosition(fen);
}

// A search of the game position to `depth` plies; returns its value.
inline int SearchToDepth(int side, int depth) {
  search_depth = depth;
  last_pv.path_depth = 0;
  tree0->status[1] = tree0->status[0];
  return Iterate(side, SEARCH_NORMAL, 0);
}

inline Move BestMove() { return tree0->pv[0].path[1]; }

inline std::string MoveText(Move m) {
  if (!m) return "none";
  std::string s;
  s += static_cast<char>('a' + File(From(m)));
  s += static_cast<char>('1' + Rank(From(m)));
  s += static_cast<char>('a' + File(To(m)));
  s += static_cast<char>('1' + Rank(To(m)));
  if (Promote(m)) s += " pnbrqk"[Promote(m)];
  return s;
}

// Every move of the line legal in turn.
inline bool LineIsLegal(int side, const PathRecord& pv) {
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
