// Endings: whether a side can still win, draw scaling and the mating drive.
#include <algorithm>
#include <cstdlib>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"

namespace {
// Piece units of a minor piece, the most a side can have without mating
// material.
constexpr int MINOR_UNITS = 3;
constexpr int ROOK_UNITS = 5;
constexpr int TWO_MINORS_UNITS = 6;
// Plies of the 50-move counter after which scores drift to the draw score.
constexpr int RULE_50_SCALE_FROM = 80;
}  // namespace

int EvaluateWinningChances(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const int enemy = 1 - side;
  const int own_units = PieceUnits(p, side), enemy_units = PieceUnits(p, enemy);
  const Bitboard own_pawns = p.bitboards[side][PAWN];
  const Bitboard enemy_pawns = p.bitboards[enemy][PAWN];
  const int own_king = KingSquare(p, side), enemy_king = KingSquare(p, enemy);
  const Bitboard own_bishops = p.bitboards[side][BISHOP];

  if (!own_pawns) {
    if (own_units - enemy_units <= MINOR_UNITS) {
      if (not_edge_squares & square_mask[enemy_king]) return 0;
      if (own_units <= MINOR_UNITS) return 0;
    }
    if (own_units == TWO_MINORS_UNITS && enemy_units == MINOR_UNITS) {
      if (p.bitboards[side][KNIGHT]) return 0;
      if (PopCnt(own_bishops) == 2 && p.bitboards[enemy][BISHOP]) return 0;
    }
    if (own_units == TWO_MINORS_UNITS && !own_bishops && !enemy_units && !enemy_pawns)
      return 0;
    return 1;
  }

  if (own_units == 0 && PopCnt(own_pawns) == 1 && enemy_units > 0) return 0;

  const Bitboard a_file = file_bitboard[0], h_file = file_bitboard[7];
  const bool both_rook_files = (own_pawns & a_file) && (own_pawns & h_file);
  bool can_win = (own_pawns & not_rook_files) || own_units > MINOR_UNITS ||
                 (own_units == MINOR_UNITS && p.bitboards[side][KNIGHT]) ||
                 (own_units == 0 && both_rook_files);
  if (!can_win && own_bishops) {
    // Rook pawns with a bishop: the file whose corner the bishop covers,
    // by its own colour whatever the enemy's bishop (a dark pair must read
    // as the mirror of a light pair).
    bool dark = square_color[LSB(own_bishops)];
    int file = dark == (side == WHITE) ? 7 : 0;
    if (own_pawns & file_bitboard[file]) can_win = true;
  }
  if (!can_win && !both_rook_files) {
    // Wrong corner: the defending king gets there first.
    int file = (own_pawns & a_file) ? 0 : 7;
    int q = relative_square[side][56 + file];
    int t = wtm == side ? 1 : 0;
    int d_enemy = Distance(enemy_king, q) - (1 - t);
    if (d_enemy <= 1) return 0;
    int d_own = Distance(own_king, q) - t;
    Bitboard on_file = own_pawns & file_bitboard[file];
    int advanced = side == WHITE ? MSB(on_file) : LSB(on_file);
    int d_pawn = Distance(advanced, q) - t;
    if (d_enemy < d_own && d_enemy < d_pawn) return 0;
  }

  // Rook and pawn against rook.
  if (!enemy_pawns && PopCnt(own_pawns) == 1 && own_units == ROOK_UNITS &&
      enemy_units == ROOK_UNITS) {
    const int pawn = LSB(own_pawns);
    const int dir = side == WHITE ? 1 : -1;
    if (FileDistance(enemy_king, pawn) <= 1 && dir * (Rank(enemy_king) - Rank(pawn)) > 0)
      return 0;
    if (FileDistance(own_king, pawn) > 1 || dir * (Rank(own_king) - Rank(pawn)) < 0)
      return 0;
  }
  return 1;
}

int EvaluateDraws(SearchTree* tree, int ply, int can_win, int score) {
  const Position& p = tree->position;
  const int draw = shared->draw_score[WHITE];
  const Bitboard wb = p.bitboards[WHITE][BISHOP], bb = p.bitboards[BLACK][BISHOP];

  // Opposite-coloured bishops.
  if (p.white_pieces <= 8 && p.black_pieces <= 8 && PopCnt(wb) == 1 && PopCnt(bb) == 1 &&
      square_color[LSB(wb)] != square_color[LSB(bb)]) {
    bool pawns_close = (p.white_pawns < 4 && p.black_pawns < 4) ||
                       std::abs(p.white_pawns - p.black_pawns) < 2;
    if (p.white_pieces == MINOR_UNITS && p.black_pieces == MINOR_UNITS && pawns_close)
      score /= 2;
    else if (p.white_pieces == p.black_pieces)
      score = p.material_evaluation + (score - p.material_evaluation) / 2;
  }

  if (can_win == 1)
    score = std::max(score, draw);
  else if (can_win == 2)
    score = std::min(score, draw);
  else if (can_win == 0)
    score = draw;

  // Near the 50-move limit; never past it, where the factor would turn the
  // score's sign.
  const int r = tree->status[ply].rule_50_moves;
  if (r > RULE_50_SCALE_FROM) score = score * std::max(101 - r, 0) / 20 + draw;
  return score;
}

int EvaluateMate(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const int enemy = 1 - side;
  const int enemy_king = KingSquare(p, enemy);
  const Bitboard bishops = p.bitboards[side][BISHOP];
  if (PieceUnits(p, enemy) == 0 && PieceUnits(p, side) == TWO_MINORS_UNITS &&
      PopCnt(bishops) == 1)
    return square_color[LSB(bishops)] ? bn_mate_dark_score[enemy_king]
                                      : bn_mate_light_score[enemy_king];
  return mate_edge_score[enemy_king] -
         king_king_tropism * (Distance(KingSquare(p, side), enemy_king) - 3);
}
