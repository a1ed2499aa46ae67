// The evaluation's editable weights (the personality) and the tables that
// are derived from them.
//
// Every weight lives in named storage that the evaluation reads directly;
// `evaluation_terms` describes that storage by slot number for the commands
// that list, change, save and load it. A term kept once per side is stored
// Black first, White second; only White's half is editable, and
// InitializeEvaluation derives Black's half from it.
#pragma once

#include <array>
#include <cstdint>

#include "common.h"

// ---- The parameter table ---------------------------------------------------

// `size` of a descriptor that points at a 64-square table.
inline constexpr int32_t TERM_SQUARE_TABLE = -64;
inline constexpr int EVALUATION_TERMS = 256;
inline constexpr int TERM_LABEL_LENGTH = 32;
// Largest magnitude of one value: below the mate scores, and small enough
// that the evaluation's sums and products of terms stay in 32 bits.
inline constexpr int32_t TERM_VALUE_LIMIT = 32000;

// One slot of the table. `name` is exactly 32 characters, blank-padded (a
// group heading is '-'-padded and has no `value`); an empty slot has a null
// `name`. `size` is 0 for one value, n for n values, -64 for a 64-square
// table in square order (a1 = 0).
struct EvaluationTerm {
  const char* name;
  int32_t size;
  int32_t* value;
};

extern const std::array<EvaluationTerm, EVALUATION_TERMS> evaluation_terms;

// How many values a slot holds (0 for headings and empty slots).
constexpr int TermValueCount(const EvaluationTerm& term) {
  if (term.value == nullptr) return 0;
  if (term.size == 0) return 1;
  return term.size < 0 ? 64 : term.size;
}

// ---- Value storage ---------------------------------------------------------

using SquareTable = std::array<int32_t, 64>;
using RankTable = std::array<int32_t, 8>;
// Per-side tables: [BLACK] derived, [WHITE] edited.
using SideSquareTable = std::array<SquareTable, 2>;
using SideRankTable = std::array<RankTable, 2>;

// Raw piece values.
extern int32_t pawn_value, knight_value, bishop_value, rook_value, queen_value;
extern int32_t bad_trade;
extern int32_t wtm_bonus;

// Pawns.
extern int32_t center_pawn_blocked;  // listed and saved, read by no term
extern int32_t pawn_duo;
extern std::array<int32_t, 9> pawn_weak;
extern std::array<int32_t, 5> pawn_islands;
extern int32_t pawn_can_promote;
extern std::array<int32_t, 8> won_kp_ending;
extern int32_t split_passed_pawn;
extern int32_t outside_passed_pawn;
extern SideSquareTable pawn_pst;
extern SideRankTable connected_passed_pawn;  // by absolute rank of the pawn
extern int32_t hidden_passed_pawn;
extern SideRankTable passed_pawn_value;
extern SideRankTable blockading_passed_pawn;
extern std::array<int32_t, 9> doubled_pawn;
extern SideRankTable supported_passed_pawn;

// Knights.
extern std::array<int32_t, 8> knight_king_tropism;  // by king distance
extern SquareTable knight_pst;         // one table for both sides
extern SideSquareTable knight_outpost;

// Bishops.
extern int32_t bishop_over_knight_endgame;
extern int32_t bishop_trapped;
extern std::array<int32_t, 8> bishop_king_tropism;
extern std::array<int32_t, 4> bishop_mobility_weight;

// Rooks.
extern int32_t rook_on_7th;
extern int32_t rook_connected_7th;
extern int32_t rook_trapped;
extern int32_t rook_behind_passed_pawn;
extern int32_t rook_half_open_file;
// [number of open files 0..8][file of the rook]
extern std::array<std::array<int32_t, 8>, 9> rook_open_file;
extern int32_t rook_reaches_open_file;
extern std::array<int32_t, 8> rook_king_tropism;
extern std::array<int32_t, 4> rook_mobility_weight;

// Queens.
extern int32_t queen_rook_on_7th;
extern int32_t queen_offside;
extern std::array<int32_t, 8> queen_king_tropism;
extern SquareTable queen_pst;  // one table for both sides

// Kings.
extern int32_t king_king_tropism;
extern int32_t trojan_threat;
extern SideSquareTable king_pst_normal;
extern SideSquareTable king_pst_kside;
extern SideSquareTable king_pst_qside;
extern std::array<int32_t, 8> king_safe_open_file;       // by file
extern std::array<int32_t, 8> king_safe_half_open_file;  // by file
extern std::array<int32_t, 16> king_safety_pawn_shield;
extern std::array<int32_t, 16> king_safety_tropism;

// Development.
extern int32_t development_thematic;
extern int32_t development_blocked_center_pawn;
extern int32_t development_losing_castle;
extern int32_t development_not_castled;

// ---- Derived tables --------------------------------------------------------

// [shield danger 0..15][tropism 0..15], built from the two king-safety
// vectors.
extern std::array<std::array<int32_t, 16>, 16> king_safety_table;

// Rebuilds Black's halves of the per-side tables from White's, then the
// king-safety table. Search threads may be reading while it runs: every
// entry is written once, as one whole word.
void InitializeEvaluation();
void InitializeKingSafety();
