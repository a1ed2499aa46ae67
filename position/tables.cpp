// Start-up tables: masks, leaper attacks, rays and the magic slider tables.
#include <cstdlib>

#include "position/position.h"

// Entry 64 is zero here and in square_clear_mask, matching the 64 that MSB and LSB return for an
// empty set. At that index the two are not complements: masking with square_clear_mask[64] leaves
// nothing.
Bitboard square_mask[65];
Bitboard square_clear_mask[65];
Bitboard rank_bitboard[8];
Bitboard file_bitboard[8];
// Stays zero on ranks 1 and 8, as connected_pawn_squares does, since InitializeMasks fills only
// squares 8 to 55.
Bitboard squares_beside[64];
Bitboard connected_pawn_squares[2][64];
Bitboard kingside_files, queenside_files, files_f_to_h, files_a_to_c;
Bitboard center_pawn_squares;
Bitboard trapped_rook_kingside[2][3];
Bitboard trapped_rook_queenside[2][3];
uint64_t hash_keep_mask;

Bitboard pawn_attacks[2][64];
Bitboard knight_attacks[64];
Bitboard king_attacks[64];
// A ray leaves out its own square. Entry 64 is empty, so a lookup by the first blocker needs no
// extra test when there is no blocker.
Bitboard ray_plus1[65], ray_plus7[65], ray_plus8[65], ray_plus9[65];
Bitboard ray_minus1[65], ray_minus7[65], ray_minus8[65], ray_minus9[65];
// All ones for two squares that share no line, and for a square with itself; zero for neighbours.
// The two cases must not be confused when testing for a clear path.
Bitboard squares_between[64][64];
int8_t line_direction[64][64];

Bitboard bishop_occupancy_mask[64], rook_occupancy_mask[64];
// Null until InitializeMagic has run, so BishopAttacks must not be called earlier; the same goes
// for the rook table.
Bitboard* bishop_attack_table[64];
Bitboard* rook_attack_table[64];
// Slices of 2^(64 - shift) entries lie end to end here, so the array size is tied to the shift
// table: 4 * 64 + 44 * 32 + 12 * 128 + 4 * 512 = 5248. Changing a shift means changing the size in
// position.h.
Bitboard bishop_attack_database[BISHOP_DATABASE_SIZE];
Bitboard rook_attack_database[ROOK_DATABASE_SIZE];

// Multipliers by square (a1 first). Rook a8, b8, c8 and h8 use one index bit
// fewer than their masks have; their multipliers fold equal attack sets.
const uint64_t bishop_magic[64] = {
    0x0002020202020200ULL, 0x0002020202020000ULL, 0x0004010202000000ULL, 0x0004040080000000ULL, 0x0001104000000000ULL, 0x0000821040000000ULL, 0x0000410410400000ULL, 0x0000104104104000ULL,
    0x0000040404040400ULL, 0x0000020202020200ULL, 0x0000040102020000ULL, 0x0000040400800000ULL, 0x0000011040000000ULL, 0x0000008210400000ULL, 0x0000004104104000ULL, 0x0000002082082000ULL,
    0x0004000808080800ULL, 0x0002000404040400ULL, 0x0001000202020200ULL, 0x0000800802004000ULL, 0x0000800400A00000ULL, 0x0000200100884000ULL, 0x0000400082082000ULL, 0x0000200041041000ULL,
    0x0002080010101000ULL, 0x0001040008080800ULL, 0x0000208004010400ULL, 0x0000404004010200ULL, 0x0000840000802000ULL, 0x0000404002011000ULL, 0x0000808001041000ULL, 0x0000404000820800ULL,
    0x0001041000202000ULL, 0x0000820800101000ULL, 0x0000104400080800ULL, 0x0000020080080080ULL, 0x0000404040040100ULL, 0x0000808100020100ULL, 0x0001010100020800ULL, 0x0000808080010400ULL,
    0x0000820820004000ULL, 0x0000410410002000ULL, 0x0000082088001000ULL, 0x0000002011000800ULL, 0x0000080100400400ULL, 0x0001010101000200ULL, 0x0002020202000400ULL, 0x0001010101000200ULL,
    0x0000410410400000ULL, 0x0000208208200000ULL, 0x0000002084100000ULL, 0x0000000020880000ULL, 0x0000001002020000ULL, 0x0000040408020000ULL, 0x0004040404040000ULL, 0x0002020202020000ULL,
    0x0000104104104000ULL, 0x0000002082082000ULL, 0x0000000020841000ULL, 0x0000000000208800ULL, 0x0000000010020200ULL, 0x0000000404080200ULL, 0x0000040404040400ULL, 0x0002020202020200ULL,
};
const uint64_t rook_magic[64] = {
    0x0080001020400080ULL, 0x0040001000200040ULL, 0x0080081000200080ULL, 0x0080040800100080ULL, 0x0080020400080080ULL, 0x0080010200040080ULL, 0x0080008001000200ULL, 0x0080002040800100ULL,
    0x0000800020400080ULL, 0x0000400020005000ULL, 0x0000801000200080ULL, 0x0000800800100080ULL, 0x0000800400080080ULL, 0x0000800200040080ULL, 0x0000800100020080ULL, 0x0000800040800100ULL,
    0x0000208000400080ULL, 0x0000404000201000ULL, 0x0000808010002000ULL, 0x0000808008001000ULL, 0x0000808004000800ULL, 0x0000808002000400ULL, 0x0000010100020004ULL, 0x0000020000408104ULL,
    0x0000208080004000ULL, 0x0000200040005000ULL, 0x0000100080200080ULL, 0x0000080080100080ULL, 0x0000040080080080ULL, 0x0000020080040080ULL, 0x0000010080800200ULL, 0x0000800080004100ULL,
    0x0000204000800080ULL, 0x0000200040401000ULL, 0x0000100080802000ULL, 0x0000080080801000ULL, 0x0000040080800800ULL, 0x0000020080800400ULL, 0x0000020001010004ULL, 0x0000800040800100ULL,
    0x0000204000808000ULL, 0x0000200040008080ULL, 0x0000100020008080ULL, 0x0000080010008080ULL, 0x0000040008008080ULL, 0x0000020004008080ULL, 0x0000010002008080ULL, 0x0000004081020004ULL,
    0x0000204000800080ULL, 0x0000200040008080ULL, 0x0000100020008080ULL, 0x0000080010008080ULL, 0x0000040008008080ULL, 0x0000020004008080ULL, 0x0000800100020080ULL, 0x0000800041000080ULL,
    0x00FFFCDDFCED714AULL, 0x007FFCDDFCED714AULL, 0x003FFFCDFFD88096ULL, 0x0000040810002101ULL, 0x0001000204080011ULL, 0x0001000204000801ULL, 0x0001000082000401ULL, 0x0001FFFAABFAD1A2ULL,
};

const int32_t bishop_magic_shift[64] = {
    58, 59, 59, 59, 59, 59, 59, 58,  //
    59, 59, 59, 59, 59, 59, 59, 59,  //
    59, 59, 57, 57, 57, 57, 59, 59,  //
    59, 59, 57, 55, 55, 57, 59, 59,  //
    59, 59, 57, 55, 55, 57, 59, 59,  //
    59, 59, 57, 57, 57, 57, 59, 59,  //
    59, 59, 59, 59, 59, 59, 59, 59,  //
    58, 59, 59, 59, 59, 59, 59, 58,
};
const int32_t rook_magic_shift[64] = {
    52, 53, 53, 53, 53, 53, 53, 52,  //
    53, 54, 54, 54, 54, 54, 54, 53,  //
    53, 54, 54, 54, 54, 54, 54, 53,  //
    53, 54, 54, 54, 54, 54, 54, 53,  //
    53, 54, 54, 54, 54, 54, 54, 53,  //
    53, 54, 54, 54, 54, 54, 54, 53,  //
    53, 54, 54, 54, 54, 54, 54, 53,  //
    53, 54, 54, 53, 53, 53, 53, 53,
};

Bitboard* RayTable(int direction) {
  switch (direction) {
    case 1: return ray_plus1;
    case 7: return ray_plus7;
    case 8: return ray_plus8;
    case 9: return ray_plus9;
    case -1: return ray_minus1;
    case -7: return ray_minus7;
    case -8: return ray_minus8;
    case -9: return ray_minus9;
    default: return nullptr;
  }
}

// Rank and file are tested apart because square numbers run on over the edge: h1 is 7, and 7 + 1
// is a2.
static bool OnBoard(int rank, int file) {
  return rank >= 0 && rank < 8 && file >= 0 && file < 8;
}

// Must run before InitializeAttackBoards, which builds the king table from square_mask.
void InitializeMasks() {
  hash_keep_mask = 0xE7FFFFFFFFFE0000ULL;
  for (int n = 0; n < 64; n++) {
    square_mask[n] = 1ULL << n;
    square_clear_mask[n] = ~square_mask[n];
  }
  square_mask[64] = 0;
  square_clear_mask[64] = 0;
  for (int i = 0; i < 8; i++) {
    rank_bitboard[i] = 0xFFULL << (8 * i);
    file_bitboard[i] = 0x0101010101010101ULL << i;
  }
  for (int sq = 8; sq < 56; sq++) {
    Bitboard beside = 0;
    if (File(sq) > 0) beside |= square_mask[sq - 1];
    if (File(sq) < 7) beside |= square_mask[sq + 1];
    squares_beside[sq] = beside;
    // White adds the squares diagonally behind the pawn, one rank down, and Black those one rank
    // up. For e4 (28) White gets d4, f4, d3 and f3, and Black d4, f4, d5 and f5.
    Bitboard white = beside, black = beside;
    if (sq >= 16) {
      if (File(sq) > 0) white |= square_mask[sq - 9];
      if (File(sq) < 7) white |= square_mask[sq - 7];
    }
    if (sq < 48) {
      if (File(sq) > 0) black |= square_mask[sq + 7];
      if (File(sq) < 7) black |= square_mask[sq + 9];
    }
    connected_pawn_squares[WHITE][sq] = white;
    connected_pawn_squares[BLACK][sq] = black;
  }
  kingside_files = 0xF0F0F0F0F0F0F0F0ULL;
  queenside_files = 0x0F0F0F0F0F0F0F0FULL;
  files_f_to_h = 0xE0E0E0E0E0E0E0E0ULL;
  files_a_to_c = 0x0707070707070707ULL;
  // These are d2, e2, d7 and e7, the home squares of the d and e pawns.
  center_pawn_squares = square_mask[11] | square_mask[12] | square_mask[51] |
                        square_mask[52];
  // Indexed by 7 - king file (king side) or by king file (queen side).
  const int h7 = 55, h8 = 63, g8 = 62, h2 = 15, h1 = 7, g1 = 6;
  const int a7 = 48, a8 = 56, b8 = 57, a2 = 8, a1 = 0, b1 = 1;
  // A king on g8 gives 7 - 6 = 1, hence h8 and h7; on f8 index 2 adds g8. Kings outside files f to
  // h here, or a to c on the other wing, have no entry and must not be looked up.
  trapped_rook_kingside[BLACK][0] = square_mask[h7];
  trapped_rook_kingside[BLACK][1] = square_mask[h8] | square_mask[h7];
  trapped_rook_kingside[BLACK][2] =
      square_mask[g8] | square_mask[h8] | square_mask[h7];
  trapped_rook_kingside[WHITE][0] = square_mask[h2];
  trapped_rook_kingside[WHITE][1] = square_mask[h1] | square_mask[h2];
  trapped_rook_kingside[WHITE][2] =
      square_mask[g1] | square_mask[h1] | square_mask[h2];
  trapped_rook_queenside[BLACK][0] = square_mask[a7];
  trapped_rook_queenside[BLACK][1] = square_mask[a8] | square_mask[a7];
  trapped_rook_queenside[BLACK][2] =
      square_mask[a8] | square_mask[b8] | square_mask[a7];
  trapped_rook_queenside[WHITE][0] = square_mask[a2];
  trapped_rook_queenside[WHITE][1] = square_mask[a1] | square_mask[a2];
  trapped_rook_queenside[WHITE][2] =
      square_mask[a1] | square_mask[b1] | square_mask[a2];
}

// The squares beyond `sq` stepping (dr, df) until the board edge.
static Bitboard Ray(int sq, int dr, int df) {
  Bitboard b = 0;
  int r = Rank(sq) + dr, f = File(sq) + df;
  for (; OnBoard(r, f); r += dr, f += df) b |= 1ULL << Square(r, f);
  return b;
}

// The order inside matters: squares_between and line_direction are read off the rays, so they are
// filled last.
void InitializeAttackBoards() {
  for (int sq = 0; sq < 64; sq++) {
    int r = Rank(sq), f = File(sq);
    Bitboard w = 0, b = 0;
    // The file tests stop captures from wrapping round the edge: from a2 (8) White keeps only 8 +
    // 9 = 17, which is b3. The rank test leaves the set empty on the last rank and keeps the shift
    // below 64.
    if (r < 7) {
      if (f > 0) w |= 1ULL << (sq + 7);
      if (f < 7) w |= 1ULL << (sq + 9);
    }
    if (r > 0) {
      if (f > 0) b |= 1ULL << (sq - 9);
      if (f < 7) b |= 1ULL << (sq - 7);
    }
    pawn_attacks[WHITE][sq] = w;
    pawn_attacks[BLACK][sq] = b;
  }
  static const int knight_steps[8][2] = {{-2, -1}, {-2, 1}, {-1, -2}, {-1, 2},
                                         {1, -2},  {1, 2},  {2, -1},  {2, 1}};
  for (int sq = 0; sq < 64; sq++) {
    Bitboard b = 0;
    for (const auto& s : knight_steps)
      if (OnBoard(Rank(sq) + s[0], File(sq) + s[1]))
        b |= 1ULL << Square(Rank(sq) + s[0], File(sq) + s[1]);
    knight_attacks[sq] = b;
  }
  for (int sq = 0; sq < 64; sq++) {
    // The number in a table's name is 8 * rank step + file step, so (-1, 1) belongs to minus7.
    // RayTable and the t - d below rely on this.
    ray_minus9[sq] = Ray(sq, -1, -1);
    ray_minus7[sq] = Ray(sq, -1, 1);
    ray_plus7[sq] = Ray(sq, 1, -1);
    ray_plus9[sq] = Ray(sq, 1, 1);
  }
  ray_plus1[64] = ray_plus7[64] = ray_plus8[64] = ray_plus9[64] = 0;
  ray_minus1[64] = ray_minus7[64] = ray_minus8[64] = ray_minus9[64] = 0;
  for (int sq = 0; sq < 64; sq++) {
    ray_minus8[sq] = Ray(sq, -1, 0);
    ray_minus1[sq] = Ray(sq, 0, -1);
    ray_plus1[sq] = Ray(sq, 0, 1);
    ray_plus8[sq] = Ray(sq, 1, 0);
  }
  for (int sq = 0; sq < 64; sq++) {
    Bitboard b = 0;
    for (int t = 0; t < 64; t++)
      if (t != sq && std::abs(Rank(t) - Rank(sq)) <= 1 &&
          std::abs(File(t) - File(sq)) <= 1)
        b |= square_mask[t];
    king_attacks[sq] = b;
  }
  static const int directions[8] = {1, 7, 8, 9, -1, -7, -8, -9};
  for (int a = 0; a < 64; a++) {
    for (int t = 0; t < 64; t++) {
      squares_between[a][t] = ~0ULL;
      line_direction[a][t] = 0;
    }
    for (int d : directions) {
      const Bitboard* ray = RayTable(d);
      for (Bitboard b = ray[a]; b; b &= b - 1) {
        int t = LSB(b);
        // t - d is the square just before t, so its ray starts at t, and the XOR removes t and
        // everything beyond. From a1 (0) to d1 (3) with d = 1, b1 to h1 XOR d1 to h1 leaves b1 and
        // c1. For neighbours t - d is a itself and the result is zero.
        squares_between[a][t] = ray[a] ^ ray[t - d];
        line_direction[a][t] = static_cast<int8_t>(d);
      }
    }
  }
}

// Bit i of k decides whether squares[i] is occupied: squares 1, 2, 8 with k = 5 give 1 and 8.
// Counting k from 0 to 2^count - 1 therefore yields each subset once.
Bitboard InitializeMagicOccupied(const int* squares, int count, uint64_t k) {
  Bitboard occupied = 0;
  for (int i = 0; i < count; i++)
    if (k & (1ULL << i)) occupied |= 1ULL << squares[i];
  return occupied;
}

static Bitboard Walk(int square, Bitboard occupied, const int (*steps)[2]) {
  Bitboard attacks = 0;
  for (int i = 0; i < 4; i++) {
    int r = Rank(square) + steps[i][0], f = File(square) + steps[i][1];
    for (; OnBoard(r, f); r += steps[i][0], f += steps[i][1]) {
      attacks |= 1ULL << Square(r, f);
      // The blocker's square is added before the walk stops, whichever side stands there, so
      // readers of the attack tables must mask off their own pieces.
      if (occupied & (1ULL << Square(r, f))) break;
    }
  }
  return attacks;
}

// Pairs of rank step and file step; Walk and OccupancyMask read exactly four of them.
static const int rook_steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
static const int bishop_steps[4][2] = {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}};

Bitboard InitializeMagicRook(int square, Bitboard occupied) {
  return Walk(square, occupied, rook_steps);
}
Bitboard InitializeMagicBishop(int square, Bitboard occupied) {
  return Walk(square, occupied, bishop_steps);
}

// Every square of the rays from `square` but the last one on each ray.
static Bitboard OccupancyMask(int square, const int (*steps)[2]) {
  // A piece on the last square of a ray hides nothing behind it, so leaving that square out keeps
  // the attacks right and the index short. A rook on a1 keeps a2 to a7 and b1 to g1, 12 squares,
  // which is also the limit of the squares array in FillMagic.
  Bitboard mask = 0;
  for (int i = 0; i < 4; i++) {
    int r = Rank(square) + steps[i][0], f = File(square) + steps[i][1];
    for (; OnBoard(r + steps[i][0], f + steps[i][1]);
         r += steps[i][0], f += steps[i][1])
      mask |= 1ULL << Square(r, f);
  }
  return mask;
}

// For each square this stores the mask, takes the next slice of the database, and enters the
// walked attack set of every possible occupancy of the mask, so that later lookups need no
// walking.
static void FillMagic(Bitboard* mask, Bitboard** table, Bitboard* database,
                      const uint64_t* magic, const int32_t* shift,
                      const int (*steps)[2],
                      Bitboard (*attacks)(int, Bitboard)) {
  static const uint64_t debruijn = 0x07EDD5E59A4E28C2ULL;
  int debruijn_index[64];
  // Multiplying a De Bruijn constant by a single bit puts a different pattern into the top six
  // bits for each bit position. This table turns the pattern back into the square number, and the
  // loop below uses it on the lowest set bit.
  for (int i = 0; i < 64; i++) debruijn_index[((1ULL << i) * debruijn) >> 58] = i;
  Bitboard* slice = database;
  for (int s = 0; s < 64; s++) {
    mask[s] = OccupancyMask(s, steps);
    table[s] = slice;
    int squares[12], count = 0;
    for (Bitboard b = mask[s]; b; b &= b - 1)
      squares[count++] = debruijn_index[((b & (0 - b)) * debruijn) >> 58];
    for (uint64_t k = 0; k < (1ULL << count); k++) {
      Bitboard occupied = InitializeMagicOccupied(squares, count, k);
      // The index must be computed exactly as in BishopAttacks and RookAttacks. Occupancies may
      // share an entry only if their attack sets are equal, because a later write replaces the
      // earlier one.
      slice[(occupied * magic[s]) >> shift[s]] = attacks(s, occupied);
    }
    // The step follows the shift, not the mask's bit count: rook a8 has 12 mask squares but shift
    // 53, so it takes 2048 entries.
    slice += 1ULL << (64 - shift[s]);
  }
}

// Uses none of the other start-up tables, so it can run before or after InitializeMasks and
// InitializeAttackBoards.
void InitializeMagic() {
  FillMagic(bishop_occupancy_mask, bishop_attack_table, bishop_attack_database,
            bishop_magic, bishop_magic_shift, bishop_steps,
            InitializeMagicBishop);
  FillMagic(rook_occupancy_mask, rook_attack_table, rook_attack_database,
            rook_magic, rook_magic_shift, rook_steps, InitializeMagicRook);
}
