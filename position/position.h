// The board: start-up tables, keys, move generation, make/unmake, attacks.
#pragma once

#include <bit>
#include <cassert>

#include "common.h"

// ---- Bit functions --------------------------------------------------------

inline int PopCnt(Bitboard b) { return std::popcount(b); }
// 64 for an empty set, so tables with a 65th (empty) entry absorb it.
inline int MSB(Bitboard b) { return b ? 63 - std::countl_zero(b) : 64; }
inline int LSB(Bitboard b) { return std::countr_zero(b); }

// ---- Tables built at start-up ---------------------------------------------

extern Bitboard square_mask[65];
extern Bitboard square_clear_mask[65];
extern Bitboard rank_bitboard[8];
extern Bitboard file_bitboard[8];
extern Bitboard squares_beside[64];
extern Bitboard connected_pawn_squares[2][64];
extern Bitboard kingside_files, queenside_files, files_f_to_h, files_a_to_c;
extern Bitboard center_pawn_squares;
extern Bitboard trapped_rook_kingside[2][3];
extern Bitboard trapped_rook_queenside[2][3];
extern uint64_t hash_keep_mask;

extern Bitboard pawn_attacks[2][64];
extern Bitboard knight_attacks[64];
extern Bitboard king_attacks[64];
extern Bitboard ray_plus1[65], ray_plus7[65], ray_plus8[65], ray_plus9[65];
extern Bitboard ray_minus1[65], ray_minus7[65], ray_minus8[65], ray_minus9[65];
extern Bitboard squares_between[64][64];
extern int8_t line_direction[64][64];

extern Bitboard bishop_occupancy_mask[64], rook_occupancy_mask[64];
extern const uint64_t bishop_magic[64], rook_magic[64];
extern const int32_t bishop_magic_shift[64], rook_magic_shift[64];
extern Bitboard* bishop_attack_table[64];
extern Bitboard* rook_attack_table[64];
inline constexpr int BISHOP_DATABASE_SIZE = 5248;
inline constexpr int ROOK_DATABASE_SIZE = 96256;
extern Bitboard bishop_attack_database[BISHOP_DATABASE_SIZE];
extern Bitboard rook_attack_database[ROOK_DATABASE_SIZE];

// Pawn masks that make/unmake and the generators read.
extern Bitboard enpassant_neighbours[64];
extern Bitboard rank3_mask, rank6_mask, not_file_a, not_file_h;

// Exchange values by piece type, fixed and independent of the evaluation.
inline constexpr int exchange_values[7] = {0, 100, 300, 300, 500, 900, 9900};

// Piece values of the evaluation (editable terms).
extern int pawn_value, knight_value, bishop_value, rook_value, queen_value;
inline int PieceValue(int type) {
  switch (type) {
    case PAWN: return pawn_value;
    case KNIGHT: return knight_value;
    case BISHOP: return bishop_value;
    case ROOK: return rook_value;
    case QUEEN: return queen_value;
    default: return 0;
  }
}
inline constexpr int piece_units[7] = {0, 0, 3, 3, 5, 9, 0};

// Square index of a ray table by direction, or null for a non-direction.
Bitboard* RayTable(int direction);

void InitializeMasks();
void InitializeAttackBoards();
void InitializeMagic();
void InitializePawnMasks();
Bitboard InitializeMagicOccupied(const int* squares, int count, uint64_t k);
Bitboard InitializeMagicRook(int square, Bitboard occupied);
Bitboard InitializeMagicBishop(int square, Bitboard occupied);

inline Bitboard BishopAttacks(int square, Bitboard occupied) {
  assert(square >= 0 && square < 64);
  return bishop_attack_table[square]
      [((occupied & bishop_occupancy_mask[square]) * bishop_magic[square]) >>
       bishop_magic_shift[square]];
}
inline Bitboard RookAttacks(int square, Bitboard occupied) {
  assert(square >= 0 && square < 64);
  return rook_attack_table[square]
      [((occupied & rook_occupancy_mask[square]) * rook_magic[square]) >>
       rook_magic_shift[square]];
}
inline Bitboard QueenAttacks(int square, Bitboard occupied) {
  return BishopAttacks(square, occupied) | RookAttacks(square, occupied);
}

// ---- Keys and random numbers ----------------------------------------------

extern uint64_t piece_random[2][7][64];
extern uint64_t castle_random[2][2];
extern uint64_t enpassant_random[65];
extern uint64_t book_side_key[2];

uint32_t Random32();
uint64_t Random64();
void InitializeRandomHash();

// ---- Position access -------------------------------------------------------

inline Bitboard Occupied(const Position& p) {
  return p.bitboards[WHITE][OCCUPIED] | p.bitboards[BLACK][OCCUPIED];
}

// Rebuilds every derived field of `p` from its board and `status`. A side
// without a king keeps its previous king square.
void RecomputePosition(Position& p, const PositionStatus& status);

// ---- Make and unmake -------------------------------------------------------

void MakeMove(SearchTree* tree, int ply, Move move, int wtm);
void UnmakeMove(SearchTree* tree, int ply, Move move, int wtm);
void MakeMoveRoot(SearchTree* tree, Move move, int wtm);

// ---- Move generation -------------------------------------------------------

Move* GenerateCaptures(SearchTree* tree, int ply, int wtm, Move* list);
Move* GenerateNonCaptures(SearchTree* tree, int ply, int wtm, Move* list);
Move* GenerateCheckEvasions(SearchTree* tree, int ply, int wtm, Move* list);
int PinnedOnKing(SearchTree* tree, int wtm, int square);
Bitboard InterposeSquares(int direction, int a, int b);

// ---- Attacks, exchanges, validity ------------------------------------------

int Attacked(const SearchTree* tree, int square, int side);
Bitboard AttacksTo(const SearchTree* tree, int square);
int Swap(const SearchTree* tree, int from, int to, int wtm);
int ValidMove(const SearchTree* tree, int ply, int wtm, Move move);
