// Iterative deepening: the driver of every search.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/search.h"

// Runs one search from the root: it tries the opening book first, builds the root move list if it
// has not been given one, then calls SearchRoot with growing depth until a stop test fires. Each
// iteration plants the last best line in the hash table, searches a narrow window around the last
// score and widens it in steps while the result falls outside. The steps are kept as bits in the
// status of the first root move, which NextStep sets and SetRootAlpha and SetRootBeta turn into
// new bounds. Node counts gathered per root move then decide the order and flags for the next
// iteration.
int book_move;
int last_root_value;
int trace_level;
Move test_solutions[MAX_TEST_SOLUTIONS];
int test_solution_count;
int test_avoid_mode;
int test_early_exit = 99;

namespace {

// Marker of a window step, as seen from White's side.
// `steps` holds the bits of one kind only (fail high or fail low).
const char* StepMarker(unsigned steps, bool up) {
  const char* marks_up[] = {"+1", "+3", "+M"};
  const char* marks_down[] = {"-1", "-3", "-M"};
  // Bits of earlier steps stay set, so the highest one is tested first. A third fail high has
  // status 8+16+32 = 56, which meets 0x24 and gives "+M" when up is true.
  const int step = (steps & 0x24) ? 2 : (steps & 0x12) ? 1 : 0;
  return up ? marks_up[step] : marks_down[step];
}

// Sets the next step of a fail-high (8, 16, 32) or fail-low (1, 2, 4) run.
void NextStep(uint32_t& status, uint32_t first) {
  // One step per call, with older bits kept: starting from first = 8 the status goes 8, 24, 56 and
  // then stays at 56.
  if (status & (first << 1)) status |= first << 2;
  else if (status & first) status |= first << 1;
  else status |= first;
}

// Withdrawn when an en-passant capture could still change a tablebase
// verdict between the most advanced pawns.
bool TablebaseEarlyStopAllowed(const SearchTree* tree) {
  const Bitboard wp = tree->position.bitboards[WHITE][PAWN];
  const Bitboard bp = tree->position.bitboards[BLACK][PAWN];
  // En passant needs a pawn of each colour, and below, pawns on neighbouring files.
  if (!wp || !bp) return true;
  const int w = MSB(wp), b = MSB(bp);
  const int df = File(w) - File(b);
  if (df != 1 && df != -1) return true;
  if (Rank(w) == 1) {
    // Ranks count from 0. A white pawn on its home rank may still go two steps to rank 3, beside a
    // black pawn that stands there now or can still come down to it.
    if (Rank(b) >= 3) return false;
  } else if (Rank(b) == 6 && Rank(w) <= 4) {
    // The same case mirrored: a black pawn at home on rank 6 can land on rank 4, which a white
    // pawn on rank 4 or lower stands on or may still reach.
    return false;
  }
  // A capture that is possible at the root right now withdraws the stop as well.
  return !tree->status[1].enpassant;
}

void PrintStatistics(SearchTree* tree) {
  SharedState& s = *shared;
  // Both counters go up by one so that the percentage below never divides by zero, even when no
  // fail high was counted.
  tree->fail_highs++;
  tree->fail_high_first++;
  Print(8, "              time=%s  mat=%d",
        DisplayTimeKibitz(static_cast<unsigned>(s.elapsed_end - s.elapsed_start)),
        tree->position.material_evaluation / (pawn_value ? pawn_value : 1));
  Print(8, "  n=%llu", static_cast<unsigned long long>(tree->nodes_searched));
  // Widened to 64 bits before the multiplication by 100, so that large counts do not overflow.
  Print(8, "  fh=%llu%%",
        static_cast<unsigned long long>(uint64_t{tree->fail_high_first} * 100 / tree->fail_highs));
  Print(8, "  nps=%s\n", DisplayKM(static_cast<unsigned>(s.nps.load())));
  Print(16, "              ext-> check=%s ", DisplayKM(tree->check_extensions_done));
  Print(16, "1rep=%s ", DisplayKM(tree->one_reply_extensions_done));
  Print(16, "mate=%s ", DisplayKM(tree->mate_threat_extensions_done));
  Print(16, "pp=%s ", DisplayKM(tree->passed_pawn_extensions_done));
  Print(16, "reduce=%s", DisplayKM(tree->reductions_tried));
  Print(16, "/%s\n", DisplayKM(tree->reductions_done));
  Print(16, "              predicted=%d  evals=%s  50move=%d", predicted,
        DisplayKM(tree->evaluations), tree->status[0].rule_50_moves);
  Print(16, "  EGTBprobes=%s", DisplayKM(tree->egtb_probes));
  Print(16, "  hits=%s\n", DisplayKM(tree->egtb_probes_successful));
  Print(16, "              SMP->  splits=%d  aborts=%d  data=%d/%d  ", s.split_count.load(),
        s.split_abort_count.load(), s.blocks_in_use_peak.load(), 512);
  Print(16, "elap=%s\n", DisplayTimeKibitz(static_cast<unsigned>(s.search_elapsed)));
}

// Helper threads started for the search end after it when asked to; they
// have nothing to finish, so this bound is far beyond need (centiseconds).
constexpr int kHelperEndBound = 1000;
void EndSearch() {
  SharedState& s = *shared;
  // Helpers are kept alive while pondering.
  if (s.smp_nice && !ponder) {
    Print(128, "terminating SMP processes.");
    EndHelperThreads(kHelperEndBound);
    s.threads_exit = 0;
  }
  s.end_time = static_cast<int>(ReadClock());
  // A restriction to one root move holds for a single search.
  search_move = 0;
}

}  // namespace

// The highest fail-low bit decides, and each step is taken from the current alpha, so the steps
// add up. After a last score of 30, alpha starts at -10 and goes to -110, then -310, then fully
// open.
int SetRootAlpha(unsigned flags, int alpha) {
  if (flags & 4) return -INFINITE_BOUND;
  if (flags & 2) return alpha - 200;
  if (flags & 1) return alpha - 100;
  return alpha;
}

// Counterpart of SetRootAlpha for the fail-high bits: after a last score of 30, beta goes 70, 170,
// 370 and then fully open.
int SetRootBeta(unsigned flags, int beta) {
  if (flags & 0x20) return INFINITE_BOUND;
  if (flags & 0x10) return beta + 200;
  if (flags & 8) return beta + 100;
  return beta;
}

// Returns root_value, the last score that fell strictly inside its window, rather than the raw
// result of the last SearchRoot call, which may be a bound or come from an aborted search. The
// position without moves is the exception: there root_best_value is returned.
int Iterate(int wtm, int search_type, int root_list_done) {
  SharedState& s = *shared;
  SearchTree* const tree = tree0;
  int value = 0;
  int correct_count = 0;

  // Start of the search.
  tree->current_move[0] = 0;
  // One draw is worth opposite amounts to the two sides: a setting of -20 gives -20 to the side to
  // move at the root and 20 to the other.
  s.draw_score[wtm] = draw_score_setting;
  s.draw_score[1 - wtm] = -draw_score_setting;
  book_move = 0;
  s.time_abort = 0;
  s.abort_search = 0;
  s.start_time = s.elapsed_start = s.search_start_time = static_cast<int>(ReadClock());
  s.root_wtm = wtm;
  PreEvaluate(tree);
  tree->nodes_searched = 0;
  s.kibitz_depth = 0;
  tree->fail_highs = tree->fail_high_first = 0;
  s.split_count = s.split_abort_count = s.blocks_in_use_peak = 0;
  const bool tablebase_stop_allowed = TablebaseEarlyStopAllowed(tree);

  if (!s.searching_book_moves && Book(tree, wtm, root_list_done)) {
    book_move = 1;
    s.root_value = 0;
    s.root_best_value = 0;
    // No search will fill pv[0] on this path, so the line is taken from ply 1.
    tree->pv[0] = tree->pv[1];
    if (analyze_mode) Kibitz(4, wtm, 0, 0, 0, 0, 0, s.kibitz_text);
    EndSearch();
    return s.root_value;
  }
  // The flag was cleared before the book lookup, so if it is set here the stop came in the
  // meantime, and no root list is built.
  if (s.abort_search) {
    EndSearch();
    return s.root_value;
  }
  if (!root_list_done) RootMoveList(wtm);
  // A restriction to a move that is not legal here would leave nothing to
  // search: drop it.
  if (search_move) {
    bool found = false;
    for (int i = 0; i < s.n_root_moves; i++) found |= s.root_moves[i].move == search_move;
    if (!found) search_move = 0;
  }

  // Zero keeps tablebases out of the search when swindling from a drawn root. It also switches off
  // the tablebase stop test at the end of each iteration.
  egtb_search_pieces = root_swindle && !s.puzzling && swindle_mode ? 0 : egtb_pieces;
  if (egtb_pieces && !egtb_search_pieces) Print(128, "Drawn at root, trying for swindle.\n");
  s.next_progress_time = 1500;
  s.transposition_age = (s.transposition_age + 1) & 7;
  // The age runs from 1 to 7 and skips 0: after 7 the mask gives 0, which becomes 1.
  if (!s.transposition_age) s.transposition_age = 1;
  s.start_time = s.elapsed_start = s.search_start_time = static_cast<int>(ReadClock());
  s.next_time_check = s.nodes_between_time_checks;
  tree->evaluations = tree->egtb_probes = tree->egtb_probes_successful = 0;
  tree->check_extensions_done = tree->one_reply_extensions_done = 0;
  tree->mate_threat_extensions_done = tree->passed_pawn_extensions_done = 0;
  tree->reductions_tried = tree->reductions_done = 0;
  s.root_wtm = wtm;

  // Mate or stalemate at the root. This must return before the loop, because the code below reads
  // root_moves[0] without checking the count. EndSearch is not called, but search_move is already
  // 0, since no move in an empty list could match it.
  if (!s.n_root_moves) {
    s.end_time = static_cast<int>(ReadClock());
    tree->pv[0].pathl = 0;
    tree->pv[0].path_depth = 0;
    s.root_best_value = Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm)
                            ? -(MATE - 1)
                            : s.draw_score[wtm];
    Print(6, "              depth   time  score   variation\n");
    Print(6, "                                    (no moves)\n");
    tree->nodes_searched = 1;
    // While puzzling, root_value keeps the score of the surrounding search.
    if (!s.puzzling) s.root_value = s.root_best_value;
    return s.root_best_value;
  }

  TimeSet(search_type);
  // Resumes one deeper than the line kept from the last search: a path_depth of 9 starts at
  // iteration 10. A depth below 2 starts again from 1 with an open window.
  s.iteration_depth = last_pv.path_depth >= 2 ? last_pv.path_depth + 1 : 1;
  Print(6, "              depth   time  score   variation (%d)\n", s.iteration_depth);
  s.time_abort = 0;
  s.abort_search = 0;
  // Restarted so that the book lookup, root move generation and TimeSet are not charged to the
  // search. Elapsed times below count from here.
  s.start_time = s.elapsed_start = s.search_start_time = static_cast<int>(ReadClock());
  tree->pv[0] = last_pv;
  if (s.iteration_depth > 1) {
    // The best value starts equal to alpha. If the search never raises it, the strict test at the
    // end of the iteration fails and root_value keeps its older score.
    s.root_alpha = s.root_best_value = last_root_value - 40;
    s.root_beta = last_root_value + 40;
  } else {
    s.root_alpha = s.root_best_value = -INFINITE_BOUND;
    s.root_beta = INFINITE_BOUND;
  }

  StartHelperThreads();
  s.noise_exceeded = 0;
  // With a node limit the first look at the clock comes when the budget is
  // spent, not after whatever interval the last search left.
  if (search_nodes) s.nodes_between_time_checks = s.next_time_check = search_nodes;

  while (s.iteration_depth <= MAX_ITERATION_DEPTH) {
    // Plant the previous best line in the table so it is searched first.
    int side = wtm;
    int l = 1;
    // Each ply gets its own copy of the line, and moves start at path[1]. A move is verified in
    // the position reached so far, because a line carried over from an earlier search need not fit
    // this one.
    for (; l <= tree->pv[0].pathl && l < MAXPLY - 1; l++) {
      tree->pv[l] = tree->pv[l - 1];
      const Move m = tree->pv[l].path[l];
      if (!VerifyMove(tree, l, side, m)) {
        Print(4095, "ERROR, not installing bogus move at ply=%d\n", l);
        Print(4095, "not installing from=%d  to=%d  piece=%d\n", From(m), To(m), Piece(m));
        break;
      }
      // Stored before MakeMove, while the board still shows the position in which the move is to
      // be played.
      HashStorePV(tree, l, side);
      MakeMove(tree, l, m, side);
      side = 1 - side;
    }
    // After either exit l is one past the last move made. If the move at ply 3 is refused, l drops
    // to 2 and only plies 2 and 1 are taken back, leaving the root position.
    for (l--; l >= 1; l--) {
      side = 1 - side;
      UnmakeMove(tree, l, tree->pv[l].path[l], side);
    }
    if (trace_level) {
      std::printf("==================================\n");
      std::printf("=      search iteration %2d       =\n", s.iteration_depth);
      std::printf("==================================\n");
    }

    // How often thread 0 looks at the clock, from the measured speed.
    if (tree->nodes_searched) {
      const int p = s.nps / std::max(s.max_threads, 1);
      int interval;
      if (analyze_mode) {
        interval = std::min(p, 50000);
      } else {
        // Times are in centiseconds. With a limit of 50 (half a second) and 2,000,000 nodes per
        // second per thread, the interval is 20,000 nodes, about one centisecond of work.
        interval = std::max(p, 50000);
        if (s.time_limit <= 50) interval /= 100;
        else if (s.time_limit <= 100) interval /= 20;
        else if (s.time_limit <= 300) interval /= 10;
      }
      // What is left of the budget: a limit of 100,000 with 70,000 spent gives 30,000. It stays
      // positive because the loop ends once the budget is used up.
      if (search_nodes) interval = static_cast<int>(search_nodes - static_cast<int64_t>(tree->nodes_searched));
      s.nodes_between_time_checks = std::min(interval, 3000000);
    }

    // Search, widening the window in steps while it fails.
    for (;;) {
      s.thread_work[0] = tree;
      // The next move to be searched must not be reduced. After a window step that is the first
      // move again, as its ROOT_SEARCHED bit has been cleared.
      for (int i = 0; i < s.n_root_moves; i++)
        if (!(s.root_moves[i].status & ROOT_SEARCHED)) {
          s.root_moves[i].status &= ~ROOT_REDUCIBLE;
          break;
        }
      // Depth is passed in quarters of an iteration: iteration 10 asks for 42.
      value = SearchRoot(tree, s.root_alpha, s.root_beta, wtm, 4 * s.iteration_depth + 2);
      s.noise_exceeded = tree->nodes_searched > static_cast<uint64_t>(s.noise_level);
      // Tested before the value is compared with the window, since a stopped search has no
      // reliable result.
      if (s.abort_search || s.time_abort) break;
      const int e = static_cast<int>(ReadClock()) - s.elapsed_start;
      // Rather than stop close to a result, the limit is set anew from the time used: with a limit
      // of 800 and 700 used it becomes 900. This is tried after each finished SearchRoot call, so
      // it can happen more than once in an iteration.
      if (e > 5 * s.time_limit / 8 && e < s.time_limit) s.time_limit = e + s.time_limit / 4;
      RootMove& first = s.root_moves[0];
      // A value beyond a bound that is already fully open (a score out of
      // every range) cannot be caught by searching again: take it as it is.
      if ((value >= s.root_beta && s.root_beta >= INFINITE_BOUND) ||
          (value <= s.root_alpha && s.root_alpha <= -INFINITE_BOUND))
        break;
      if (value >= s.root_beta) {
        NextStep(first.status, 8);
        // Alpha moves here only if the same iteration has also failed low; otherwise SetRootAlpha
        // returns it unchanged.
        s.root_alpha = s.root_best_value = SetRootAlpha(first.status, s.root_alpha);
        s.root_beta = SetRootBeta(first.status, s.root_beta);
        first.nodes = 0;
        first.status &= ~ROOT_SEARCHED;
        char text[64];
        std::snprintf(text, sizeof text, "%s", OutputMove(tree, tree->pv[1].path[1], 1, wtm));
        if (s.noise_exceeded) {
          Print(2, "               %2i   %s     %2s   ", s.iteration_depth,
                DisplayTime(static_cast<unsigned>(s.elapsed_end - s.elapsed_start)),
                StepMarker(first.status & ROOT_FAIL_HIGH, wtm == 1));
          if (s.display_options & 64) Print(2, "%d. ", s.move_number);
          if ((s.display_options & 64) && !wtm) Print(2, "... ");
          Print(2, "%s!!\n", text);
        }
        // Built piece by piece, with n as the write position. For Black at move 12 with the move
        // number shown, the text is " 12. ... Nf6!!".
        size_t n = 0;
        s.kibitz_text[0] = 0;
        if (s.display_options & 64)
          n += std::snprintf(s.kibitz_text + n, sizeof s.kibitz_text - n, " %d.", s.move_number);
        if ((s.display_options & 64) && !wtm)
          n += std::snprintf(s.kibitz_text + n, sizeof s.kibitz_text - n, " ...");
        std::snprintf(s.kibitz_text + n, sizeof s.kibitz_text - n, " %s!!", text);
        Kibitz(6, wtm, s.iteration_depth, s.elapsed_end - s.elapsed_start, value,
               tree->nodes_searched, static_cast<int>(tree->egtb_probes_successful),
               s.kibitz_text);
        continue;
      }
      // After a fail high in this iteration a low value is not searched again. The loop ends
      // instead, so the window cannot swing back and forth.
      if (value <= s.root_alpha && !(first.status & ROOT_FAIL_HIGH)) {
        NextStep(first.status, 1);
        s.root_alpha = s.root_best_value = SetRootAlpha(first.status, s.root_alpha);
        s.root_beta = SetRootBeta(first.status, s.root_beta);
        first.status &= ~ROOT_SEARCHED;
        first.nodes = 0;
        // A best move that has just lost value no longer counts as an easy choice.
        s.easy_move = 0;
        if (s.noise_exceeded && !s.abort_search && !s.time_abort) {
          Print(4, "               %2i   %s     %2s   ", s.iteration_depth,
                DisplayTime(static_cast<unsigned>(static_cast<int>(ReadClock()) - s.elapsed_start)),
                StepMarker(first.status & ROOT_FAIL_LOW, wtm != 1));
          if (s.display_options & 64) Print(4, "%d. ", s.move_number);
          if ((s.display_options & 64) && !wtm) Print(4, "... ");
          Print(4, "%s\n", OutputMove(tree, first.move, 1, wtm));
        }
        continue;
      }
      break;
    }

    // End of the iteration.
    if (s.root_alpha < s.root_best_value && s.root_best_value < s.root_beta)
      s.root_value = s.root_best_value;
    {
      bool correct = test_avoid_mode != 0;
      if (test_solution_count > 0) {
        bool listed = false;
        for (int i = 0; i < test_solution_count && i < MAX_TEST_SOLUTIONS; i++)
          listed |= tree->pv[0].path[1] == test_solutions[i];
        correct = test_avoid_mode ? !listed : listed;
      }
      // Counts right answers in a row: one miss starts again from zero, so an early exit of 3
      // needs three correct iterations in succession.
      correct_count = correct ? correct_count + 1 : 0;
    }
    s.elapsed_end = static_cast<int>(ReadClock());
    const int n_moves = s.n_root_moves;
    if (n_moves >= 3) {
      // Sorts by nodes, largest first, from index 1 on: the first move keeps its place whatever
      // its count. Equal counts are not swapped, so their order is stable.
      for (bool swapped = true; swapped;) {
        swapped = false;
        for (int i = 1; i < n_moves - 1; i++)
          if (s.root_moves[i + 1].nodes > s.root_moves[i].nodes) {
            std::swap(s.root_moves[i], s.root_moves[i + 1]);
            swapped = true;
          }
      }
    }
    uint32_t before[MAX_ROOT_MOVES];
    for (int i = 0; i < n_moves; i++) {
      // Saved for the table below, which still shows the fail-high and fail-low bits after they
      // are wiped here.
      before[i] = s.root_moves[i].status;
      // Drops the window steps and ROOT_SEARCHED, so the next iteration starts its widening from
      // the first step.
      s.root_moves[i].status &= ROOT_REDUCIBLE;
    }
    // Smaller counts say too little about how the work is spread, so no new flags are set from
    // them.
    if (s.root_moves[0].nodes > 1000) {
      for (int i = 0; i < n_moves; i++) {
        // Marks moves that took more than a third of the first move's nodes: with 9000 for the
        // first, any of the first 16 above 3000.
        if (i < std::min(n_moves, 16) && s.root_moves[0].nodes / 3 < s.root_moves[i].nodes)
          s.root_moves[i].status |= ROOT_DO_NOT_SPLIT;
        // With 30 moves, 30 / 4 is 7, so indices 8 and up become reducible.
        if (i > n_moves / 4) s.root_moves[i].status |= ROOT_REDUCIBLE;
      }
    }
    if (s.display_options & 256) {
      uint64_t total = 0;
      Print(128, "       move       nodes      hi/low   reduce\n");
      for (int i = 0; i < n_moves; i++) {
        const RootMove& rm = s.root_moves[i];
        Print(128, " %10s  %10llu       %d   %d     %d\n", OutputMove(tree, rm.move, 1, wtm),
              static_cast<unsigned long long>(rm.nodes), (before[i] & ROOT_FAIL_HIGH) ? 1 : 0,
              (before[i] & ROOT_FAIL_LOW) ? 1 : 0, (rm.status & ROOT_REDUCIBLE) ? 1 : 0);
        total += rm.nodes;
      }
      Print(256, "      total  %10llu\n", static_cast<unsigned long long>(total));
    }
    // Cleared only after the sort, the flags and the table have used the counts.
    for (int i = 0; i < n_moves; i++) s.root_moves[i].nodes = 0;
    const int elapsed = s.elapsed_end - s.elapsed_start;
    // Nodes per second from centiseconds: 3,000,000 nodes in 150 give 2,000,000. Ten or less is
    // too short to measure, so a fixed speed stands in.
    s.nps = elapsed > 10 ? static_cast<int>(tree->nodes_searched * 100 / elapsed) : 1000000;
    if (!s.time_abort && !s.abort_search) {
      const bool shown = (s.noise_exceeded || correct_count >= test_early_exit) && value != -(MATE - 1);
      if (shown || value > MATE_BOUND || (tree->pv[0].path_end == 2 && value != -(MATE - 1)))
        DisplayPV(tree, 5, wtm, elapsed, value, &tree->pv[0]);
    }
    // Window for the next iteration: a value of 30 gives -10 to 70.
    s.root_alpha = s.root_best_value = value - 40;
    s.root_beta = value + 40;

    // Stop tests.
    if (s.iteration_depth > 3 && value > MATE_BOUND && value >= 32767 - s.iteration_depth &&
        value > last_mate_score)
      break;
    if (search_depth && s.iteration_depth >= search_depth) break;
    if (s.time_abort || s.abort_search) break;
    // The clock ends the loop here only while thinking is set.
    if (s.thinking && static_cast<int>(ReadClock()) - s.elapsed_start >= s.time_limit) break;
    if (correct_count >= test_early_exit) break;
    int tb_value;
    // The probe stands last, so it runs only when the cheaper conditions hold. Its success alone
    // ends the search; tb_value is not read.
    if (s.iteration_depth > 3 && tree->position.TotalAllPieces <= egtb_pieces &&
        tablebase_stop_allowed && egtb_search_pieces && EGTBProbe(tree, 1, wtm, &tb_value))
      break;
    if (search_nodes && tree->nodes_searched >= static_cast<uint64_t>(search_nodes)) break;
    s.iteration_depth++;
  }

  // End of the search. A search stopped before its first move was reported
  // still leaves a legal move to play: the first of the ordered root list.
  {
    bool listed = false;
    // An empty line skips the loop and counts as not listed. The list itself has at least one
    // move, as the case without moves returned earlier.
    for (int i = 0; i < s.n_root_moves && tree->pv[0].pathl >= 1; i++)
      listed |= s.root_moves[i].move == tree->pv[0].path[1];
    if (!listed) {
      tree->pv[0].path[1] = s.root_moves[0].move;
      tree->pv[0].pathl = 1;
      tree->pv[0].path_end = 0;
      tree->pv[0].path_depth = static_cast<uint8_t>(s.iteration_depth);
    }
  }
  s.elapsed_end = static_cast<int>(ReadClock());
  s.search_elapsed = static_cast<int>(ReadClock()) - s.search_start_time;
  // Speed is now taken over the whole search, replacing the figure of the last iteration.
  if (s.search_elapsed > 10)
    s.nps = static_cast<int>(tree->nodes_searched * 100 / s.search_elapsed);
  if (!tree->evaluations) tree->evaluations = 1;
  // Statistics are left out when the search was aborted for a reason other than time, and while
  // puzzling.
  if (!(s.abort_search && !s.time_abort) && !s.puzzling) PrintStatistics(tree);
  EndSearch();
  return s.root_value;
}
