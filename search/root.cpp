// The root: the list of legal moves with their static order, the root
// move picker and the principal-variation search over the list.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

// Builds the ordered list of root moves, hands them out one at a time and searches them with a
// principal-variation search. RootMoveList scores each legal move by quiescence, or drops it on
// table knowledge, and fills root_moves in the shared state. SearchRoot then asks NextRootMove for
// moves until it gets 0, and calls Output whenever a move raises alpha. The list must be built
// before SearchRoot runs, since an empty list is taken to mean mate or stalemate. The list, the
// window and the abort flags are shared by threads, so picking a move is done under root_lock.
Move search_move;
int annotate_mode;
// Recomputed on each RootMoveList call: 1 when the tables call the root a draw although the side
// to move is ahead in material.
int root_swindle;
int swindle_mode = 1;
Move last_opponent_move;

namespace {

// These lie far outside the range of quiescence scores, so an excluded move sorts last and the
// previous best first whatever their scores are.
constexpr int kExcluded = -4000000;
constexpr int kPreviousBest = 2000000;

// The material balance is kept from White's point of view, so Black is ahead when it is negative.
bool AheadInMaterial(const SearchTree* tree, int wtm) {
  const int m = tree->position.material_evaluation;
  return wtm ? m > 0 : m < 0;
}

// A side that castled inside the tree has a negative status, which also means no rights; hence the
// test is not for equality with zero.
bool NoCastlingRights(const PositionStatus& status) {
  return status.castle[WHITE] <= 0 && status.castle[BLACK] <= 0;
}

}  // namespace

void RootMoveList(int wtm) {
  SharedState& s = *shared;
  SearchTree* tree = tree0;
  root_swindle = 0;
  int win_threshold = 0;
  // Quiescence below the root starts its move list where the root's ends.
  tree->last[1] = tree->last[0];

  const bool root_in_tables = egtb_pieces && tree->position.TotalAllPieces <= egtb_pieces &&
                              NoCastlingRights(tree->status[1]);
  int v;
  if (root_in_tables && EGTBProbe(tree, 1, wtm, &v)) {
    // The game is drawn with best play but we have more material: below, moves that the tables
    // show leaving the draw are dropped, and the search picks the trickiest of the rest.
    if (swindle_mode && v == s.draw_score[wtm] && AheadInMaterial(tree, wtm)) root_swindle = 1;
    // For a won root, the threshold is the opponent's side of the same win. With v = 32700 it is
    // -32701, so a move after which the opponent's table value is above -32701 is dropped as
    // wasting the win.
    if (v > MATE_BOUND) win_threshold = -v - 1;
  }

  s.easy_move = 0;
  Move moves[MAX_MOVES_PER_PLY];
  int scores[MAX_MOVES_PER_PLY];
  Move* end = GenerateCaptures(tree, 1, wtm, moves);
  end = GenerateNonCaptures(tree, 1, wtm, end);
  const int generated = static_cast<int>(end - moves);

  for (int i = 0; i < generated; i++) {
    const Move m = moves[i];
    MakeMove(tree, 1, m, wtm);
    // The generators give pseudo-legal moves, so legality shows only once the move is on the
    // board.
    if (Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm)) {
      scores[i] = kExcluded;
    } else {
      tree->current_move[1] = m;
      const bool in_tables = egtb_pieces && tree->position.TotalAllPieces <= egtb_pieces &&
                             NoCastlingRights(tree->status[1]);
      bool excluded = false;
      if (root_swindle && in_tables && EGTBProbe(tree, 2, 1 - wtm, &v) &&
          v != s.draw_score[1 - wtm])
        excluded = true;
      if (!excluded && win_threshold && in_tables && EGTBProbe(tree, 2, 1 - wtm, &v)) {
        const int d = s.draw_score[1 - wtm];
        if ((d > win_threshold && v > win_threshold) || (d < win_threshold && v < win_threshold))
          excluded = true;
      }
      if (excluded) {
        scores[i] = kExcluded;
      } else {
        scores[i] = -Quiesce(tree, -MATE, MATE, 1 - wtm, 2);
        // The bonus puts the last iteration's move first; it is taken off again after sorting so
        // that the easy-move test sees a real score.
        if (m == last_pv.path[1]) scores[i] += kPreviousBest;
        if (Promote(m) && Promote(m) != QUEEN) scores[i] -= 50;
      }
    }
    UnmakeMove(tree, 1, m, wtm);
  }

  // Best first; equal scores keep generation order.
  for (bool swapped = generated > 1; swapped;) {
    swapped = false;
    for (int i = 0; i < generated - 1; i++)
      if (scores[i + 1] > scores[i]) {
        std::swap(scores[i], scores[i + 1]);
        std::swap(moves[i], moves[i + 1]);
        swapped = true;
      }
  }
  // The sort left the excluded moves at the end, so trimming from the back removes just those.
  int n = generated;
  while (n > 0 && scores[n - 1] <= -3000000) n--;
  s.n_root_moves = n;
  if (generated && scores[0] > 1000000) scores[0] -= kPreviousBest;

  if (n > 0) {
    const int s0 = scores[0];
    const int s1 = generated > 1 ? scores[1] : kExcluded;
    // An easy move beats the second by more than 200 and either recaptures the piece that just
    // moved or scores under 100. With one legal move s1 is the excluded score, so the margin is
    // met.
    const bool recapture = To(moves[0]) == To(last_opponent_move) &&
                           Captured(moves[0]) == Piece(last_opponent_move);
    if (s0 > s1 + 200 && (recapture || s0 < 100)) s.easy_move = 1;
  }

  if (s.display_options & 512) {
    Print(512, "%d moves at root\n", n);
    Print(512, "        move   score\n");
    for (int i = 0; i < n; i++) {
      tree->current_move[1] = moves[i];
      Print(512, "%12s", OutputMove(tree, moves[i], 1, wtm));
      Print(512, "%8d\n", scores[i]);
    }
  }
  // Every move but the first may be reduced; NextRootMove turns this flag into the phase that
  // SearchControl looks for.
  for (int i = 0; i < n; i++) s.root_moves[i] = RootMove{0, moves[i], ROOT_REDUCIBLE};
  if (n) s.root_moves[0].status = 0;
}

int NextRootMove(SearchTree* tree, SearchTree* mytree, int wtm) {
  SharedState& s = *shared;
  // Every thread that asks for a root move looks at the clock; only a stop
  // is counted.
  if (TimeCheck(tree, 1)) s.time_abort++;
  if (s.time_abort) return 0;
  // With a single legal move, searching past iteration 4 cannot change the choice. Pondering,
  // annotation and book searches still want the score.
  if (!annotate_mode && !PonderingNow() && !s.searching_book_moves && s.n_root_moves == 1 &&
      s.iteration_depth > 4) {
    s.abort_search = 1;
    return 0;
  }
  // Helpers at a root split reorder the list under root_lock.
  Lock(s.root_lock);
  int searched = 0;
  for (int i = 0; i < s.n_root_moves; i++)
    if (s.root_moves[i].status & ROOT_SEARCHED) searched++;
  // The first move failed low: widen the window before searching more.
  if (searched == 1 && (s.root_moves[0].status & ROOT_SEARCHED) &&
      s.root_best_value == s.root_alpha && !(s.root_moves[0].status & ROOT_FAIL_HIGH)) {
    Unlock(s.root_lock);
    // Returning 0 ends the loop in SearchRoot, which then returns the unraised alpha to its
    // caller.
    return 0;
  }

  int i = 0;
  for (; i < s.n_root_moves; i++) {
    RootMove& rm = s.root_moves[i];
    if (rm.status & ROOT_SEARCHED) continue;
    if (search_move && rm.move != search_move) {
      // Marked as searched, so that later calls pass over it as well.
      rm.status |= ROOT_SEARCHED;
      continue;
    }
    break;
  }
  if (i >= s.n_root_moves) {
    Unlock(s.root_lock);
    return 0;
  }
  // The entry is copied and marked before the lock is released, so two threads cannot take the
  // same move.
  const RootMove rm = s.root_moves[i];
  s.root_moves[i].status |= ROOT_SEARCHED;
  Unlock(s.root_lock);
  tree->current_move[1] = rm.move;
  tree->root_move_index = i;

  if (static_cast<uint64_t>(s.noise_level) < tree->nodes_searched && (s.display_options & 32)) {
    Lock(s.print_lock);
    std::snprintf(mytree->root_move_progress, sizeof mytree->root_move_progress, "%d/%d", i + 1,
                  s.n_root_moves);
    s.elapsed_end = static_cast<int>(ReadClock());
    int e = s.elapsed_end - s.elapsed_start;
    std::printf(PonderingNow() ? "               %2i   %s%7s?  " : "               %2i   %s%7s*  ",
                s.iteration_depth, DisplayTime(static_cast<unsigned>(e)),
                mytree->root_move_progress);
    if ((s.display_options & 32) && (s.display_options & 64)) {
      std::printf("%d. ", s.move_number);
      if (wtm != 1) std::printf("... ");
    }
    std::snprintf(mytree->root_move_text, sizeof mytree->root_move_text, "%-8.15s",
                  OutputMove(tree, rm.move, 1, wtm));
    // Keeps the division below from dividing by zero. Time is in hundredths of a second: 500000
    // nodes in 250 units give 200000 per second.
    if (e <= 1) e = 1;
    s.nps = static_cast<int>(tree->nodes_searched * 100 / static_cast<uint64_t>(e));
    std::printf("%s", mytree->root_move_text);
    std::printf("(%snps)             \r", DisplayKM(static_cast<unsigned>(s.nps.load())));
    std::fflush(stdout);
    Unlock(s.print_lock);
  }
  return (rm.status & ROOT_REDUCIBLE) ? PHASE_REMAINING : 1;
}

// The first move gets the full window, later ones a null window that only asks whether they beat
// alpha. A return of 0 after a stop is no score.
int SearchRoot(SearchTree* tree, int alpha, int beta, int wtm, int depth) {
  SharedState& s = *shared;
  // The root moves are not on the move stack, so the list at ply 1 has length zero and
  // SearchControl never sees a single reply here.
  tree->last[1] = tree->last[0];
  tree->in_check[1] = static_cast<int8_t>(Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm));
  bool first = true;
  for (int phase = NextRootMove(tree, tree, wtm); phase; phase = NextRootMove(tree, tree, wtm)) {
    tree->phase_of_move[1] = static_cast<int8_t>(phase);
    const Move move = tree->current_move[1];
    MakeMove(tree, 1, move, wtm);
    const int ext = SearchControl(tree, wtm, 1, depth, 0);
    const uint64_t nodes_before = tree->nodes_searched;
    const int d = depth + ext - PLY;
    int value;
    if (first) {
      value = SearchChild(tree, alpha, beta, wtm, d, 1);
      first = false;
    } else {
      value = SearchChild(tree, alpha, alpha + 1, wtm, d, 1);
      if (d >= PLY && value > alpha && ext < 0 && !s.abort_search)
        value = SearchChild(tree, alpha, alpha + 1, wtm, depth - PLY, 1);
      if (!s.abort_search && value > alpha && value < beta)
        value = SearchChild(tree, alpha, beta, wtm, d, 1);
    }
    if (s.abort_search) {
      UnmakeMove(tree, 1, move, wtm);
      return 0;
    }
    // Must come before Output, which may move this entry to the front and shift the others,
    // leaving the index pointing at another move.
    s.root_moves[tree->root_move_index].nodes = tree->nodes_searched - nodes_before;
    if (value > alpha) {
      // Called with the move still on the board, because Output takes it back itself to display
      // the line and then makes it again.
      Output(tree, value, beta);
      if (value >= beta) {
        Killer(tree, 1, move);
        UnmakeMove(tree, 1, move, wtm);
        return value;
      }
      alpha = value;
    }
    // NextRootMove compares this with root_alpha to notice that the first move failed low.
    s.root_best_value = alpha;
    UnmakeMove(tree, 1, move, wtm);
    if (s.abort_search) return 0;

    // Hand the rest of the root list to idle threads.
    if (s.smp_split_at_root && s.idle_threads > 0 && NextRootMoveParallel()) {
      tree->split_alpha = alpha;
      tree->split_beta = beta;
      tree->split_value = alpha;
      tree->split_wtm = wtm;
      tree->split_depth = depth;
      tree->split_ply = 1;
      tree->split_mate_threat = 0;
      if (Thread(tree)) {
        if (s.abort_search) return 0;
        const int value = tree->split_best_value;
        if (value >= beta) {
          Killer(tree, 1, tree->current_move[1]);
          tree->fail_highs++;
          return value;
        }
        if (value > alpha) {
          alpha = value;
          break;
        }
      }
    }
  }
  // Must precede the test of first: a stop before any move was searched would otherwise be scored
  // as mate or stalemate.
  if (s.abort_search || s.time_abort) return 0;
  if (first) {
    // Nothing to search: mate or stalemate at the root.
    const int v = tree->in_check[1] ? -(MATE - 1) : s.draw_score[wtm];
    if (alpha <= v && v < beta) {
      // A zero length tells Output that no move is on the board, so it takes none back.
      tree->pv[1].pathl = 0;
      tree->pv[1].path_end = 0;
      tree->pv[1].path_depth = static_cast<uint8_t>(s.iteration_depth);
      Output(tree, v, beta);
    }
    return v;
  }
  Killer(tree, 1, tree->pv[1].path[1]);
  return alpha;
}
