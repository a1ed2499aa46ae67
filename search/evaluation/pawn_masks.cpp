// Pawn masks built at start-up.
#include "position/position.h"

Bitboard enpassant_neighbours[64];
Bitboard rank3_mask, rank6_mask, not_file_a, not_file_h;

void InitializePawnMasks() {
  for (auto& b : enpassant_neighbours) b = 0;
  for (int sq = 24; sq < 40; sq++) {
    if (File(sq) > 0) enpassant_neighbours[sq] |= square_mask[sq - 1];
    if (File(sq) < 7) enpassant_neighbours[sq] |= square_mask[sq + 1];
  }
  rank3_mask = rank_bitboard[2];
  rank6_mask = rank_bitboard[5];
  not_file_a = ~file_bitboard[0];
  not_file_h = ~file_bitboard[7];
}
