// The static evaluation: the driver and the terms it sums.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>

#include "common.h"

// Static score of the tree's position in wtm's view. alpha and beta (same
// view) only steer the lazy exits. Whatever the terms are set to, the score
// stays within ±EVALUATION_BOUND, below every mate score.
inline constexpr int EVALUATION_BOUND = 32000;
int Evaluate(SearchTree* tree, int ply, int wtm, int alpha, int beta);
int EvaluateMaterial(SearchTree* tree);
int EvaluateMaterialDynamic(SearchTree* tree, int side);
// Run once before each search on the root position.
void PreEvaluate(SearchTree* tree);
extern int last_trojan_check;

// ---- Terms (White's view per side: positive is good for `side`) -------------

int EvaluatePawns(SearchTree* tree, int side);
int EvaluatePassedPawns(SearchTree* tree, int side);
int EvaluatePassedPawnRaces(SearchTree* tree, int wtm);
int EvaluateDevelopment(SearchTree* tree, int ply, int side);
int EvaluateAll(SearchTree* tree, int side);
int EvaluateKnights(SearchTree* tree, int side);
int EvaluateBishops(SearchTree* tree, int side);
int EvaluateRooks(SearchTree* tree, int side);
int EvaluateQueens(SearchTree* tree, int side);
int EvaluateKings(SearchTree* tree, int ply, int side);
int EvaluateMobility(SearchTree* tree, int side);
// 1 while `side` may still win.
int EvaluateWinningChances(SearchTree* tree, int side);
// The score (White's view) after the draw rules; can_win bit 1 White, 2 Black.
int EvaluateDraws(SearchTree* tree, int ply, int can_win, int score);
int EvaluateMate(SearchTree* tree, int side);

// ---- The terms' tables, helpers and the pawn hash ----------------------------

// Squares and ranks named from White's side, turned into the same one for
// either side: Black's are the rank mirror.
inline constexpr std::array<std::array<int8_t, 64>, 2> relative_square = [] {
  std::array<std::array<int8_t, 64>, 2> t{};
  for (int sq = 0; sq < 64; sq++) {
    t[BLACK][sq] = static_cast<int8_t>(sq ^ 56);
    t[WHITE][sq] = static_cast<int8_t>(sq);
  }
  return t;
}();
inline constexpr int8_t relative_rank[2][8] = {{7, 6, 5, 4, 3, 2, 1, 0},
                                               {0, 1, 2, 3, 4, 5, 6, 7}};
inline constexpr int pawn_direction[2] = {-8, 8};

// Distances in the evaluation are king distances.
inline int FileDistance(int a, int b) { return std::abs(File(a) - File(b)); }
inline int RankDistance(int a, int b) { return std::abs(Rank(a) - Rank(b)); }
inline int Distance(int a, int b) {
  int f = FileDistance(a, b), r = RankDistance(a, b);
  return f > r ? f : r;
}

// The files (bit f = file f) holding a man of `set`.
inline int FileSet(Bitboard set) {
  set |= set >> 32;
  set |= set >> 16;
  set |= set >> 8;
  return static_cast<int>(set & 0xFF);
}

// Byte tables over file sets (bit f = file f).
extern uint8_t lowest_bit_of_byte[256];   // 8 for an empty byte
extern uint8_t highest_bit_of_byte[256];  // 8 for an empty byte
extern uint8_t bits_in_byte[256];
extern uint8_t first_pair_of_byte[256];  // k + 1 for the lowest pair k, k + 1
extern uint8_t bit_gap_of_byte[256];
extern uint8_t islands_of_byte[256];
// Outside-passer verdicts [own passed or candidate files][enemy pawn files].
extern int8_t outside_files_far[256][256];
extern int8_t outside_files_near[256][256];

// Pawn masks.
extern Bitboard adjacent_files_mask[64];
extern Bitboard passed_pawn_mask[2][64];
extern Bitboard hidden_right_mask[2][8];
extern Bitboard hidden_left_mask[2][8];
extern Bitboard pawn_attack_span[2][64];
extern Bitboard not_rook_files, not_edge_squares, dark_squares;
// King squares [pawn colour][side to move][pawn square] from which the
// pawn's opponent catches it.
extern Bitboard pawn_square_mask[2][2][64];

// Constant tables.
inline constexpr Bitboard bishop_mobility_ring[4] = {
    0xFF818181818181FFULL, 0x007E424242427E00ULL, 0x00003C24243C0000ULL,
    0x0000001818000000ULL};
inline constexpr Bitboard rook_mobility_files[4] = {
    0x8181818181818181ULL, 0x4242424242424242ULL, 0x2424242424242424ULL,
    0x1818181818181818ULL};
inline constexpr int queen_defence_tropism[8] = {2, 2, 2, 1, 0, 0, -1, -1};
// By the absolute rank of the nearest enemy pawn, for a Black / White king.
inline constexpr int pawn_storm_value[2][8] = {{0, 0, 0, 1, 2, 3, 0, 0},
                                               {0, 0, 3, 2, 1, 0, 0, 0}};
inline constexpr Bitboard king_home_ranks[2] = {0xFFFF000000000000ULL,
                                                0x000000000000FFFFULL};
inline constexpr int square_color[64] = {
    1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1,  //
    1, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1};
// Mating drives, by the lone king's square (a1 first).
inline constexpr int mate_edge_score[64] = {
    200, 180, 160, 140, 140, 160, 180, 200,  //
    180, 160, 140, 120, 120, 140, 160, 180,  //
    160, 140, 120, 100, 100, 120, 140, 160,  //
    140, 120, 100, 100, 100, 100, 120, 140,  //
    140, 120, 100, 100, 100, 100, 120, 140,  //
    160, 140, 120, 100, 100, 120, 140, 160,  //
    180, 160, 140, 120, 120, 140, 160, 180,  //
    200, 180, 160, 140, 140, 160, 180, 200};
// Bishop-and-knight mates: the corners of the bishop's colour score most.
constexpr std::array<uint8_t, 64> BnMateScore(bool dark) {
  std::array<uint8_t, 64> t{};
  for (int sq = 0; sq < 64; sq++) {
    int d = dark ? File(sq) + Rank(sq) - 7 : File(sq) - Rank(sq);
    int v = 30 + 10 * (d < 0 ? -d : d);
    t[sq] = static_cast<uint8_t>(v == 100 ? 99 : v);
  }
  return t;
}
inline constexpr std::array<uint8_t, 64> bn_mate_dark_score = BnMateScore(true);
inline constexpr std::array<uint8_t, 64> bn_mate_light_score = BnMateScore(false);

// Start-up builders: InitializeZeroMasks first, InitializePawnMasks after
// the board masks and attack tables, InitializePieceMasks after it.
void InitializeZeroMasks();
void InitializePawnMasks();
void InitializePieceMasks();

// Pawn structure. PawnHashLookup makes the tree's `pawn_score` describe its
// pawns: from the tree's copy, the shared table or a fresh computation
// (which it then stores).
void PawnHashLookup(SearchTree* tree);
// Builds the entry for the tree's pawns into `pawn_score` without the table.
void PawnHashBuild(SearchTree* tree);
int EvaluateHasOpposition(int on_move, int king, int enemy_king);
int KingPawnSquare(int pawn, int king, int queen_square, int ptm);

// Pawn-hash slots are shared by every thread without a lock: a slot is
// written and read one 64-bit word at a time, and its first word holds the
// key XOR the other four, so a slot torn by two writers, or cleared, is
// never taken for a key it does not hold. Key 0 (no pawns) is never
// trusted from the table or from a tree's copy.
void PawnHashStore(PawnHashEntry* slot, const PawnHashEntry& entry);
bool PawnHashLoad(const PawnHashEntry* slot, uint64_t key, PawnHashEntry* entry);

// Kings: the shield danger of a king of `side` on `file`.
int EvaluateKingsFile(SearchTree* tree, int file, int side);
