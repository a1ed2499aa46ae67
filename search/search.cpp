// The node search below the root: principal-variation alpha-beta with null
// move, hash table, internal iterative deepening, extensions and reductions.
#include <algorithm>
#include <cstdlib>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "interface/interface.h"
#include "search/search.h"

// Searches one node at a time, each call scoring the position for the side to move and passing
// negated windows to its children. Search first tries to finish without moves, by repetition, hash
// table, tablebases or a null move, and only then loops over the moves. For each move
// SearchControl picks an extension or reduction, and SearchChild goes on with Search or, when
// little depth is left, Quiesce. The tree block carries the state between plies: the parent must
// have set the status, check flag and move-list end that the child reads. Once a stop flag is set,
// returned values mean nothing and must not be stored.
int null_depth_min = 12;
int null_depth_max = 16;
int check_extension = 4;
int one_reply_extension = 3;
int mate_threat_extension = 3;
int reduce_value = 4;
int reduce_min_depth = 4;
int egtb_pieces;
// The root list uses egtb_pieces, where zero turns probing off; nodes inside the tree use this
// limit instead.
int egtb_search_pieces;

namespace {

// How a line ended.
constexpr uint8_t kLineSearch = 0;
// DisplayPV tests path_end for these same numbers: 1 makes it continue the line from the hash
// table, 2 marks a tablebase ending.
constexpr uint8_t kLineHash = 1;
constexpr uint8_t kLineTablebase = 2;

// The line of a node that ends here: just the move that led to it.
void TerminalLine(SearchTree* tree, int ply, uint8_t kind) {
  // A node at ply 5 writes to pv[4]: path[4] is the move that led here and the length becomes 4.
  // Slots 1 to 3 are left as they are.
  PathRecord& pv = tree->pv[ply - 1];
  pv.path[ply - 1] = tree->current_move[ply - 1];
  pv.pathl = static_cast<uint8_t>(ply - 1);
  pv.path_end = kind;
  pv.path_depth = static_cast<uint8_t>(shared->iteration_depth);
}

}  // namespace

// The first flag ends the whole search, the second only the work of this tree block.
bool SearchStopped(SearchTree* tree) {
  return shared->abort_search.load(std::memory_order_relaxed) ||
         StopFlag(tree).load(std::memory_order_relaxed);
}

// Expects the move at ply to be made already. A window of 10 to 50 becomes -50 to -10 for the
// opponent, and the result is negated back.
int SearchChild(SearchTree* tree, int alpha, int beta, int wtm, int depth, int ply) {
  if (depth >= PLY) return -Search(tree, -beta, -alpha, 1 - wtm, depth, ply + 1, 1);
  return -Quiesce(tree, -beta, -alpha, 1 - wtm, ply + 1);
}

// Runs after SearchControl, which sets the check flag for ply + 1. True means that value holds a
// quiescence score and no deeper search is wanted; false leaves value unset, but offset may have
// been lowered for a shallower search.
bool FutileMove(SearchTree* tree, int alpha, int wtm, int depth, int ply, int ext, int* offset,
                int* value) {
  if (tree->in_check[ply] || tree->in_check[ply + 1] || std::abs(alpha) >= 32268 || ply <= 4)
    return false;
  const Position& position = tree->position;
  const int m = wtm ? position.material_evaluation : -position.material_evaluation;
  // Even winning half a bishop would not lift the material balance above alpha. A bishop_value of
  // 325 gives a margin of 163.
  if (depth < 12 && alpha >= m + (bishop_value + 1) / 2) {
    *value = -Quiesce(tree, -alpha - 1, -alpha, 1 - wtm, ply + 1);
    return true;
  }
  if (depth >= 12 && depth <= 19 && alpha >= m + (queen_value + 1) / 2) *offset = ext - 8;
  return false;
}

// A quiet move leaves the same men on the board as at the parent, so below ply 2 a probe is made
// only after a capture or promotion.
bool TablebaseProbeAllowed(const SearchTree* tree, int ply) {
  const PositionStatus& status = tree->status[ply];
  const Move last = tree->current_move[ply - 1];
  // A side that castled in the tree (status -p) is not probed either: the
  // two values must add up to nothing.
  return ply <= shared->iteration_depth &&
         tree->position.TotalAllPieces <= egtb_search_pieces &&
         status.castle[WHITE] + status.castle[BLACK] == 0 &&
         (Captured(last) || Promote(last) || ply <= 2);
}

int Search(SearchTree* tree, int alpha, int beta, int wtm, int depth, int ply,
           int do_null) {
  int mate_threat = 0;
  int moves_searched = 0;
  Position& position = tree->position;

  tree->nodes_searched++;
  // Thread 0 looks at the input and the clock every so many nodes.
  if (tree->thread_id == 0 && --shared->next_time_check <= 0) {
    // Quiesce also counts this down but never tests it, so it can be well below zero here.
    shared->next_time_check = shared->nodes_between_time_checks;
    if (CheckInput()) Interrupt(ply);
    if (TimeCheck(tree, 0)) {
      shared->time_abort++;
      shared->abort_search = 1;
      return 0;
    }
  }
  if (ply >= MAXPLY - 1) return beta;
  // A line too deep for the move stack ends like one at the ply limit.
  if (!MoveListHasRoom(tree, tree->last[ply - 1])) return beta;

  if (RepetitionCheck(tree, ply, wtm)) {
    const int value = shared->draw_score[wtm];
    // The parent's alpha is -beta, so only a value below beta can improve the parent and need a
    // line.
    if (value < beta) TerminalLine(tree, ply, kLineSearch);
    return value;
  }

  switch (HashProbe(tree, ply, depth, wtm, &alpha, beta, &mate_threat)) {
    // The probe can also change alpha and mate_threat and supply hash_move; an exact score comes
    // back through alpha.
    case HASH_LOWER_CUT:
      return beta;
    case HASH_UPPER_CUT:
      return alpha;
    case HASH_EXACT:
      if (alpha < beta) TerminalLine(tree, ply, kLineHash);
      return alpha;
    case EXACT_EGTB:
      if (alpha < beta) TerminalLine(tree, ply, kLineTablebase);
      return alpha;
    case AVOID_NULL_MOVE:
      do_null = 0;
      break;
    default:
      break;
  }

  if (TablebaseProbeAllowed(tree, ply)) {
    tree->egtb_probes++;
    int value;
    if (EGTBProbe(tree, ply, wtm, &value)) {
      tree->egtb_probes_successful++;
      if (value > MATE_BOUND) {
        // Table scores count from this node, so the ply is worked in to make nearer mates better.
        // At ply 5, 32700 becomes 32696 and -32700 becomes -32695.
        value = value + 1 - ply;
      } else if (value < -MATE_BOUND) {
        value = value + ply;
      } else if (value == 0) {
        value = shared->draw_score[wtm];
        const int material = position.material_evaluation;
        // Among table draws, one point favours the side with more material, so the search prefers
        // to stay ahead.
        if ((material > 0 && wtm) || (material < 0 && !wtm)) value += 1;
        else if ((material < 0 && wtm) || (material > 0 && !wtm)) value -= 1;
      }
      if (value < beta) TerminalLine(tree, ply, kLineTablebase);
      tree->pv[ply].pathl = 0;
      HashStore(tree, ply, EGTB_DRAFT, wtm, EXACT, value, mate_threat);
      return value;
    }
  }

  // Taken after the hash probe, which may move alpha; at the end it tells an upper bound from an
  // exact score.
  const int entry_alpha = alpha;
  // Holds for the null move, since passing gives no check. For real moves SearchControl sets it
  // again.
  tree->in_check[ply + 1] = 0;
  tree->last[ply] = tree->last[ply - 1];

  // Null move.
  const int units = PieceUnits(position, wtm);
  // Passing is unsound in check, and misleading in zugzwang, which is likeliest with few pieces.
  // So a side without pieces never passes, and one with 9 units or fewer does so only below depth
  // 28.
  if (do_null && !tree->in_check[ply] && units && (units > 9 || depth < 28)) {
    tree->current_move[ply] = 0;
    tree->phase_of_move[ply] = 0;
    // At depth 26 with 12 units the default reduction is 16, leaving 10; at depth 20 it is 12,
    // leaving 8.
    const int r = depth > 24 && units > 9 ? null_depth_max : null_depth_min;
    const uint64_t saved_key = position.hash_key;
    // No MakeMove runs for a pass, so the next ply's status is copied by hand. The en passant
    // right lapses, and the key must change with it.
    tree->status[ply + 1] = tree->status[ply];
    tree->status[ply + 1].rule_50_moves = 0;
    if (tree->status[ply].enpassant) {
      position.hash_key ^= enpassant_random[tree->status[ply].enpassant];
      tree->status[ply + 1].enpassant = 0;
    }
    int value;
    if (depth - r >= PLY)
      value = -Search(tree, -beta, -beta + 1, 1 - wtm, depth - r, ply + 1, 0);
    else
      value = -Quiesce(tree, -beta, -beta + 1, 1 - wtm, ply + 1);
    position.hash_key = saved_key;
    if (SearchStopped(tree)) return 0;
    if (value >= beta) {
      HashStore(tree, ply, depth, wtm, LOWER, value, mate_threat);
      return value;
    }
    // Passing gets the side mated at once: a mate threat.
    if (value == ply - 32766) mate_threat = 1;
  }

  tree->next_status[ply].phase = PHASE_HASH_MOVE;

  // Internal iterative deepening on the root's own window, for a move to
  // try first.
  const bool root_window = (ply & 1) ? alpha == shared->root_alpha && beta == shared->root_beta
                                     : alpha == -shared->root_beta && beta == -shared->root_alpha;
  if (!tree->hash_move[ply] && do_null && depth >= 12 && root_window) {
    // Cleared because the inner search may cut off before trying a move; hash_move then becomes 0
    // and not a stale move.
    tree->current_move[ply] = 0;
    int value = Search(tree, alpha, beta, wtm, depth - 8, ply, 1);
    if (SearchStopped(tree)) return 0;
    if (value <= alpha) {
      // After a fail low there is no best move, so the lower bound is dropped to obtain one.
      value = Search(tree, -MATE, beta, wtm, depth - 8, ply, 1);
      if (SearchStopped(tree)) return 0;
    }
    if (value >= beta) tree->hash_move[ply] = tree->current_move[ply];
    else if (tree->pv[ply - 1].pathl >= ply) tree->hash_move[ply] = tree->pv[ply - 1].path[ply];
    // The inner search ran at this same ply and used the same list end and picker state, so both
    // are reset.
    tree->last[ply] = tree->last[ply - 1];
    tree->next_status[ply].phase = PHASE_HASH_MOVE;
  }

  // The moves.
  for (;;) {
    const int phase = tree->in_check[ply] ? NextEvasion(tree, ply, wtm) : NextMove(tree, ply, wtm);
    tree->phase_of_move[ply] = static_cast<int8_t>(phase);
    if (!phase) break;
    const Move move = tree->current_move[ply];
    MakeMove(tree, ply, move, wtm);
    HashPrefetch(tree, 1 - wtm);
    // Evasions are legal already; anything else must not leave the king en prise.
    if (!tree->in_check[ply] && Attacked(tree, KingSquare(position, wtm), 1 - wtm)) {
      tree->nodes_searched++;
      UnmakeMove(tree, ply, move, wtm);
      // Skipped before moves_searched is raised, so a node with only illegal moves still counts as
      // mate or stalemate.
      continue;
    }
    const int ext = SearchControl(tree, wtm, ply, depth, mate_threat);
    int offset = ext - PLY;
    int value;
    if (moves_searched == 0) {
      const int d = depth + offset;
      value = SearchChild(tree, alpha, beta, wtm, d, ply);
      // A negative ext is a reduction. If the reduced search beats alpha, the move must prove
      // itself again without it.
      if (d >= PLY && value > alpha && ext < 0 && !SearchStopped(tree))
        value = SearchChild(tree, alpha, beta, wtm, depth - PLY, ply);
    } else {
      if (!FutileMove(tree, alpha, wtm, depth, ply, ext, &offset, &value)) {
        const int d = depth + offset;
        value = SearchChild(tree, alpha, alpha + 1, wtm, d, ply);
        if (d >= PLY && value > alpha && ext < 0 && !SearchStopped(tree))
          value = SearchChild(tree, alpha, alpha + 1, wtm, depth - PLY, ply);
      }
      // Inside the window: again with the full window, at full depth.
      if (value > alpha && value < beta && !SearchStopped(tree))
        value = SearchChild(tree, alpha, beta, wtm, depth + std::max(offset, -PLY), ply);
    }
    // Tested before value is used, so a meaningless score reaches neither alpha nor the hash
    // table.
    if (SearchStopped(tree)) {
      UnmakeMove(tree, ply, move, wtm);
      return 0;
    }
    if (value >= beta) {
      Killer(tree, ply, move);
      UnmakeMove(tree, ply, move, wtm);
      HashStore(tree, ply, depth, wtm, LOWER, value, mate_threat);
      tree->fail_highs++;
      if (moves_searched == 0) tree->fail_high_first++;
      return value;
    }
    if (value > alpha) alpha = value;
    moves_searched++;
    UnmakeMove(tree, ply, move, wtm);
    if (SearchStopped(tree)) return 0;

    // Hand the rest of the node to idle threads. The depth test comes first:
    // the idle count changes at every split and merge, and reading it at
    // every node would pull its line from another processor each time.
    if (depth >= (4 * ply + depth) * shared->smp_min_thread_depth / 100 &&
        shared->idle_threads.load(std::memory_order_relaxed) > 0) {
      // The depth test favours nodes near the root. With depth 20 and a setting of 50, ply 5
      // passes, as (20 + 20) * 50 / 100 is 20, while ply 10 needs 30 and fails.
      tree->split_alpha = alpha;
      tree->split_beta = beta;
      tree->split_value = alpha;
      tree->split_wtm = wtm;
      tree->split_ply = ply;
      tree->split_depth = depth;
      tree->split_mate_threat = mate_threat;
      if (Thread(tree)) {
        if (SearchStopped(tree)) return 0;
        if (tree->thread_id == 0 && CheckInput()) Interrupt(ply);
        const int split_value = tree->split_best_value;
        if (split_value <= alpha) continue;
        if (split_value >= beta) {
          Killer(tree, ply, tree->current_move[ply]);
          HashStore(tree, ply, depth, wtm, LOWER, split_value, mate_threat);
          tree->fail_highs++;
          return split_value;
        }
        alpha = split_value;
        break;
      }
    }
  }

  // No legal move: mate or stalemate, never stored.
  if (moves_searched == 0) {
    // Adding the ply makes a later mate less bad for the loser, so the winner prefers the shorter
    // one.
    const int value = Attacked(tree, KingSquare(position, wtm), 1 - wtm)
                          ? ply - MATE
                          : shared->draw_score[wtm];
    if (value >= alpha && value < beta) TerminalLine(tree, ply, kLineSearch);
    return value;
  }
  if (alpha == entry_alpha) {
    HashStore(tree, ply, depth, wtm, UPPER, alpha, mate_threat);
    return alpha;
  }
  BackUpLine(tree, ply);
  // The best move is read from the line because current_move may hold a later move that failed to
  // raise alpha.
  Killer(tree, ply, tree->pv[ply].path[ply]);
  HashStore(tree, ply, depth, wtm, EXACT, alpha, mate_threat);
  return alpha;
}

// Must be called after MakeMove, as it tests for check on the new board and records it for the
// child. A positive result extends the move, a negative one reduces it.
int SearchControl(SearchTree* tree, int wtm, int ply, int depth, int mate_threat) {
  int ext = 0;
  if (mate_threat) {
    ext = mate_threat_extension;
    tree->mate_threat_extensions_done++;
  }
  if (Attacked(tree, KingSquare(tree->position, 1 - wtm), wtm)) {
    ext += check_extension;
    tree->in_check[ply + 1] = 1;
    tree->check_extensions_done++;
  } else {
    tree->in_check[ply + 1] = 0;
  }
  bool only_reply = false;
  // NextEvasion lists only legal moves, so a list of length one means a forced reply.
  if (tree->in_check[ply] && tree->last[ply] - tree->last[ply - 1] == 1) {
    ext += one_reply_extension;
    tree->one_reply_extensions_done++;
    only_reply = true;
  }
  if (ext) {
    // Full up to twice the iteration depth, fading out by four times it.
    ext = std::min(ext, PLY);
    const int n = shared->iteration_depth;
    if (ply <= 2 * n || only_reply) return ext;
    // With n = 10 and ext = 3, ply 24 gives 16 * 3 / 20 = 2 and ply 30 gives 1. A forced reply has
    // already returned in full.
    if (ply <= 4 * n) return (4 * n - ply) * ext / (2 * n);
    return 0;
  }
  if (tree->phase_of_move[ply] == PHASE_REMAINING) {
    tree->reductions_tried++;
    const Move move = tree->current_move[ply];
    // The depth left after the reduction must reach the minimum: with the defaults, depth must be
    // at least PLY + 8.
    if (depth - reduce_value - PLY < reduce_min_depth) return 0;
    if (tree->in_check[ply]) return 0;
    if (Captured(move) || Promote(move)) return 0;
    // A pawn whose mask from its new square holds no enemy pawn is passed, and its advance is
    // searched in full.
    if (Piece(move) == PAWN &&
        !(passed_pawn_mask[wtm][To(move)] & tree->position.bitboards[1 - wtm][PAWN]))
      return 0;
    tree->reductions_done++;
    return -reduce_value;
  }
  return 0;
}
