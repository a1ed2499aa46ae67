// King safety, the endgame king and the trapped rook.
#include <algorithm>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"

namespace {

// Shield danger of a file whose own pawn has left the 2nd rank.
constexpr int SHIELD_PAWN_ON_3RD = 1;
constexpr int SHIELD_PAWN_BEYOND_3RD = 2;
// Enemy pawns at the king's door.
constexpr int PAWNS_AT_KING = 3;
// Shield danger never counts for less than this while the king may still
// castle either way.
constexpr int SHIELD_WITH_CASTLING = 3;
constexpr int MAX_SHIELD = 15;
constexpr int MAX_TROPISM = 15;
// Weight of each point of shield danger on top of the table.
constexpr int SHIELD_WEIGHT_QUEEN = 6;
constexpr int SHIELD_WEIGHT = 5;
constexpr int NO_LOOSE_PAWN = 7;

}  // namespace

int EvaluateKingsFile(SearchTree* tree, int file, int side) {
  const Position& p = tree->position;
  const Bitboard own = p.bitboards[side][PAWN];
  const Bitboard theirs = p.bitboards[1 - side][PAWN];
  int danger = 0;
  for (int f = std::max(file - 1, 0); f <= std::min(file + 1, 7); f++) {
    Bitboard own_f = own & file_bitboard[f], theirs_f = theirs & file_bitboard[f];
    if (!own_f && !theirs_f) {
      danger += king_safe_open_file[f];
      continue;
    }
    if (theirs_f) {
      // The enemy pawn nearest to the side's home rank.
      int s = side == WHITE ? LSB(theirs_f) : MSB(theirs_f);
      danger += pawn_storm_value[side][Rank(s)];
    } else {
      danger += king_safe_half_open_file[f] / 2;
    }
    if (!own_f)
      danger += king_safe_half_open_file[f];
    else if (own_f & rank_bitboard[relative_rank[side][1]])
      ;
    else if (own_f & rank_bitboard[relative_rank[side][2]])
      danger += SHIELD_PAWN_ON_3RD;
    else
      danger += SHIELD_PAWN_BEYOND_3RD;
  }
  return danger;
}

int EvaluateKings(SearchTree* tree, int ply, int side) {
  const Position& p = tree->position;
  const PawnHashEntry& e = tree->pawn_score;
  const int enemy = 1 - side;
  const int king = KingSquare(p, side);
  const Bitboard all_pawns = p.bitboards[WHITE][PAWN] | p.bitboards[BLACK][PAWN];
  const Bitboard enemy_pawns = p.bitboards[enemy][PAWN];
  int score = 0;

  if (tree->endgame && all_pawns) {
    // Endgame king: toward the wing where the pawns are.
    if (!(all_pawns & kingside_files))
      score = king_pst_qside[side][king];
    else if (!(all_pawns & queenside_files))
      score = king_pst_kside[side][king];
    else
      score = king_pst_normal[side][king];
  } else {
    // A rook shut in by its own uncastled king.
    if (Rank(king) == relative_rank[side][0]) {
      const Bitboard rooks = p.bitboards[side][ROOK];
      int f = File(king);
      if (f <= 2 && (rooks & trapped_rook_queenside[side][f])) score = -rook_trapped;
      if (f >= 5 && (rooks & trapped_rook_kingside[side][7 - f])) score = -rook_trapped;
    }

    if (tree->dangerous[enemy]) {
      if (shared->trojan_check && side == shared->root_wtm && File(king) >= 4 &&
          !(all_pawns & file_bitboard[7]) && p.bitboards[enemy][ROOK] &&
          p.bitboards[enemy][QUEEN])
        score -= trojan_threat;

      // Shield danger where the king stands, or where it may still castle.
      int s;
      const int castle = tree->status[ply].castle[side];
      if (castle > 0) {
        if (castle == 1)
          s = std::min(e.shield_g[side], e.shield_e[side]);
        else if (castle == 2)
          s = std::min(e.shield_b[side], e.shield_e[side]);
        else
          s = std::min({e.shield_g[side], e.shield_e[side], e.shield_b[side]});
        s = std::max(s, SHIELD_WITH_CASTLING);
      } else {
        int f = File(king);
        s = f <= 2 ? e.shield_b[side] : f == 3 ? e.shield_d[side]
                                       : f == 4 ? e.shield_e[side]
                                                : e.shield_g[side];
      }

      int t = tree->tropism[enemy];
      if ((king_home_ranks[side] & square_mask[king]) &&
          (enemy_pawns & (king_attacks[king] | king_attacks[king + pawn_direction[side]])))
        t += PAWNS_AT_KING;
      t = std::clamp(t, 0, MAX_TROPISM);
      tree->tropism[enemy] = t;
      s = std::min(s, MAX_SHIELD);
      score -= king_safety_table[s][t] +
               s * (p.bitboards[enemy][QUEEN] ? SHIELD_WEIGHT_QUEEN : SHIELD_WEIGHT);
    }
    if (!tree->endgame) return score;
  }

  // Pure pawn ending on one wing: the king goes for the loose enemy pawns.
  if (PieceUnits(p, WHITE) == 0 && PieceUnits(p, BLACK) == 0 &&
      !((all_pawns & queenside_files) && (all_pawns & kingside_files))) {
    Bitboard guarded = 0;
    for (Bitboard b = enemy_pawns; b; b &= b - 1) guarded |= pawn_attacks[enemy][LSB(b)];
    int d = NO_LOOSE_PAWN;
    for (Bitboard b = enemy_pawns & ~guarded; b; b &= b - 1)
      d = std::min(d, Distance(king, LSB(b)));
    if (!(e.passed_flags & (enemy == WHITE ? 1 : 2))) score += won_kp_ending[d];
  }
  return score;
}
