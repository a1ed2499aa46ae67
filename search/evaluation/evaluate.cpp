// The evaluation driver: material, the order of the terms, the lazy exits.
#include <algorithm>
#include <cstring>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"
#include "search/search.h"

// Scores a position as a sum of terms in White's view, turned to the side to move only on return.
// Evaluate starts from material, works out which sides can still win, then adds pawn, development,
// piece and mobility terms, leaving out the last two groups when the running score is far outside
// the window. The terms share the SearchTree, where flags, pawn data and tropism sums must be
// written before they are read. PreEvaluate works on the root position instead: it sets
// shared->trojan_check and clears stored scores, with last_trojan_check carrying the flag from
// call to call.
int last_trojan_check;

namespace {

constexpr Bitboard kFilesBToG = 0x7E7E7E7E7E7E7E7Eull;
constexpr int kWhiteCanWin = 1;
constexpr int kBlackCanWin = 2;

// The clamp in Bounded keeps scores out of the mate range only while this holds.
static_assert(EVALUATION_BOUND < MATE_BOUND);

// The score in the side to move's view, never to be taken for a mate.
int Bounded(int score, int wtm) {
  score = std::clamp(score, -EVALUATION_BOUND, EVALUATION_BOUND);
  return wtm ? score : -score;
}

int Majors(const Position& p, int side) {
  return p.TotalRooks[side] + 2 * p.TotalQueens[side];
}
int Minors(const Position& p, int side) {
  return p.TotalKnights[side] + p.TotalBishops[side];
}

}  // namespace

int EvaluateMaterialDynamic(SearchTree* tree, int side) {
  const Position& p = tree->position;
  const int pawns = p.white_pawns + p.black_pawns;
  int score = 0;
  // Knights gain from pawns of either colour: a single knight adds 16 with 16 pawns on the board
  // and costs 8 with 4.
  if (p.TotalKnights[side] == 1) score += 2 * pawns - 16;
  else if (p.TotalKnights[side] > 1) score += 2 * pawns - 27;
  if (p.TotalBishops[side] > 1) score += 13;
  if (p.TotalQueens[side])
    score += Minors(p, WHITE) + Minors(p, BLACK) + pawns;
  // Rooks gain as pawns disappear: nothing with 16 pawns, 12 for each rook with 10.
  score += (32 - 2 * pawns) * p.TotalRooks[side];
  return score;
}

int EvaluateMaterial(SearchTree* tree) {
  const Position& p = tree->position;
  int score = p.material_evaluation + EvaluateMaterialDynamic(tree, WHITE) -
              EvaluateMaterialDynamic(tree, BLACK);
  if (Majors(p, WHITE) == Majors(p, BLACK) && Minors(p, WHITE) == Minors(p, BLACK))
    return score;
  const int units = p.white_pieces - p.black_pieces;
  // Rook against minor piece, 5 - 3 = 2 units, gets no bad_trade. Two minors against a rook, 6 - 5
  // = 1, do, for the side with more units.
  if (units == 2 || units == -2) return score;
  if (units > 0) score += bad_trade;
  else if (units < 0) score -= bad_trade;
  return score;
}

int Evaluate(SearchTree* tree, int ply, int wtm, int alpha, int beta) {
  const Position& p = tree->position;
  const int draw = shared->draw_score[WHITE];

  // Flags that the piece and king terms read.
  tree->endgame = p.white_pieces < 15 || p.black_pieces < 15;
  // Two rooks without a queen need two minor pieces beside them: 10 + 6 = 16 passes, 10 + 3 = 13
  // does not.
  tree->dangerous[WHITE] = (p.TotalQueens[WHITE] && p.white_pieces > 13) ||
                           (p.TotalRooks[WHITE] > 1 && p.white_pieces > 15);
  tree->dangerous[BLACK] = (p.TotalQueens[BLACK] && p.black_pieces > 13) ||
                           (p.TotalRooks[BLACK] > 1 && p.black_pieces > 15);
  tree->evaluations++;

  int score = EvaluateMaterial(tree) + (wtm ? wtm_bonus : -wtm_bonus);

  // Winning chances in reduced material.
  int can_win = kWhiteCanWin | kBlackCanWin;
  if (p.white_pieces < 13 && p.black_pieces < 13) {
    const Bitboard wp = p.bitboards[WHITE][PAWN], bp = p.bitboards[BLACK][PAWN];
    const bool pawn_ending_both_wings =
        !p.white_pieces && !p.black_pieces && (wp & kFilesBToG) && (bp & kFilesBToG);
    if (!pawn_ending_both_wings) {
      const int majors = Majors(p, WHITE) - Majors(p, BLACK);
      const int minors = Minors(p, BLACK) - Minors(p, WHITE);
      // The two differences are taken in opposite directions, so they match when extra majors face
      // as many extra minors. Rook against bishop gives 1 and 1, and a side without pawns then
      // loses its bit.
      if (majors && majors == minors) {
        if (!p.white_pawns) can_win &= ~kWhiteCanWin;
        if (!p.black_pawns) can_win &= ~kBlackCanWin;
      }
      if (can_win) {
        if (!EvaluateWinningChances(tree, WHITE)) can_win &= ~kWhiteCanWin;
        if (!EvaluateWinningChances(tree, BLACK)) can_win &= ~kBlackCanWin;
      }
    }
  }

  tree->all_pawns = p.bitboards[WHITE][PAWN] | p.bitboards[BLACK][PAWN];

  // Pawnless endings with something to mate with: only the mating drive.
  if (!tree->all_pawns && (p.white_pieces > 3 || p.black_pieces > 3)) {
    if (p.material_evaluation > 0) score += EvaluateMate(tree, WHITE);
    else if (p.material_evaluation < 0) score -= EvaluateMate(tree, BLACK);
    // The side ahead cannot win, so its lead is cut, not erased: 400 becomes 100. This path
    // returns without the pawn, piece and draw terms.
    if (score > draw && !(can_win & kWhiteCanWin)) score /= 4;
    if (score < draw && !(can_win & kBlackCanWin)) score /= 4;
    return Bounded(score, wtm);
  }

  PawnHashLookup(tree);
  const PawnHashEntry& pawns = tree->pawn_score;
  score += pawns.score;

  const int units = p.white_pieces + p.black_pieces;
  // The factor on defended - 64 falls from 5 with no pieces to 0 at 62 units. A surplus of 6 is
  // worth 30 at 0 units and 15 at 31.
  score += ((310 - 5 * units) * (pawns.defended - 64)) / 62;

  if (pawns.passed[WHITE] || pawns.passed[BLACK] || pawns.outside) {
    const int white = EvaluatePassedPawns(tree, WHITE);
    const int black = EvaluatePassedPawns(tree, BLACK);
    // Passed pawns weigh more as pieces go: a difference of 86 counts 62 with no pieces and 20
    // from 42 units up.
    score += (white - black) * (62 - std::min(units, 42)) / 86;
    if ((!p.white_pieces && pawns.passed[BLACK]) ||
        (!p.black_pieces && pawns.passed[WHITE]))
      score += EvaluatePassedPawnRaces(tree, wtm);
  }

  const int n = std::min(units, 62);
  // Castling status is read at ply 1, not at the current ply, so castling deeper in the line does
  // not switch the term off.
  if (tree->status[1].castle[WHITE])
    score += EvaluateDevelopment(tree, ply, WHITE) * n / 62;
  if (tree->status[1].castle[BLACK])
    score -= EvaluateDevelopment(tree, ply, BLACK) * n / 62;

  // The piece terms add to these sums, so values left from the previous evaluation would leak into
  // the king terms.
  tree->tropism[WHITE] = tree->tropism[BLACK] = 0;

  // Piece terms, king safety and mobility; skipped when the score is far
  // outside the window and both sides can still win.
  bool pieces = true, mobility = true;
  if (can_win == (kWhiteCanWin | kBlackCanWin)) {
    const int s = wtm ? score : -score;
    const int margin = 4 * (Minors(p, WHITE) + Minors(p, BLACK) +
                            p.TotalRooks[WHITE] + p.TotalRooks[BLACK] +
                            2 * (p.TotalQueens[WHITE] + p.TotalQueens[BLACK])) +
                       300;
    // With 8 minors, 4 rooks and 2 queens the margin is 4 * 16 + 300 = 364, so a score of 500
    // skips the pieces when beta is 100 (136 is not below it). If a side cannot win they are
    // evaluated regardless, as EvaluateDraws may still move the score to the draw score.
    pieces = s - margin < beta && alpha < s + margin;
  }
  if (pieces) {
    // White's term before Black's, in this order: the piece terms add to
    // the tropism sums that the king terms read.
    score += EvaluateAll(tree, WHITE);
    score -= EvaluateAll(tree, BLACK);
    score += EvaluateKnights(tree, WHITE);
    score -= EvaluateKnights(tree, BLACK);
    score += EvaluateBishops(tree, WHITE);
    score -= EvaluateBishops(tree, BLACK);
    score += EvaluateRooks(tree, WHITE);
    score -= EvaluateRooks(tree, BLACK);
    score += EvaluateQueens(tree, WHITE);
    score -= EvaluateQueens(tree, BLACK);
    score += EvaluateKings(tree, ply, WHITE);
    score -= EvaluateKings(tree, ply, BLACK);
    if (can_win == (kWhiteCanWin | kBlackCanWin)) {
      const int bishops = p.TotalBishops[WHITE] + p.TotalBishops[BLACK];
      const int k = bishops + p.TotalRooks[WHITE] + p.TotalRooks[BLACK];
      if (!k) {
        mobility = false;
      } else {
        int margin2 = 16 * k + 12;
        // A bishop pair widens the margin, more so when the bishop counts differ: two each and
        // four rooks give 16 * 8 + 44 = 172, two against one give 16 * 7 + 76 = 188.
        if (p.TotalBishops[WHITE] > 1 || p.TotalBishops[BLACK] > 1)
          margin2 = 16 * k +
                    (p.TotalBishops[WHITE] == p.TotalBishops[BLACK] ? 44 : 76);
        const int s2 = wtm ? score : -score;
        mobility = s2 - margin2 < beta && alpha < s2 + margin2;
      }
    }
  } else {
    mobility = false;
  }
  if (mobility) {
    score += EvaluateMobility(tree, WHITE);
    score -= EvaluateMobility(tree, BLACK);
  }

  // Must come before Bounded, because EvaluateDraws works in White's view.
  score = EvaluateDraws(tree, ply, can_win, score);
  return Bounded(score, wtm);
}

void PreEvaluate(SearchTree* tree) {
  const Position& p = tree->position;
  auto on = [&](int type, int square) { return p.board[square] == type; };
  auto minor_on = [&](int side, int square) {
    const int v = side ? p.board[square] : -p.board[square];
    return v == KNIGHT || v == BISHOP;
  };
  constexpr int a1 = 0, b1 = 1, g1 = 6, h1 = 7, a3 = 16, h3 = 23, b4 = 25,
                g4 = 30, a4 = 24, h4 = 31, a5 = 32, h5 = 39, b5 = 33, g5 = 38,
                a6 = 40, h6 = 47, a8 = 56, b8 = 57, g8 = 62, h8 = 63;
  int flag = 0;
  if (p.TotalQueens[BLACK] && p.TotalRooks[BLACK]) {
    const int k = p.white_king;
    // If the h3 pawn takes on g4 and the h5 pawn retakes, the h-file opens towards the king; hence
    // the demand for an enemy queen and rook. The other three cases mirror this one.
    if ((k == g1 || k == h1) && minor_on(BLACK, g4) && on(PAWN, h3) && on(-PAWN, h5))
      flag = 1;
    if ((k == a1 || k == b1) && minor_on(BLACK, b4) && on(PAWN, a3) && on(-PAWN, a5))
      flag = 1;
  }
  if (p.TotalQueens[WHITE] && p.TotalRooks[WHITE]) {
    const int k = p.black_king;
    if ((k == g8 || k == h8) && minor_on(WHITE, g5) && on(-PAWN, h6) && on(PAWN, h4))
      flag = 1;
    if ((k == a8 || k == b8) && minor_on(WHITE, b5) && on(-PAWN, a6) && on(PAWN, a4))
      flag = 1;
  }
  shared->trojan_check = flag;
  // Scores stored under the other flag value no longer fit, so a change in either direction clears
  // them.
  if (flag != last_trojan_check) {
    if (flag) Print(128, "              trojan check enabled\n");
    Print(128, "              clearing hash tables\n");
    ClearHashTableScores(1);
  }
  // Above 80 EvaluateDraws scales by the counter (at 91 the factor is 10 / 20), so a score stored
  // at one count misleads at another. This repeats on each call while the root counter stays that
  // high.
  if (tree->status[0].rule_50_moves > 80) {
    ClearHashTableScores(0);
    Print(128, "              clearing hash tables (50 moves fix)\n");
  }
  last_trojan_check = shared->trojan_check;
}
