// The fixed random generator and the Zobrist key tables drawn from it.
// Every key (and so every book key) is the same in every run.
#include "position/position.h"

// Indexed by side, type and square. Types start at PAWN, so row 0 is not filled.
uint64_t piece_random[2][7][64];
// Indexed by side, then 0 for the king side and 1 for the queen side. A key is in the hash while
// that right is missing.
uint64_t castle_random[2][2];
// Entry 0 stays zero, since square 0 means there is none.
uint64_t enpassant_random[65];
uint64_t book_side_key[2];

namespace {
// The starting state of the generator. Changing or reordering an entry changes the keys and makes
// stored book keys useless.
const uint32_t random_seed_table[55] = {
    0x5414D5F4, 0xB3935330, 0xD0773E27, 0xAC62A182, 0x5DB20C92, 0xC1E618AC,
    0xD003926A, 0x171FA3B3, 0x9AD12101, 0x762172C1, 0xBC5D9DC3, 0x07B72A70,
    0x6E5AC890, 0xF7BE54D1, 0x0D6332FA, 0x56BA8FBE, 0xEBA585EC, 0x571421C5,
    0x96B3C079, 0x12EB9B92, 0xC07C0978, 0x0700C5BD, 0x31A43513, 0x74EBA4AA,
    0x4EC55DB5, 0x2C91C2E9, 0x208771F6, 0x304EE204, 0x1E004673, 0xF3AC22F9,
    0xA8561FEB, 0xDED13435, 0xD03E7513, 0xDAE66BC2, 0x01C20BE1, 0x46638997,
    0xFB26CE62, 0x01F87FC3, 0xC0016099, 0x44429270, 0xB04F4481, 0xF31B8AD7,
    0x86DD7A46, 0x03E72091, 0x96A22589, 0x74DCB7D4, 0x12D0FC03, 0x474A16E8,
    0x2FF5717C, 0x54BDED92, 0x783A9487, 0xE767978C, 0x3052D5CD, 0x16ECA191,
    0x8EAF6D15,
};

struct RandomState {
  uint32_t x[55];
  int k, j;
  bool unseeded = true;
} random_state;
}  // namespace

// Additive lagged Fibonacci generator, lags 55 and 24.
uint32_t Random32() {
  RandomState& s = random_state;
  // Seeded on the first draw, so no set-up call is needed.
  if (s.unseeded) {
    for (int i = 0; i < 55; i++) s.x[i] = random_seed_table[i];
    s.k = 54;
    s.j = 23;
    s.unseeded = false;
  }
  // The sum wraps modulo 2^32. The first draw adds x[23] to x[54], the next x[22] to x[53]; both
  // indices step down and wrap to 54, which keeps their distance.
  s.x[s.k] += s.x[s.j];
  uint32_t result = s.x[s.k];
  if (--s.j < 0) s.j = 54;
  if (--s.k < 0) s.k = 54;
  return result;
}

uint64_t Random64() {
  // Two statements fix the order of the draws; within one expression the order of the calls would
  // be unspecified.
  uint64_t low = Random32();
  uint64_t high = Random32();
  return low | (high << 32);
}

// Must run before a key is computed. The order of the draws is part of the result: moving one
// shifts the keys drawn after it. A second call goes on from the current generator state and so
// yields different keys.
void InitializeRandomHash() {
  for (int sq = 0; sq < 64; sq++)
    for (int type = PAWN; type <= KING; type++) {
      piece_random[WHITE][type][sq] = Random64();
      piece_random[BLACK][type][sq] = Random64();
    }
  castle_random[WHITE][0] = Random64();
  castle_random[BLACK][0] = Random64();
  castle_random[WHITE][1] = Random64();
  castle_random[BLACK][1] = Random64();
  enpassant_random[0] = 0;
  for (int sq = 1; sq <= 64; sq++) enpassant_random[sq] = Random64();
  book_side_key[0] = Random64();
  book_side_key[1] = Random64();
}

// Rebuilds the derived fields from p.board and the status alone. Board codes must lie within -KING
// to KING. A side without a king keeps its old KingSquare.
void RecomputePosition(Position& p, const PositionStatus& status) {
  for (auto& side : p.bitboards)
    for (auto& b : side) b = 0;
  p.hash_key = p.pawn_hash_key = 0;
  p.material_evaluation = 0;
  p.black_pieces = p.white_pieces = p.black_pawns = p.white_pawns = 0;
  for (int side = 0; side < 2; side++)
    p.TotalKnights[side] = p.TotalBishops[side] = p.TotalRooks[side] =
        p.TotalQueens[side] = 0;
  for (int sq = 0; sq < 64; sq++) {
    int code = p.board[sq];
    if (!code) continue;
    int side = code > 0 ? WHITE : BLACK;
    int type = code > 0 ? code : -code;
    p.bitboards[side][type] |= 1ULL << sq;
    p.hash_key ^= piece_random[side][type][sq];
    int sign = side == WHITE ? 1 : -1;
    p.material_evaluation += sign * PieceValue(type);
    PieceUnits(p, side) += piece_units[type];
    switch (type) {
      case PAWN:
        p.pawn_hash_key ^= piece_random[side][PAWN][sq];
        PawnCount(p, side)++;
        break;
      case KNIGHT: p.TotalKnights[side]++; break;
      case BISHOP: p.TotalBishops[side]++; break;
      case ROOK: p.TotalRooks[side]++; break;
      case QUEEN: p.TotalQueens[side]++; break;
      case KING: KingSquare(p, side) = sq; break;
    }
  }
  if (status.enpassant) p.hash_key ^= enpassant_random[status.enpassant];
  for (int side = 0; side < 2; side++) {
    int rights = status.castle[side] > 0 ? status.castle[side] : 0;
    // A right that is absent adds its key, so full rights on both sides add nothing. MakeMove
    // relies on this when it XORs a key in as a right is lost.
    if (!(rights & 1)) p.hash_key ^= castle_random[side][0];
    if (!(rights & 2)) p.hash_key ^= castle_random[side][1];
  }
  p.rooks_queens = p.bitboards[WHITE][ROOK] | p.bitboards[WHITE][QUEEN] |
                   p.bitboards[BLACK][ROOK] | p.bitboards[BLACK][QUEEN];
  p.bishops_queens = p.bitboards[WHITE][BISHOP] | p.bitboards[WHITE][QUEEN] |
                     p.bitboards[BLACK][BISHOP] | p.bitboards[BLACK][QUEEN];
  for (int side = 0; side < 2; side++) {
    Bitboard all = 0;
    for (int type = PAWN; type <= KING; type++) all |= p.bitboards[side][type];
    p.bitboards[side][OCCUPIED] = all;
  }
  p.TotalAllPieces = static_cast<int8_t>(PopCnt(Occupied(p)));
}
