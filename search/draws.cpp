// Repetitions, the 50-move rule and material that cannot win.
#include "position/position.h"
#include "search/search.h"

bool Checkmated(SearchTree* tree, int ply, int wtm) {
  if (!Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm)) return false;
  Move evasions[MAX_MOVES_PER_PLY];
  return GenerateCheckEvasions(tree, ply, wtm, evasions) == evasions;
}

int RepetitionCheck(SearchTree* tree, int ply, int wtm) {
  const int counter = tree->status[ply].rule_50_moves;
  // A mate given with the hundredth half-move stands: the search then
  // finds the side to move without a move.
  if (counter >= 100) return !Checkmated(tree, ply, wtm);
  // Only positions since the last irreversible move, and only every other
  // one has this side to move.
  const int n = (counter + 1) / 2;
  const uint64_t key = tree->position.hash_key;
  const int last = tree->rep_index[wtm] - 1;
  for (int i = last; i >= 0 && i > last - n; i--)
    if (tree->rep_list[wtm][i] == key) return 1;
  return 0;
}

int RepetitionDraw(SearchTree* tree, int ply, int wtm) {
  if (tree->status[ply].rule_50_moves > 99) return 2;
  int count = 0;
  for (int i = 0; i < tree->rep_index[wtm]; i++)
    if (tree->rep_list[wtm][i] == tree->position.hash_key) count++;
  return count == 2 ? 1 : 0;
}

int Drawn(SearchTree* tree, int value) {
  const Position& p = tree->position;
  if (p.white_pawns || p.black_pawns) return 0;
  if (value != shared->draw_score[wtm]) return 0;
  const int w = p.white_pieces, b = p.black_pieces;
  if (w < 5 && b < 5) return 2;
  if (w == 5 || b == 5 || w > 6 || b > 6) return 0;
  if (w == 6 && !p.bitboards[WHITE][BISHOP] && p.material_evaluation > 0) return 2;
  if (b == 6 && !p.bitboards[BLACK][BISHOP] && p.material_evaluation < 0) return 2;
  if (w == b) return 1;
  return 0;
}

// Whether no sequence of legal moves can end in mate: only kings and minor
// pieces, and either at most one minor piece or only bishops, all on squares
// of one colour. Draw claims to an interface must meet this; Drawn's wider
// test (a minor piece each, say) is a judgement of the search.
bool DeadByMaterial(const Position& p) {
  constexpr Bitboard kDarkSquares = 0xAA55AA55AA55AA55ULL;
  for (int side : {BLACK, WHITE})
    if (p.bitboards[side][PAWN] | p.bitboards[side][ROOK] | p.bitboards[side][QUEEN])
      return false;
  const Bitboard knights = p.bitboards[WHITE][KNIGHT] | p.bitboards[BLACK][KNIGHT];
  const Bitboard bishops = p.bitboards[WHITE][BISHOP] | p.bitboards[BLACK][BISHOP];
  if (PopCnt(knights | bishops) <= 1) return true;
  return !knights && (!(bishops & kDarkSquares) || !(bishops & ~kDarkSquares));
}
