// Perft: counts the legal move sequences of a given length.
#include "interface/interface.h"
#include "position/position.h"

uint64_t perft_total;

void OptionPerft(SearchTree* tree, int ply, int depth, int wtm) {
  Move* const start = tree->last[ply - 1];
  if (!MoveListHasRoom(tree, start)) return;  // far beyond any real depth
  tree->last[ply] = GenerateCaptures(tree, ply, wtm, start);
  // A king capture means the previous move was illegal: count nothing.
  for (Move* mv = start; mv < tree->last[ply]; mv++)
    if (Captured(*mv) == KING) return;
  tree->last[ply] = GenerateNonCaptures(tree, ply, wtm, tree->last[ply]);
  for (Move* mv = start; mv < tree->last[ply]; mv++) {
    MakeMove(tree, ply, *mv, wtm);
    if (depth > 1)
      OptionPerft(tree, ply + 1, depth - 1, 1 - wtm);
    else if (!Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm))
      perft_total++;
    UnmakeMove(tree, ply, *mv, wtm);
  }
}
