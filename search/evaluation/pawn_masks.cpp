// Start-up tables of the pawn evaluation: byte tables over file sets, the
// outside-passer verdicts and the pawn masks.
#include "position/position.h"
#include "search/evaluation/evaluation.h"

// Fills lookup tables that answer questions about sets of files or single squares with one array
// read. InitializeZeroMasks treats an index as a set with one bit per file, records its outermost
// bits, count, gap and first adjacent pair, then uses those results to compare two sets.
// InitializePawnMasks adds island counts and builds bitboards from the file, rank and square masks
// and relative_rank, which must hold their values before it runs. Neither function needs the other
// to have run first.
uint8_t lowest_bit_of_byte[256];
uint8_t highest_bit_of_byte[256];
uint8_t bits_in_byte[256];
uint8_t first_pair_of_byte[256];
uint8_t bit_gap_of_byte[256];
uint8_t islands_of_byte[256];
int8_t outside_files_far[256][256];
int8_t outside_files_near[256][256];

Bitboard adjacent_files_mask[64];
Bitboard passed_pawn_mask[2][64];
Bitboard hidden_right_mask[2][8];
Bitboard hidden_left_mask[2][8];
Bitboard pawn_attack_span[2][64];
Bitboard enpassant_neighbours[64];
Bitboard rank3_mask, rank6_mask, not_file_a, not_file_h;
Bitboard not_rook_files, not_edge_squares, dark_squares;

void InitializeZeroMasks() {
  for (int i = 0; i < 256; i++) {
    // 8 is not a valid bit, so it marks the empty set in both the lowest and highest tables.
    int low = 8, high = 8, count = 0, pair = 0;
    for (int b = 0; b < 8; b++) {
      if (!(i & (1 << b))) continue;
      if (low == 8) low = b;
      high = b;
      count++;
    }
    // Stored one higher than the lower bit of the first adjacent pair, so that 0 can mean no pair:
    // bits 4 and 5 give 5.
    for (int k = 0; k < 7 && !pair; k++)
      if ((i >> k & 3) == 3) pair = k + 1;
    lowest_bit_of_byte[i] = static_cast<uint8_t>(low);
    highest_bit_of_byte[i] = static_cast<uint8_t>(high);
    bits_in_byte[i] = static_cast<uint8_t>(count);
    first_pair_of_byte[i] = static_cast<uint8_t>(pair);
    bit_gap_of_byte[i] = static_cast<uint8_t>(count >= 2 ? high - low - 1 : 0);
  }
  // A: the passed (or candidate) files of one side; B: the files holding
  // the other side's pawns. A lone file can be outside on one wing only.
  for (int a = 0; a < 256; a++) {
    for (int b = 0; b < 256; b++) {
      int far = 0, near = 0;
      if (a) {
        int low_a = lowest_bit_of_byte[a], high_a = highest_bit_of_byte[a];
        int low_b = lowest_bit_of_byte[b], high_b = highest_bit_of_byte[b];
        // Far needs at least one free file between the sets. With a = {0, 7} and b = {3, 4} both
        // sides qualify, giving 2. The b == 0 tests are needed because the empty marker 8 would
        // fail the comparisons.
        far = (low_a < low_b - 1 || b == 0) + (high_a > high_b + 1 || b == 0);
        // Near is looser: the outermost file may even lie one file inside the other side's
        // outermost pawn.
        near = (low_a <= low_b + 1) + (high_a >= high_b - 1 || b == 0);
        if (low_a == high_a) {
          far = far > 1 ? 1 : far;
          near = near > 1 ? 1 : near;
        }
      }
      outside_files_far[a][b] = static_cast<int8_t>(far);
      outside_files_near[a][b] = static_cast<int8_t>(near);
    }
  }
}

// The squares of `files` (a file set) strictly ahead of `sq` for `side`.
static Bitboard AheadOnFiles(int side, int sq, Bitboard files) {
  Bitboard ahead = 0;
  for (int r = 0; r < 8; r++)
    if (side == WHITE ? r > Rank(sq) : r < Rank(sq)) ahead |= rank_bitboard[r];
  return ahead & files;
}

void InitializePawnMasks() {
  for (int i = 0; i < 256; i++) {
    int islands = 0;
    // Counts a bit only where an island begins, so bits 0, 1 and 3 give 2. Testing b == 0 first
    // avoids a negative shift.
    for (int b = 0; b < 8; b++)
      if ((i & (1 << b)) && (b == 0 || !(i & (1 << (b - 1))))) islands++;
    islands_of_byte[i] = static_cast<uint8_t>(islands);
  }
  for (int sq = 0; sq < 64; sq++) {
    int f = File(sq);
    Bitboard beside = 0;
    if (f > 0) beside |= file_bitboard[f - 1];
    if (f < 7) beside |= file_bitboard[f + 1];
    adjacent_files_mask[sq] = beside;
    for (int side = BLACK; side <= WHITE; side++)
      passed_pawn_mask[side][sq] = AheadOnFiles(side, sq, beside | file_bitboard[f]);
    // Where an enemy pawn stands that may still advance to attack sq: Black
    // pawns come from above, White ones from below.
    bool inner_rank = Rank(sq) >= 1 && Rank(sq) <= 6;
    // The direction is the opposite of the index: Black pawns that can still attack e4 stand on
    // the d- and f-files above it, which is ahead from White's view.
    pawn_attack_span[BLACK][sq] = inner_rank ? AheadOnFiles(WHITE, sq, beside) : 0;
    pawn_attack_span[WHITE][sq] = inner_rank ? AheadOnFiles(BLACK, sq, beside) : 0;
  }
  for (int side = BLACK; side <= WHITE; side++) {
    Bitboard ranks = rank_bitboard[relative_rank[side][5]] |
                     rank_bitboard[relative_rank[side][6]];
    for (int f = 0; f < 8; f++) {
      Bitboard right = 0, left = 0;
      for (int d = 1; d <= 2; d++) {
        if (f + d < 8) right |= file_bitboard[f + d];
        if (f - d >= 0) left |= file_bitboard[f - d];
      }
      hidden_right_mask[side][f] = right & ranks;
      hidden_left_mask[side][f] = left & ranks;
    }
  }
  for (auto& b : enpassant_neighbours) b = 0;
  // Squares 24 to 39 are the 4th and 5th ranks, where a double step ends. The file tests stop a4
  // (24) from taking h3 (23) as a neighbour.
  for (int sq = 24; sq < 40; sq++) {
    if (File(sq) > 0) enpassant_neighbours[sq] |= square_mask[sq - 1];
    if (File(sq) < 7) enpassant_neighbours[sq] |= square_mask[sq + 1];
  }
  rank3_mask = rank_bitboard[2];
  rank6_mask = rank_bitboard[5];
  not_file_a = ~file_bitboard[0];
  not_file_h = ~file_bitboard[7];
  not_rook_files = ~(file_bitboard[0] | file_bitboard[7]);
  not_edge_squares = not_rook_files & ~(rank_bitboard[0] | rank_bitboard[7]);
  // a1 has file and rank 0, an even sum, so even sums are the dark squares.
  dark_squares = 0;
  for (int sq = 0; sq < 64; sq++)
    if ((File(sq) + Rank(sq)) % 2 == 0) dark_squares |= square_mask[sq];
}
