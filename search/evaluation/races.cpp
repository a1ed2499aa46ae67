// Pawn races in endings without pieces: escorted pawns and runners.
#include <cstdlib>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"

Bitboard pawn_square_mask[2][2][64];

namespace {
constexpr int NO_RUNNER = 8;
// A runner on a rook file whose own king stands in front of it never
// promotes in time.
constexpr int BLOCKED_BY_OWN_KING = 100;
// Value of a runner: a piece, less a little per move it still needs.
constexpr int RUNNER_BASE = 50;
constexpr int RUNNER_PER_MOVE = 10;
}  // namespace

int EvaluateHasOpposition(int on_move, int king, int enemy_king) {
  int df = FileDistance(king, enemy_king), dr = RankDistance(king, enemy_king);
  if (dr < 2) return 1;
  if (on_move) return 1;
  return (df % 2 == 0 && dr % 2 == 0) ? 1 : 0;
}

int KingPawnSquare(int pawn, int king, int queen_square, int ptm) {
  return std::abs(Rank(pawn) - Rank(queen_square)) + (ptm == 0 ? 1 : 0) >=
                 Distance(king, queen_square)
             ? 1
             : 0;
}

void InitializePieceMasks() {
  for (int colour = BLACK; colour <= WHITE; colour++)
    for (int stm = BLACK; stm <= WHITE; stm++)
      for (int sq = 0; sq < 64; sq++) pawn_square_mask[colour][stm][sq] = 0;
  for (int sq = 8; sq < 56; sq++) {
    for (int colour = BLACK; colour <= WHITE; colour++) {
      int counted = sq;
      if (colour == WHITE && Rank(sq) == 1) counted = sq + 8;
      if (colour == BLACK && Rank(sq) == 6) counted = sq - 8;
      int queen_square = colour == WHITE ? Square(7, File(sq)) : Square(0, File(sq));
      for (int stm = BLACK; stm <= WHITE; stm++)
        for (int k = 0; k < 64; k++)
          if (KingPawnSquare(counted, k, queen_square, stm == colour ? 1 : 0))
            pawn_square_mask[colour][stm][sq] |= square_mask[k];
    }
  }
}

int EvaluatePassedPawnRaces(SearchTree* tree, int wtm) {
  const Position& p = tree->position;
  int best[2] = {NO_RUNNER, NO_RUNNER};
  int flag[2] = {0, 0};
  const bool no_pieces = PieceUnits(p, WHITE) == 0 && PieceUnits(p, BLACK) == 0;

  for (int side = BLACK; side <= WHITE; side++) {
    const int enemy = 1 - side;
    const int dir = side == WHITE ? 1 : -1;
    const Bitboard own = p.bitboards[side][PAWN];
    const int own_king = KingSquare(p, side);
    const int enemy_king = KingSquare(p, enemy);
    const int win = dir * pawn_can_promote;

    // King escort.
    if (own && !p.bitboards[enemy][PAWN] && no_pieces) {
      for (Bitboard b = own; b; b &= b - 1) {
        int sq = LSB(b);
        if (dir * Rank(own_king) <= dir * Rank(sq)) continue;
        int f = File(sq);
        if (f >= 1 && f <= 6) {
          const int ahead = dir * (Rank(own_king) - Rank(sq));
          if (Distance(own_king, sq) < Distance(enemy_king, sq) &&
              (ahead >= 2 || Rank(own_king) == relative_rank[side][5]))
            return win;
          // One rank ahead with the opposition wins even when the enemy
          // king stands as near to the pawn.
          if (ahead == 1 && EvaluateHasOpposition(wtm == side ? 1 : 0, own_king, enemy_king))
            return win;
        } else if ((f == 0 && File(own_king) == 1) || (f == 7 && File(own_king) == 6)) {
          int q = relative_square[side][56 + f];
          if (Distance(own_king, q) < Distance(enemy_king, q)) return win;
        }
      }
    }

    // Runners the enemy king cannot catch.
    if (PieceUnits(p, enemy) != 0) continue;
    const Bitboard enemy_king_mask = square_mask[enemy_king];
    // Whether the enemy king's catch hangs on the move is told by the
    // side's fastest runner, or by any passer when none runs; never by the
    // order of the files, so that a mirrored board gives the same answer.
    int tempo_any = 0, tempo_best = 0;
    // Only files that really hold a pawn of the side.
    for (int files = tree->pawn_score.passed[side] & FileSet(own); files; files &= files - 1) {
      int f = lowest_bit_of_byte[files];
      Bitboard on_file = own & file_bitboard[f];
      int sq = side == WHITE ? MSB(on_file) : LSB(on_file);
      bool caught = pawn_square_mask[side][wtm][sq] & enemy_king_mask;
      bool tempo = caught != static_cast<bool>(pawn_square_mask[side][1 - wtm][sq] & enemy_king_mask);
      tempo_any |= tempo;
      if (caught) continue;
      int m = std::abs(relative_rank[side][7] - Rank(sq));
      Bitboard in_front = (side == WHITE ? ray_plus8[sq] : ray_minus8[sq]);
      if (in_front & square_mask[own_king]) m = (f == 0 || f == 7) ? BLOCKED_BY_OWN_KING : m + 1;
      if (Rank(sq) == relative_rank[side][1]) m--;
      if (m < best[side]) {
        best[side] = m;
        tempo_best = tempo;
      } else if (m == best[side]) {
        tempo_best |= tempo;
      }
    }
    flag[enemy] = best[side] < NO_RUNNER ? tempo_best : tempo_any;
  }

  const int a = best[WHITE], b = best[BLACK];
  auto value = [](int moves) { return pawn_can_promote - RUNNER_PER_MOVE * moves + RUNNER_BASE; };
  if (a == NO_RUNNER && b == NO_RUNNER) return 0;
  if (flag[WHITE] && flag[BLACK]) return 0;
  if (a < NO_RUNNER && b == NO_RUNNER) return value(a);
  if (b < NO_RUNNER && a == NO_RUNNER) return -value(b);
  if (a < b && flag[WHITE] && !flag[BLACK]) return value(a);
  if (b < a && flag[BLACK] && !flag[WHITE]) return -value(b);
  return 0;
}
