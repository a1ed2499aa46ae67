// The board: start-up tables, keys, move generation, make/unmake, attacks.
#pragma once

#include <bit>
#include <cassert>
#include <cstdio>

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

// ---- Set-up from FEN, position checks --------------------------------------

// Sets tree0's position from the FEN words board, side, castling, en passant
// (later words ignored). Anything wrong prints its reasons and falls back to
// the standard start. special = 1 restores the game's stored start and keeps
// the search state; 0 is a new set-up. False when the position was refused.
bool SetBoard(PositionStatus* status, int nargs, const char* const words[],
              int special);
// The standard start, or initial_fen when one is stored.
void InitializeChessBoard(PositionStatus* status);
// Rebuilds tree0's derived fields from its board and `status`.
void SetChessBitBoards(PositionStatus* status);

// Legality of a position set up from outside: 0 legal, else non-zero after
// printing every reason.
int InvalidPosition(SearchTree* tree);
// Full consistency check; any fault is reported and ends the program (1).
void ValidatePosition(SearchTree* tree, int ply, Move move, const char* caller);

// ---- Move text -------------------------------------------------------------
// Both work on scratch plies 65 and 66 and leave the board as they found it.

// SAN (or long algebraic with output_format) with "+" / "#"; a per-thread
// buffer that the next call overwrites.
const char* OutputMove(SearchTree* tree, Move move, int ply, int wtm);
// Piece type of the one legal move that `text` names, 0 for none or several.
int OutputGood(SearchTree* tree, const char* text, int ply, int wtm);
// The one legal move the text names, or 0 (with a message unless silent).
// Cuts the caller's text at its first "!" and then its first "?".
Move InputMove(SearchTree* tree, char* text, int ply, int wtm, int silent,
               int use_ponder_list);
// Coordinate form: e2e4, e7e8q, e7e8=q, e1g1 for castling.
Move InputMoveICS(SearchTree* tree, const char* text, int ply, int wtm,
                  int silent, int use_ponder_list);
// 1 when `move` is legal for wtm in the position of `ply`.
int VerifyMove(SearchTree* tree, int ply, int wtm, Move move);

// ---- Output and common utilities -------------------------------------------

// Shown when `level` shares a bit with display_options; logged as the log
// rule says. One call's text is never interleaved with another thread's.
void Print(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Chess-server lines (kibitz, whisper, tell) and the interface's thinking
// line, written directly to standard output.
void Kibitz(int type, int wtm, int depth, int time, int value, uint64_t nodes,
            int egtb_hits, const char* text);

// Formatters: each returns its own per-thread buffer, overwritten by its next
// call on the same thread.
const char* DisplayTime(unsigned time);
const char* DisplayTimeKibitz(unsigned time);
const char* DisplayEvaluation(int value, int wtm);
const char* DisplayEvaluationKibitz(int value, int wtm);
const char* DisplayKM(unsigned n);

void DisplayChessBoard(FILE* file, const Position& position);
void DisplayChessMove(const char* title, Move move);
void Display2BitBoards(Bitboard a, Bitboard b);

// Word vectors: PARSE_WORDS buffers of PARSE_WORD_LENGTH characters each
// (the command line's args has this shape).
inline constexpr int PARSE_WORDS = 256;
inline constexpr int PARSE_WORD_LENGTH = 128;
inline constexpr int PARSE_LINE_LENGTH = 512;
// Splits `line` (its first PARSE_LINE_LENGTH - 1 characters) at any of
// `delims` into args[0], args[1], ...: at most PARSE_WORDS - 1 words, each
// cut to PARSE_WORD_LENGTH - 1 characters. Returns the number of words; the
// line itself is left unchanged.
int ReadParse(const char* line, char* args[], const char* delims);
// The whole length of word `index` of the latest ReadParse, before any cut
// (so a word longer than it keeps shows as such); 0 past its last word.
size_t ReadParseWholeLength(int index);
