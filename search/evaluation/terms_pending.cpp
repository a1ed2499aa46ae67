// Placeholders for the evaluation terms until they are written: each
// contributes nothing, so the score is material and the side to move.
#include "search/evaluation/evaluation.h"

#include <array>

// pawns.cpp, pieces.cpp and races.cpp define functions with these same signatures, so a program
// can link only one definition of each.
int EvaluatePawns(SearchTree*, int) { return 0; }
int EvaluatePassedPawns(SearchTree*, int) { return 0; }
int EvaluatePassedPawnRaces(SearchTree*, int) { return 0; }
int EvaluateDevelopment(SearchTree*, int, int) { return 0; }
int EvaluateAll(SearchTree*, int) { return 0; }
int EvaluateKnights(SearchTree*, int) { return 0; }
int EvaluateBishops(SearchTree*, int) { return 0; }
int EvaluateRooks(SearchTree*, int) { return 0; }
int EvaluateQueens(SearchTree*, int) { return 0; }
int EvaluateKings(SearchTree*, int, int) { return 0; }
int EvaluateMobility(SearchTree*, int) { return 0; }
int EvaluateWinningChances(SearchTree*, int) { return 1; }
// Hands the score back, since returning 0 would throw away the material already in it.
int EvaluateDraws(SearchTree*, int, int, int score) { return score; }
int EvaluateMate(SearchTree*, int) { return 0; }

// Zero until something fills it, and a zero entry makes PawnHashBuild set no outside bit.
int8_t outside_files_far[256][256];
int8_t outside_files_near[256][256];

namespace {
constexpr auto BuildPassedPawnMask() {
  std::array<std::array<Bitboard, 64>, 2> mask{};
  for (int sq = 0; sq < 64; sq++)
    for (int s = 0; s < 64; s++) {
      int df = File(s) - File(sq);
      if (df < -1 || df > 1) continue;
      // Squares on the pawn's own rank belong to neither mask. From e4, White gets 12 squares on
      // d5 to f8 and Black 9 on d3 to f1.
      if (Rank(s) > Rank(sq)) mask[WHITE][sq] |= Bitboard{1} << s;
      if (Rank(s) < Rank(sq)) mask[BLACK][sq] |= Bitboard{1} << s;
    }
  return mask;
}
constexpr auto passed_pawn_mask_data = BuildPassedPawnMask();
}  // namespace

Bitboard passed_pawn_mask[2][64] = {};
// The copy runs during static initialisation, so initialisers in other source files must not rely
// on the mask being filled.
[[maybe_unused]] static const bool passed_pawn_mask_ready = [] {
  for (int side = 0; side < 2; side++)
    for (int sq = 0; sq < 64; sq++)
      passed_pawn_mask[side][sq] = passed_pawn_mask_data[side][sq];
  return true;
}();
