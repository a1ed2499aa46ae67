// Quiescence: stand pat, then the captures that do not lose material.
#include <utility>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/search.h"

namespace {
// Units of a captured man as the piece counts see them (a pawn counts 1 so
// that taking a pawn never looks like taking the last piece).
constexpr int kCaptureUnits[7] = {0, 1, 3, 3, 5, 9, 99};
}  // namespace

int Quiesce(SearchTree* tree, int alpha, int beta, int wtm, int ply) {
  if (ply >= MAXPLY - 1) return beta;
  // Far too deep a line for the move stack: treat it like the ply limit.
  if (!MoveListHasRoom(tree, tree->last[ply - 1])) return beta;
  tree->nodes_searched++;
  if (tree->thread_id == 0) shared->next_time_check--;
  tree->last[ply] = tree->last[ply - 1];
  const int entry_alpha = alpha;

  // Stand pat.
  const int static_value = Evaluate(tree, ply, wtm, alpha, beta);
  if (static_value > alpha) {
    if (static_value >= beta) return static_value;
    alpha = static_value;
    tree->pv[ply].pathl = static_cast<uint8_t>(ply - 1);
    tree->pv[ply].path_end = 0;
    tree->pv[ply].path_depth = static_cast<uint8_t>(shared->iteration_depth);
  }

  // Select the captures worth trying, with their order keys.
  Move* const start = tree->last[ply - 1];
  Move* const end = GenerateCaptures(tree, ply, wtm, start);
  const int enemy_units = PieceUnits(tree->position, 1 - wtm);
  int selected = 0;
  for (Move* m = start; m < end; m++) {
    const Move move = *m;
    const int captured = Captured(move);
    if (captured == KING) return beta;  // the previous move was illegal
    int key;
    if (exchange_values[captured] > exchange_values[Piece(move)] ||
        kCaptureUnits[captured] == enemy_units) {
      key = exchange_values[captured];
    } else {
      key = Swap(tree, From(move), To(move), wtm);
      if (key < 0) continue;
    }
    start[selected] = move;
    tree->sort_value[selected] = key;
    selected++;
  }
  tree->last[ply] = start + selected;

  if (!selected) {
    if (alpha != entry_alpha) BackUpLine(tree, ply);
    return static_value;
  }

  // Best key first; equal keys keep generation order.
  for (bool swapped = true; swapped;) {
    swapped = false;
    for (int i = 0; i < selected - 1; i++)
      if (tree->sort_value[i] < tree->sort_value[i + 1]) {
        std::swap(tree->sort_value[i], tree->sort_value[i + 1]);
        std::swap(start[i], start[i + 1]);
        swapped = true;
      }
  }

  for (int i = 0; i < selected; i++) {
    const Move move = start[i];
    tree->current_move[ply] = move;
    MakeMove(tree, ply, move, wtm);
    const int value = -Quiesce(tree, -beta, -alpha, 1 - wtm, ply + 1);
    UnmakeMove(tree, ply, move, wtm);
    if (value > alpha) {
      if (value >= beta) return value;
      alpha = value;
    }
    if (StopFlag(tree).load(std::memory_order_relaxed)) return 0;
  }
  if (alpha != entry_alpha) BackUpLine(tree, ply);
  return alpha;
}
