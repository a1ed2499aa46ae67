// Knights, bishops, rooks, queens, mobility, combined patterns, development.
#include <algorithm>
#include <array>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"

namespace {

// A knight this low in its table stands on the rim.
constexpr int KNIGHT_ON_RIM = -30;
// A knight and rook still at home on the same wing.
constexpr int UNDEVELOPED_KNIGHT_AND_ROOK = 12;

// Named from White's side (a1 = 0).
constexpr int A1 = 0, B1 = 1, G1 = 6, H1 = 7, C2 = 10, D2 = 11, E2 = 12;
constexpr int C3 = 18, D3 = 19, E3 = 20, D4 = 27, E4 = 28;
constexpr int B6 = 41, G6 = 46, A7 = 48, C7 = 50, F7 = 53, H7 = 55, B8 = 57,
              G8 = 62;

// Patterns are written once with White's squares and mapped to the side, so Mask(BLACK, D2) is d7.
inline Bitboard Mask(int side, int white_square) {
  return square_mask[relative_square[side][white_square]];
}

// A piece of an attacking side near the enemy king: a small bonus here, and
// its weight added to the side's tropism sum, which the enemy's king-safety
// term reads.
inline int Tropism(SearchTree* tree, int side, int distance,
                   const std::array<int32_t, 8>& weights) {
  // weights has eight entries, so distance must stay within 0 to 7. The piece functions only add
  // to or subtract from these sums, which must therefore hold their starting values before the
  // first piece is evaluated.
  tree->tropism[side] += weights[distance];
  // Turns negative from four squares on: distance 1 gives 5, 3 gives 1, 4 gives -1.
  return 7 - 2 * distance;
}

}  // namespace

int EvaluateKnights(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const int enemy = 1 - side;
  const Bitboard own_pawns = p.bitboards[side][PAWN];
  const Bitboard enemy_pawns = p.bitboards[enemy][PAWN];
  const int enemy_king = KingSquare(p, enemy);
  int score = 0;
  for (Bitboard b = p.bitboards[side][KNIGHT]; b; b &= b - 1) {
    int sq = LSB(b);
    int v = knight_pst[sq];
    score += v;
    // The rim is recognised by table value, not by file or rank, so editing knight_pst also
    // changes which knights take this branch and skip the outpost test.
    if (v <= KNIGHT_ON_RIM) {
      // The fewer squares it has, the more the enemy pawns on its wing
      // keep it there; more so when the enemy king is on the other wing.
      int m = PopCnt(knight_attacks[sq] & ~p.bitboards[side][OCCUPIED]);
      Bitboard wing = File(sq) == 0 ? queenside_files : kingside_files;
      Bitboard other = File(sq) == 0 ? kingside_files : queenside_files;
      int e = PopCnt(enemy_pawns & wing);
      int f = (other & square_mask[enemy_king]) ? 3 : 2;
      // With m = 2, e = 3 and f = 2, the product is 3 * 4 * 2 = 24, and 24 / 5 truncates to 4,
      // giving -2. With f = 3 it is 36 / 5 = 7, giving -5.
      score += 2 - ((5 - m) * (e + 1) * f) / 5;
    } else if (knight_outpost[side][sq] && !(enemy_pawns & pawn_attack_span[enemy][sq]) &&
               (pawn_attacks[enemy][sq] & own_pawns)) {
      // The enemy's pawn attacks looked up from sq are the squares from which an own pawn defends
      // it, so the outpost counts only with pawn support.
      score += knight_outpost[side][sq];
    }
    if (tree->dangerous[side])
      score += Tropism(tree, side, Distance(sq, enemy_king), knight_king_tropism);
  }
  return score;
}

int EvaluateBishops(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const int enemy = 1 - side;
  const Bitboard enemy_pawns = p.bitboards[enemy][PAWN];
  const int enemy_king = KingSquare(p, enemy);
  // Own bishops and queens are taken off the board so that a bishop lined up behind one of them
  // still bears on the king.
  const Bitboard xray_occupied =
      Occupied(p) & ~(p.bitboards[side][BISHOP] | p.bitboards[side][QUEEN]);
  static constexpr int trapped[4][2] = {{A7, B6}, {B8, C7}, {H7, G6}, {G8, F7}};
  int score = 0;
  for (Bitboard b = p.bitboards[side][BISHOP]; b; b &= b - 1) {
    int sq = LSB(b);
    for (const auto& t : trapped)
      if (sq == relative_square[side][t[0]] && (enemy_pawns & Mask(side, t[1])))
        score -= bishop_trapped;
    if (tree->dangerous[side]) {
      // A line to a square beside the king counts as distance 1: a bishop on b2 that reaches g7
      // against a king on g8 gets 5, where its real distance of 6 would give -5.
      int d = (BishopAttacks(sq, xray_occupied) & king_attacks[enemy_king])
                  ? 1
                  : Distance(sq, enemy_king);
      score += Tropism(tree, side, d, bishop_king_tropism);
    }
  }
  return score;
}

// Reads open_files and passed from tree->pawn_score, so the pawn entry of this very position must
// be in place before the call.
int EvaluateRooks(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const PawnHashEntry& e = tree->pawn_score;
  const int enemy = 1 - side;
  const Bitboard occupied = Occupied(p);
  const Bitboard own_rooks = p.bitboards[side][ROOK];
  const Bitboard own_pawns = p.bitboards[side][PAWN];
  const Bitboard white_pawns = p.bitboards[WHITE][PAWN];
  const Bitboard black_pawns = p.bitboards[BLACK][PAWN];
  const int enemy_king = KingSquare(p, enemy);
  const Bitboard xray_occupied = occupied & ~(own_rooks | p.bitboards[side][QUEEN]);
  const int open = e.open_files;
  const int n = bits_in_byte[open];
  int score = 0;
  for (Bitboard b = own_rooks; b; b &= b - 1) {
    int sq = LSB(b);
    int f = File(sq), r = Rank(sq);
    Bitboard along_rank = RookAttacks(sq, occupied) & rank_bitboard[r];
    if (open & (1 << f)) {
      score += rook_open_file[n][f];
    } else {
      // Shifting the rook's rank down to the low byte makes bit numbers equal file numbers,
      // comparable with open. A rook on d2 between pieces on b2 and f2 gives bits 1, 2, 4 and 5;
      // the blockers' own squares count as reached.
      int reached = static_cast<int>((along_rank >> (8 * r)) & 0xFF);
      if (n > 0 && !(reached & open)) score -= rook_reaches_open_file;
      // The file is not open, so without an own pawn it must hold an enemy one.
      if (!(own_pawns & file_bitboard[f])) score += rook_half_open_file;
    }
    // Behind a passed pawn of either colour.
    Bitboard wp = white_pawns & file_bitboard[f], bp = black_pawns & file_bitboard[f];
    // On one file a higher square number means a higher rank, so White's pawn has the rook behind
    // it when its square is greater, and Black's when it is smaller. Testing wp and bp first keeps
    // MSB and LSB off an empty set.
    if ((e.passed[WHITE] & (1 << f)) && wp && MSB(wp) > sq) score += rook_behind_passed_pawn;
    if ((e.passed[BLACK] & (1 << f)) && bp && LSB(bp) < sq) score += rook_behind_passed_pawn;
    if (r == relative_rank[side][6] &&
        (Rank(enemy_king) == relative_rank[side][7] ||
         (p.bitboards[enemy][PAWN] & rank_bitboard[r]))) {
      score += rook_on_7th;
      // Each of two rooks that see each other here passes this test, so the pair earns the bonus
      // twice.
      if (along_rank & own_rooks) score += rook_connected_7th;
    }
    if (tree->dangerous[side]) {
      int d = (RookAttacks(sq, xray_occupied) & king_attacks[enemy_king])
                  ? 1
                  : Distance(sq, enemy_king);
      score += Tropism(tree, side, d, rook_king_tropism);
    }
  }
  return score;
}

// Changes both tropism sums: its own only when dangerous[side] is set, the enemy's for each queen
// regardless. Both sides' queens must be done before either sum is read.
int EvaluateQueens(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const int enemy = 1 - side;
  const int enemy_king = KingSquare(p, enemy);
  const int own_king = KingSquare(p, side);
  int score = 0;
  for (Bitboard b = p.bitboards[side][QUEEN]; b; b &= b - 1) {
    int sq = LSB(b);
    int f = File(sq), r = Rank(sq);
    score += queen_pst[sq];
    if (r == relative_rank[side][6] &&
        ((p.bitboards[enemy][PAWN] & rank_bitboard[r]) ||
         Rank(enemy_king) == relative_rank[side][7]) &&
        (RookAttacks(sq, Occupied(p)) & rank_bitboard[r] & p.bitboards[side][ROOK]))
      score += queen_rook_on_7th;
    if (PawnCount(p, side) > 4 &&
        ((f <= 1 && (files_f_to_h & square_mask[enemy_king])) ||
         (f >= 6 && (files_a_to_c & square_mask[enemy_king]))))
      score -= queen_offside;
    if (tree->dangerous[side])
      score += Tropism(tree, side, Distance(sq, enemy_king), queen_king_tropism);
    // A queen near its own king makes the enemy's attack count for less.
    tree->tropism[enemy] -= queen_defence_tropism[Distance(sq, own_king)];
  }
  return score;
}

int EvaluateMobility(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const int enemy = 1 - side;
  const Bitboard occupied = Occupied(p);
  const Bitboard own = p.bitboards[side][OCCUPIED];
  const Bitboard own_queens = p.bitboards[side][QUEEN];
  const Bitboard own_rooks = p.bitboards[side][ROOK];
  const Bitboard enemy_king = square_mask[KingSquare(p, enemy)];
  const Bitboard enemy_queens = p.bitboards[enemy][QUEEN];

  int bishops = 0, b1 = 0, b2 = 0, extra = 0;
  const Bitboard bishop_targets = p.bitboards[enemy][ROOK] | enemy_queens | enemy_king;
  for (Bitboard b = p.bitboards[side][BISHOP]; b; b &= b - 1) {
    int sq = LSB(b);
    Bitboard a = BishopAttacks(sq, occupied & ~own_queens);
    int v = 4 * PopCnt(a & bishop_targets) + 3 * PopCnt(a & own_queens);
    // Own queens stay in the count because the bishop looks through them; other own pieces are
    // removed. Adding the bishop's own square gives even a fully blocked one its ring's weight.
    Bitboard m = (a & ~(own & ~own_queens)) | square_mask[sq];
    for (int i = 0; i < 4; i++)
      v += PopCnt(m & bishop_mobility_ring[i]) * bishop_mobility_weight[i];
    // The pair term takes the two best bishops, whatever squares they stand
    // on, so that a promoted third bishop reads the same from either side.
    if (bishops == 0) {
      b1 = v;
    } else if (bishops == 1) {
      b2 = v;
    } else {
      // The weakest of the three leaves the pair and counts singly. With b1 = 20, b2 = 30 and v =
      // 25, extra gains 4 and b1 becomes 25.
      const int least = std::min({b1, b2, v});
      extra += least - 16;
      if (least == b1) b1 = v;
      else if (least == b2) b2 = v;
    }
    bishops++;
  }
  // Each bishop is measured against 16, and a pair adds a product term capped at 70. Values 25 and
  // 30 give 55 - 32 = 23, plus 750 / 16 + 8 = 54, so 77 before extra.
  int bishop_total = 0;
  if (bishops >= 2)
    // In 64 bits: large mobility weights must not overflow the product.
    bishop_total =
        b1 + b2 - 32 + static_cast<int>(std::min<int64_t>(int64_t{b1} * b2 / 16 + 8, 70)) + extra;
  else if (bishops == 1)
    bishop_total = b1 - 16;

  int rook_total = 0;
  const Bitboard heavy = own_queens | own_rooks;
  const Bitboard rook_targets = enemy_queens | enemy_king;
  for (Bitboard b = own_rooks; b; b &= b - 1) {
    int sq = LSB(b);
    Bitboard a = RookAttacks(sq, occupied & ~heavy);
    int v = 4 * PopCnt(a & rook_targets) + 3 * PopCnt(a & heavy);
    Bitboard m = (a & ~(own & ~heavy)) | square_mask[sq];
    for (int i = 0; i < 4; i++)
      v += PopCnt(m & rook_mobility_files[i]) * rook_mobility_weight[i];
    rook_total += v - 16;
  }
  // Scaled once after summing, so truncation towards zero happens once: rooks worth 1 and 1 give
  // 12 / 10 = 1, where scaling each would give 0.
  return bishop_total + (rook_total * 6) / 10;
}

int EvaluateAll(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const Bitboard all_pawns = p.bitboards[WHITE][PAWN] | p.bitboards[BLACK][PAWN];
  const Bitboard own_pawns = p.bitboards[side][PAWN];
  int score = 0;
  if (!tree->endgame) {
    if (all_pawns & center_pawn_squares) {
      const Bitboard occupied = Occupied(p);
      if ((own_pawns & Mask(side, D2)) && (occupied & Mask(side, D3)))
        score -= development_blocked_center_pawn;
      if ((own_pawns & Mask(side, E2)) && (occupied & Mask(side, E3)))
        score -= development_blocked_center_pawn;
    }
    const Bitboard knights = p.bitboards[side][KNIGHT], rooks = p.bitboards[side][ROOK];
    if ((knights & Mask(side, B1)) && (rooks & Mask(side, A1)))
      score -= UNDEVELOPED_KNIGHT_AND_ROOK;
    if ((knights & Mask(side, G1)) && (rooks & Mask(side, H1)))
      score -= UNDEVELOPED_KNIGHT_AND_ROOK;
  }
  // Given once however many rooks and bishops the side has, and not limited to endings, since
  // tree->endgame is not tested here.
  if ((all_pawns & files_f_to_h) && (all_pawns & files_a_to_c) &&
      (p.bitboards[side][ROOK] | p.bitboards[side][BISHOP]))
    score += bishop_over_knight_endgame;
  return score;
}

int EvaluateDevelopment(SearchTree* tree, int ply, int side) {
  const Position& p = tree->position;
  const Bitboard own_pawns = p.bitboards[side][PAWN];
  int score = 0;
  if (!(own_pawns & Mask(side, E4)) && (own_pawns & Mask(side, D4)) &&
      (own_pawns & Mask(side, C2)) &&
      ((p.bitboards[side][KNIGHT] | p.bitboards[side][BISHOP]) & Mask(side, C3)))
    score = -development_thematic;

  const int c0 = tree->status[1].castle[side];
  const int c = tree->status[ply].castle[side];
  // Without castling rights at ply 1 there is nothing to lose in the search, so only the pattern
  // above counts.
  if (c0 <= 0) return score;
  if (c == c0) {
    score -= development_not_castled;
  } else {
    // With the enemy queen on the board, losing all rights costs three times the penalty and
    // losing some of them one and a half times; a negative c costs nothing.
    int k = p.bitboards[1 - side][QUEEN] ? 3 : 1;
    if (c == 0)
      score -= development_losing_castle * k;
    else if (c > 0)
      score -= (development_losing_castle * k) / 2;
  }
  return score;
}
