// The evaluation terms one by one, against scores worked out by hand from
// the default weights. Each case pins something that a mistake made the
// same way for both colours would change, which the symmetry test cannot
// see.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"
#include "tests/unit/evaluation_support.h"
#include "tests/unit/test_support.h"

namespace {

class Terms : public EvaluationFixture {};

// ---- Start-up tables --------------------------------------------------------

TEST(EvaluationTables, ByteTables) {
  EXPECT_EQ(lowest_bit_of_byte[0], 8);
  EXPECT_EQ(highest_bit_of_byte[0], 8);
  EXPECT_EQ(lowest_bit_of_byte[0x90], 4);
  EXPECT_EQ(highest_bit_of_byte[0x90], 7);
  EXPECT_EQ(bits_in_byte[0xFF], 8);
  EXPECT_EQ(first_pair_of_byte[0x05], 0);  // a and c: no neighbours
  EXPECT_EQ(first_pair_of_byte[0x0C], 3);  // c and d: k = 2
  EXPECT_EQ(first_pair_of_byte[0xC1], 7);  // g and h
  EXPECT_EQ(bit_gap_of_byte[0x81], 6);
  EXPECT_EQ(bit_gap_of_byte[0x10], 0);
  EXPECT_EQ(islands_of_byte[0], 0);
  EXPECT_EQ(islands_of_byte[0x55], 4);
  EXPECT_EQ(islands_of_byte[0xE7], 2);
}

TEST(EvaluationTables, OutsideVerdicts) {
  const int a = 1, b = 2, d = 8, e = 16, g = 64, h = 128;
  struct Case {
    int files, enemy, far, near;
  } cases[] = {
      {0, a, 0, 0},              // nothing passed
      {a, 0, 1, 1},              // a lone file is capped at one wing
      {a | h, 0, 2, 2},          // both wings with no enemy pawns
      {a, d | e, 1, 1},          // far away on the queen side
      {a | h, d | e, 2, 2},      // far on both wings
      {b, a | d, 0, 1},          // beside the enemy's outermost pawn
      {e, b | g, 0, 0},          // between the enemy's pawns
      {b | g, a | h, 0, 2},      // next to the enemy's pawns on both wings
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outside_files_far[c.files][c.enemy], c.far) << c.files << " " << c.enemy;
    EXPECT_EQ(outside_files_near[c.files][c.enemy], c.near) << c.files << " " << c.enemy;
  }
}

TEST(EvaluationTables, PawnMasksFaceEachColoursWay) {
  EXPECT_EQ(passed_pawn_mask[WHITE][Sq("e6")], Squares({"d7", "e7", "f7", "d8", "e8", "f8"}));
  EXPECT_EQ(passed_pawn_mask[BLACK][Sq("a3")], Squares({"a2", "b2", "a1", "b1"}));
  // Where enemy pawns stand that can still come to attack the square.
  EXPECT_EQ(pawn_attack_span[BLACK][Sq("e6")], Squares({"d7", "f7", "d8", "f8"}));
  EXPECT_EQ(pawn_attack_span[WHITE][Sq("b3")],
            Squares({"a2", "c2", "a1", "c1"}));
  EXPECT_EQ(pawn_attack_span[WHITE][Sq("b1")], 0u);
  EXPECT_EQ(hidden_right_mask[WHITE][6], Squares({"h6", "h7"}));
  EXPECT_EQ(hidden_left_mask[BLACK][2], Squares({"a3", "b3", "a2", "b2"}));
  EXPECT_EQ(PopCnt(dark_squares), 32);
  EXPECT_TRUE(dark_squares & Squares({"a1", "h8", "b2"}));
  EXPECT_FALSE(dark_squares & Squares({"h1", "a8"}));
  EXPECT_EQ(PopCnt(not_edge_squares), 36);
  EXPECT_EQ(bn_mate_dark_score[Sq("a1")], 99);
  EXPECT_EQ(bn_mate_dark_score[Sq("a8")], 30);
  EXPECT_EQ(bn_mate_light_score[Sq("h1")], 99);
  EXPECT_EQ(bn_mate_light_score[Sq("d4")], 30);
}

TEST(EvaluationTables, KingInTheSquare) {
  // A White pawn on h6: the king on e8 catches it only with Black to move.
  EXPECT_FALSE(pawn_square_mask[WHITE][WHITE][Sq("h6")] & Squares({"e8"}));
  EXPECT_TRUE(pawn_square_mask[WHITE][BLACK][Sq("h6")] & Squares({"e8"}));
  // A pawn on its 2nd rank counts from the square of its double step: from
  // a7, 5 moves, and the king may take the queen on a1.
  EXPECT_TRUE(pawn_square_mask[BLACK][WHITE][Sq("a7")] & Squares({"g5"}));
  EXPECT_FALSE(pawn_square_mask[BLACK][WHITE][Sq("a7")] & Squares({"h5"}));
  EXPECT_TRUE(pawn_square_mask[BLACK][BLACK][Sq("a7")] & Squares({"f5"}));
  EXPECT_FALSE(pawn_square_mask[BLACK][BLACK][Sq("a7")] & Squares({"g5"}));
  EXPECT_EQ(pawn_square_mask[WHITE][WHITE][Sq("c8")], 0u);
  EXPECT_EQ(pawn_square_mask[BLACK][BLACK][Sq("c1")], 0u);
}

// ---- Pawn structure -----------------------------------------------------------

TEST_F(Terms, PositionWithoutPawns) {
  Set("4k3/8/8/8/8/8/8/4K3 w - -");
  const PawnHashEntry& e = tree->pawn_score;
  EXPECT_EQ(e.score, 0);
  EXPECT_EQ(e.open_files, 0xFF);
  EXPECT_EQ(e.defended, 64);
  EXPECT_EQ(e.passed[WHITE] | e.passed[BLACK] | e.outside, 0);
  for (int side = BLACK; side <= WHITE; side++) {
    // Three open files each.
    EXPECT_EQ(e.shield_b[side], 6 + 5 + 4);
    EXPECT_EQ(e.shield_d[side], 4 + 4 + 4);
    EXPECT_EQ(e.shield_e[side], 4 + 4 + 4);
    EXPECT_EQ(e.shield_g[side], 4 + 5 + 6);
  }
}

TEST_F(Terms, PawnStructureScores) {
  struct Case {
    const char* fen;
    int side, score, weak;
  } cases[] = {
      // Duos, all passed, no weakness: 2 + 2.
      {"4k3/6pp/8/8/8/8/PP6/4K3 w - -", WHITE, 4, 0},
      {"4k3/6pp/8/8/8/8/PP6/4K3 w - -", BLACK, 4, 0},
      // Three isolated pawns (doubling is not counted again): 1 - 30.
      {"4k3/8/8/8/8/2P5/P1P5/4K3 w - -", WHITE, -29, 3},
      // b2 c2 c3: duo b2-c2 twice, c2 and c3 doubled, c3 on 1.
      {"4k3/8/8/8/8/2P5/1PP5/4K3 w - -", WHITE, 2 + 2 - 5 - 5 + 1, 0},
      // d3 cannot advance past e5's attack and nothing can support it:
      // backward. d3 10, c4 3, one weak pawn -10.
      {"4k3/8/2p5/4p3/2P5/3P4/8/4K3 w - -", WHITE, 3, 1},
      // Black's tables are White's mirrored: d7 and e7 are Black's
      // d2 and e2 (-12 each), a duo each (+2).
      {"4k3/3pp3/8/8/8/8/8/4K3 b - -", BLACK, -12 - 12 + 2 + 2, 0},
      // Pawns on the 7th rank have no square left to advance to: 70 each,
      // a duo each, and both count as backward (-20).
      {"4k3/PP6/8/8/8/8/8/4K3 w - -", WHITE, 70 + 70 + 2 + 2 - 20, 2},
  };
  for (const Case& c : cases) {
    Set(c.fen);
    EXPECT_EQ(PawnsOf(c.side), c.score) << c.fen;
    EXPECT_EQ(tree->pawn_score.weak_pawns[c.side], c.weak) << c.fen;
  }
}

TEST_F(Terms, DefendedPawnsAreDefendedFromBehind) {
  // d3 and f3 defend e4; neither is defended by e4, which stands ahead.
  Set("4k3/8/8/8/4P3/3P1P2/8/4K3 w - -");
  EXPECT_EQ(tree->pawn_score.defended, 64 + 1);
  Set("4k3/8/3p1p2/4p3/8/8/8/4K3 w - -");
  EXPECT_EQ(tree->pawn_score.defended, 64 - 1);
}

TEST_F(Terms, PassedPawnFilesAndFlags) {
  Set("4k3/6pp/8/8/8/8/PP6/4K3 w - -");
  EXPECT_EQ(tree->pawn_score.passed[WHITE], 0x03);
  EXPECT_EQ(tree->pawn_score.passed[BLACK], 0xC0);
  EXPECT_EQ(tree->pawn_score.passed_flags, 3);
  EXPECT_EQ(tree->pawn_score.pawn_files[WHITE], 0x03);
  EXPECT_EQ(tree->pawn_score.open_files, 0x3C);
  // a4 and c4 can each be supported past b6: candidates on both wings.
  Set("4k3/8/1p6/8/PPP5/8/8/4K3 w - -");
  EXPECT_EQ(tree->pawn_score.candidates[WHITE], 0x05);
  EXPECT_EQ(tree->pawn_score.outside, 0x20);
  // b6 stands blocked on its 6th rank with c5 ready to break through.
  Set("4k3/1p6/1P6/2P5/7P/8/8/K7 w - -");
  EXPECT_EQ(tree->pawn_score.hidden_passed[WHITE], 0x02);
  EXPECT_EQ(tree->pawn_score.passed[WHITE], 0x80);
}

TEST_F(Terms, PassedPawns) {
  struct Case {
    const char* fen;
    int side, score;
  } cases[] = {
      // e5 f5 g5: 3 x 72, connected twice at rank index 4 (2 x 80); a7 is
      // Black's passer on its 2nd rank from the back: White's [1] = 12.
      {"4k3/p7/8/4PPP1/8/8/8/4K3 w - -", WHITE, 216 + 160},
      {"4k3/p7/8/4PPP1/8/8/8/4K3 w - -", BLACK, 12},
      // a4 and h4 against no pieces: 2 x 48, outside on both wings 200,
      // bit gap 6 gives (6 - 1) x 50.
      {"4k3/8/8/8/P6P/8/8/4K3 w - -", WHITE, 96 + 200 + 250},
      // d5 blockaded by the knight (-36) and supported by its king (+40);
      // the only pawns, so outside (+100).
      {"4k3/8/3n4/2KP4/8/8/8/8 w - -", WHITE, 72 - 36 + 40 + 100},
      // The same for Black, whose table is read by absolute rank.
      {"8/8/8/8/2kp4/3N4/8/4K3 b - -", BLACK, 72 - 36 + 40 + 100},
      // h4 48 + the hidden passer on b6 40 + outside on one wing 100.
      {"4k3/1p6/1P6/2P5/7P/8/8/K7 w - -", WHITE, 48 + 40 + 100},
      // Black's d3-e3 are passed and connected: White's one-wing outside
      // bonus is withheld while White has no pieces, and paid with a knight.
      {"6k1/8/8/8/P7/3pp2p/7P/6K1 w - -", WHITE, 48},
      {"6k1/8/8/8/P7/3pp2p/7P/1N4K1 w - -", WHITE, 48 + 100},
      // Candidates on both wings: half a passer each way.
      {"4k3/8/1p6/8/PPP5/8/8/4K3 w - -", WHITE, 100},
  };
  for (const Case& c : cases) {
    Set(c.fen);
    EXPECT_EQ(EvaluatePassedPawns(tree.get(), c.side), c.score) << c.fen;
  }
}

TEST_F(Terms, PassedFilesWithoutPawnsAreIgnored) {
  // An entry that claims passers where the side has none (a stale copy)
  // must not send the scan off the board.
  Set("4k3/8/8/8/8/8/8/4K3 w - -");
  tree->pawn_score.passed[WHITE] = 0xFF;
  tree->pawn_score.passed[BLACK] = 0x81;
  EXPECT_EQ(EvaluatePassedPawns(tree.get(), WHITE), 0);
  EXPECT_EQ(EvaluatePassedPawns(tree.get(), BLACK), 0);
  EXPECT_EQ(EvaluatePassedPawnRaces(tree.get(), WHITE), 0);
}

// ---- Pawn races ---------------------------------------------------------------

TEST_F(Terms, PawnRaces) {
  struct Case {
    const char* fen;
    int wtm, score;
  } cases[] = {
      // The runner on h6 escapes the king on e8 only when White moves.
      {"4k3/8/7P/8/8/8/8/K7 w - -", WHITE, 525 - 20 + 50},
      {"4k3/8/7P/8/8/8/8/K7 b - -", BLACK, 0},
      // Black's runner on a3 against the king on d1: lost for White.
      {"7k/8/8/8/8/p7/8/3K4 b - -", BLACK, -(525 - 20 + 50)},
      {"7k/8/8/8/8/p7/8/3K4 w - -", WHITE, 0},
      // From b2 the double step saves a move: 6 - 1 moves.
      {"7k/8/8/8/8/8/1P6/K7 w - -", WHITE, 525 - 50 + 50},
      // The king two ranks ahead of its c-pawn and nearer to it.
      {"8/8/2K5/8/2P5/8/8/k7 w - -", WHITE, 525},
      {"8/8/2K5/8/2P5/8/8/k7 b - -", BLACK, 525},
      {"8/8/8/8/2p5/8/2k5/K7 w - -", WHITE, -525},
      // One rank ahead of the pawn with the opposition, the enemy king
      // as near to it: won whoever stands nearer.
      {"8/8/8/4K3/4P3/4k3/8/8 b - -", BLACK, 525},
      {"8/8/8/4K3/4P3/4k3/8/8 w - -", WHITE, 525},
      {"8/8/4K3/4p3/4k3/8/8/8 w - -", WHITE, -525},
      // Without the opposition nothing is decided.
      {"8/8/8/4K3/4P3/5k2/8/8 b - -", BLACK, 0},
      // A rook pawn with the king beside its queening square first.
      {"8/1K6/5k2/P7/8/8/8/8 w - -", WHITE, 525},
      {"8/1K6/5k2/P7/8/8/8/8 b - -", BLACK, 525},
      // Both sides queen whoever moves: nothing decided.
      {"7k/8/P7/8/8/7p/8/K7 w - -", WHITE, 0},
  };
  for (const Case& c : cases) {
    Set(c.fen);
    EXPECT_EQ(EvaluatePassedPawnRaces(tree.get(), c.wtm), c.score) << c.fen;
  }
}

TEST_F(Terms, RacesReadTheSameOnAMirroredBoard) {
  // White's f5 runs home in 3 whoever moves; the a3 pawn would be caught
  // with Black to move and Black's h7 is caught. The fastest runner tells
  // whether the race hangs on the move, not the file that comes last.
  Set("8/7p/8/5P2/8/P7/5k2/1K6 w - -");
  EXPECT_EQ(EvaluatePassedPawnRaces(tree.get(), WHITE), 525 - 30 + 50);
  Set("8/p7/8/2P5/8/7P/2k5/6K1 w - -");
  EXPECT_EQ(EvaluatePassedPawnRaces(tree.get(), WHITE), 525 - 30 + 50);
}

TEST(EvaluationRaces, OppositionAndSquare) {
  EXPECT_EQ(EvaluateHasOpposition(0, Sq("e4"), Sq("e5")), 1);  // adjacent ranks
  EXPECT_EQ(EvaluateHasOpposition(0, Sq("e4"), Sq("e6")), 1);  // even, even
  EXPECT_EQ(EvaluateHasOpposition(0, Sq("e4"), Sq("f6")), 0);
  EXPECT_EQ(EvaluateHasOpposition(1, Sq("e4"), Sq("f6")), 1);
  EXPECT_EQ(KingPawnSquare(Sq("h6"), Sq("e8"), Sq("h8"), 1), 0);
  EXPECT_EQ(KingPawnSquare(Sq("h6"), Sq("e8"), Sq("h8"), 0), 1);
}

// ---- Pieces -------------------------------------------------------------------

TEST_F(Terms, Knights) {
  struct Case {
    const char* fen;
    int side, score;
  } cases[] = {
      // On the rim with 4 free squares, two enemy pawns on its wing and
      // the enemy king on the other: -30 + 2 - (1 x 3 x 3) / 5.
      {"6k1/1p1p4/8/8/N7/8/8/4K3 w - -", WHITE, -29},
      // Outpost on e5 behind d4: 24.
      {"4k3/8/8/4N3/3P4/8/8/4K3 w - -", WHITE, 24},
      // ... spoilt by a Black pawn that can come to d6,
      {"4k3/3p4/8/4N3/3P4/8/8/4K3 w - -", WHITE, 0},
      // ... but not by a Black pawn behind it or a White one in front.
      {"4k3/3P4/8/4N3/3P4/3p4/8/4K3 w - -", WHITE, 24},
      // ... and nothing without a pawn that defends it.
      {"4k3/8/8/4N3/8/3P4/8/4K3 w - -", WHITE, 0},
      // Black's outpost on e4 behind d5 is White's e5.
      {"4k3/8/8/3p4/4n3/8/8/4K3 b - -", BLACK, 24},
      {"4k3/8/8/3p4/4n3/8/3P4/4K3 b - -", BLACK, 0},
      {"4k3/8/3P4/3p4/4n3/8/8/4K3 b - -", BLACK, 24},
  };
  for (const Case& c : cases) {
    Set(c.fen);
    EXPECT_EQ(EvaluateKnights(tree.get(), c.side), c.score) << c.fen;
  }
}

TEST_F(Terms, BishopTrappedOnEitherSide) {
  Set("4k3/B7/1p6/8/8/8/8/4K3 w - -");
  EXPECT_EQ(EvaluateBishops(tree.get(), WHITE), -174);
  Set("4k3/8/8/8/8/6P1/7b/4K3 b - -");
  EXPECT_EQ(EvaluateBishops(tree.get(), BLACK), -174);
  Set("4k3/8/8/8/8/6p1/7B/4K3 w - -");  // the wrong side's square
  EXPECT_EQ(EvaluateBishops(tree.get(), WHITE), 0);
}

TEST_F(Terms, Rooks) {
  struct Case {
    const char* fen;
    int side, score;
  } cases[] = {
      // The only open file: rook_open_file[1][d], no half-open bonus.
      {"4k3/ppp1pppp/8/8/8/8/PPP1PPPP/3RK3 w - -", WHITE, 40},
      // Shut off from it by its own knight: -16.
      {"4k3/ppp1pppp/8/8/8/8/PPP1PPPP/RN2K3 w - -", WHITE, -16},
      // Half-open file: +10, and it reaches the open d-file.
      {"4k3/ppp1pppp/8/8/8/8/PP2PPPP/2R1K3 w - -", WHITE, 10},
      // Two rooks on the 7th against the king on the 8th, each 24 + 10,
      // both on open files (all 8 open: 13 each).
      {"4k3/1R4R1/8/8/8/8/8/4K3 w - -", WHITE, 2 * (13 + 24 + 10)},
      {"4k3/8/8/8/8/8/1r4r1/4K3 b - -", BLACK, 2 * (13 + 24 + 10)},
      // Behind a passed pawn of either colour.
      {"4k3/8/8/P7/8/8/8/R3K3 w - -", WHITE, 24},
      {"4k3/8/8/P7/8/8/8/r3K3 b - -", BLACK, 24 + 10},
  };
  for (const Case& c : cases) {
    Set(c.fen);
    EXPECT_EQ(EvaluateRooks(tree.get(), c.side), c.score) << c.fen;
  }
}

TEST_F(Terms, QueenOffsideAndTropism) {
  Set("6k1/8/8/8/8/Q7/PPPPP3/4K3 w - -");
  EXPECT_EQ(EvaluateQueens(tree.get(), WHITE), -30);
  Set("6k1/8/8/8/8/Q7/PPPP4/4K3 w - -");  // four pawns are not enough
  EXPECT_EQ(EvaluateQueens(tree.get(), WHITE), 0);

  // The queen's pressure goes into White's sum; Black's king term reads
  // it, and White's own king term does not.
  Set("rnbq1rk1/pppppppp/8/7Q/8/8/PPPPPPPP/RNB1KBNR w - -");
  ASSERT_TRUE(tree->dangerous[WHITE]);
  EXPECT_EQ(EvaluateQueens(tree.get(), WHITE), 7 - 2 * 3);
  EXPECT_EQ(tree->tropism[WHITE], 4);
  EXPECT_EQ(tree->tropism[BLACK], 0);
  EXPECT_EQ(EvaluateKings(tree.get(), 0, BLACK), -king_safety_table[0][4]);
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), 0);
}

TEST_F(Terms, MobilityOfABishopOnD4) {
  Set("4k3/8/8/8/3B4/8/8/4K3 w - -");
  // 4 x 1 + 4 x 2 + 4 x 3 + 2 x 5 = 34, less 16.
  EXPECT_EQ(EvaluateMobility(tree.get(), WHITE), 18);
  Set("4k3/8/8/3b4/8/8/8/4K3 b - -");
  EXPECT_EQ(EvaluateMobility(tree.get(), BLACK), 18);
}

TEST_F(Terms, MobilityOfThreeBishopsPairsTheTwoBest) {
  // v: a1 hemmed in by its pawn 1, d4 31, f4 26. The pair term takes d4
  // and f4 whichever square comes first; a1 adds 1 - 16.
  const int pair = 31 + 26 - 32 + std::min(31 * 26 / 16 + 8, 70);
  Set("4k3/8/8/8/3B1B2/8/1P6/B3K3 w - -");
  EXPECT_EQ(EvaluateMobility(tree.get(), WHITE), pair + 1 - 16);
  // Black's mirror image scans its bishops in the other order.
  Set("b3k3/1p6/8/3b1b2/8/8/8/4K3 b - -");
  EXPECT_EQ(EvaluateMobility(tree.get(), BLACK), pair + 1 - 16);
  // Two bishops: the pair as it stands.
  Set("4k3/8/8/8/3B1B2/8/1P6/4K3 w - -");
  EXPECT_EQ(EvaluateMobility(tree.get(), WHITE), pair);
}

TEST_F(Terms, DevelopmentAndCombinedTerms) {
  Set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  // Both knights and rooks at home (-24), pawns on both wings with rooks.
  EXPECT_EQ(EvaluateAll(tree.get(), WHITE), -24 + 36);
  EXPECT_EQ(EvaluateAll(tree.get(), BLACK), -24 + 36);
  Set("rnbqkbnr/pppppppp/8/8/8/3B4/PPPPPPPP/RN1QKBNR w KQkq -");
  EXPECT_EQ(EvaluateAll(tree.get(), WHITE), -12 - 24 + 36);

  struct Case {
    int root, now, score;
  } cases[] = {
      {3, 3, -20},            // nothing changed: not castled
      {3, -2, 0},             // castled during the search
      {3, 0, -20 * 3},        // rights lost, enemy queen on the board
      {3, 1, -(20 * 3) / 2},  // one right lost
      {0, 0, 0},              // no rights at the root
  };
  for (const Case& c : cases) {
    tree->status[1].castle[WHITE] = static_cast<int8_t>(c.root);
    tree->status[2].castle[WHITE] = static_cast<int8_t>(c.now);
    EXPECT_EQ(EvaluateDevelopment(tree.get(), 2, WHITE), c.score) << c.root << " " << c.now;
  }
  // The thematic d4 with the c-pawn behind the c3 knight.
  Set("rnbqkbnr/pppppppp/8/8/3P4/2N5/PPP1PPPP/R1BQKBNR w - -");
  EXPECT_EQ(EvaluateDevelopment(tree.get(), 0, WHITE), -12);
  Set("r1bqkbnr/ppp1pppp/2n5/3p4/8/8/PPPPPPPP/RNBQKBNR w - -");
  EXPECT_EQ(EvaluateDevelopment(tree.get(), 0, BLACK), -12);
}

// ---- Kings ----------------------------------------------------------------------

TEST_F(Terms, KingShieldFiles) {
  Set("4k3/5ppp/8/8/8/8/5PPP/6K1 w - -");
  EXPECT_EQ(tree->pawn_score.shield_g[WHITE], 0);
  Set("4k3/8/8/8/8/8/5PPP/6K1 w - -");
  EXPECT_EQ(tree->pawn_score.shield_g[WHITE], 1 + 2 + 2);
  Set("4k3/5pp1/8/8/8/8/5PP1/6K1 w - -");
  EXPECT_EQ(tree->pawn_score.shield_g[WHITE], 6);
  // An advanced shield pawn and a Black pawn storming on g4.
  Set("4k3/5ppp/8/8/6p1/7P/5P2/6K1 w - -");
  EXPECT_EQ(tree->pawn_score.shield_g[WHITE], 0 + (2 + 4) + 1);
  Set("6k1/5p2/7p/6P1/8/8/5PPP/4K3 b - -");
  EXPECT_EQ(tree->pawn_score.shield_g[BLACK], 0 + (2 + 4) + 1);
}

TEST_F(Terms, KingSafety) {
  // Shield danger 0 and no attackers.
  Set("rnbqkbnr/pppppppp/8/8/8/8/5PPP/RNBQ1RK1 w - -");
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), 0);
  // The rook on h1 is shut in by its king.
  Set("rnbqkbnr/pppppppp/8/8/8/8/5PPP/RNBQ1BKR w - -");
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), -40);
  // A Black pawn on h3 at the king's door: h-file danger 3, tropism 3.
  Set("rnbqkbnr/ppppppp1/8/8/8/7p/5PPP/RNBQ1RK1 w - -");
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), -(king_safety_table[3][3] + 3 * 6));
  EXPECT_EQ(tree->tropism[BLACK], 3);
  // With both castling rights the shield danger never counts below 3.
  Set("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), -(king_safety_table[3][0] + 3 * 6));
  tree->status[0].castle[WHITE] = 0;
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), 0);
  // Tropism beyond the table is clamped, and stored back clamped.
  Set("rnbqkbnr/pppppppp/8/8/8/8/5PPP/RNBQ1RK1 w - -");
  tree->tropism[BLACK] = 40;
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), -king_safety_table[0][15]);
  EXPECT_EQ(tree->tropism[BLACK], 15);
  tree->tropism[BLACK] = -5;
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), 0);
  EXPECT_EQ(tree->tropism[BLACK], 0);
}

TEST_F(Terms, EndgameKing) {
  Set("7k/8/8/4p3/4K3/8/5P2/8 w - -");
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), 40 + 100);
  Set("7k/8/8/4p3/4K3/8/2P2P2/8 w - -");
  EXPECT_EQ(EvaluateKings(tree.get(), 0, WHITE), 40);
  Set("8/5p2/8/4k3/4P3/8/8/K7 b - -");
  EXPECT_EQ(EvaluateKings(tree.get(), 0, BLACK), 40 + 100);
}

// ---- Endings ----------------------------------------------------------------------

TEST_F(Terms, WinningChances) {
  struct Case {
    const char* fen;
    int side, can_win;
  } cases[] = {
      {"4k3/8/8/8/8/8/8/3BK3 w - -", WHITE, 0},         // bishop alone
      {"4k3/8/8/8/8/8/8/1N2K1N1 w - -", WHITE, 0},      // two knights
      {"4k3/4p3/8/8/8/8/8/1N2K1N1 w - -", WHITE, 1},    // ... against a pawn
      {"4k3/8/8/8/8/8/4b3/2B1KB2 w - -", WHITE, 0},     // two bishops v bishop
      {"k7/8/8/8/8/8/4n3/2B1KB2 w - -", WHITE, 1},      // v knight, king on the edge
      {"8/8/8/3k4/8/8/4n3/2B1KB2 w - -", WHITE, 0},     // ... in the centre
      {"7r/8/4k3/8/4P3/8/8/R3K3 w - -", WHITE, 0},      // defender in front
      {"k6r/8/8/4K3/4P3/8/8/R7 w - -", WHITE, 1},       // attacker in front
      {"7k/8/8/7P/8/8/4B3/2K5 w - -", WHITE, 0},        // wrong bishop
      {"7k/8/8/7P/8/8/3B4/2K5 w - -", WHITE, 1},        // right bishop
      {"2k5/3b4/8/8/p7/8/1K6/8 b - -", BLACK, 0},       // Black's wrong bishop
      {"2k5/4b3/8/8/p7/8/1K6/8 b - -", BLACK, 1},
      {"4k3/8/8/8/8/8/4P3/3NK3 b - -", BLACK, 0},       // Black: nothing
      {"4k3/8/8/8/8/8/1P6/4K1n1 w - -", WHITE, 0},      // lone pawn v piece
      {"4k3/8/8/8/8/8/1P6/4K3 w - -", WHITE, 1},
      // Rook pawns with a bishop against a bishop, each with its mirror:
      // the pawn's corner must be of the own bishop's colour.
      {"4K3/k7/8/8/8/P7/5B2/2b5 w - -", WHITE, 0},      // dark pair, a-pawn
      {"3K4/7k/8/8/8/7P/2B5/5b2 w - -", WHITE, 0},      // light pair, h-pawn
      {"4K3/7k/8/8/8/7P/5B2/2b5 w - -", WHITE, 1},      // dark pair, h-pawn
      {"3K4/k7/8/8/8/P7/2B5/5b2 w - -", WHITE, 1},      // light pair, a-pawn
      {"4K3/k7/8/8/8/P7/4B3/2b5 w - -", WHITE, 1},      // light against dark
      {"3K4/7k/8/8/8/7P/3B4/5b2 w - -", WHITE, 1},
  };
  for (const Case& c : cases) {
    Set(c.fen);
    EXPECT_EQ(EvaluateWinningChances(tree.get(), c.side), c.can_win) << c.fen;
  }
}

TEST_F(Terms, DrawScaling) {
  // Opposite bishops, 3 pawns against 2: halved.
  Set("4k3/5ppb/8/8/8/8/4PPP1/2B1K3 w - -");
  EXPECT_EQ(EvaluateDraws(tree.get(), 0, 3, 201), 100);
  EXPECT_EQ(EvaluateDraws(tree.get(), 0, 3, -201), -100);
  // With a rook each the positional part is halved.
  Set("r3k3/5ppb/8/8/8/8/4PPP1/R1B1K3 w - -");
  int material = tree->position.material_evaluation;
  EXPECT_EQ(EvaluateDraws(tree.get(), 0, 3, material + 61), material + 30);

  // A side that cannot win is held to the draw score.
  Set("4k3/8/8/8/8/8/4PPP1/4K3 w - -");
  shared->draw_score[WHITE] = 0;
  EXPECT_EQ(EvaluateDraws(tree.get(), 0, 2, 150), 0);
  EXPECT_EQ(EvaluateDraws(tree.get(), 0, 2, -150), -150);
  EXPECT_EQ(EvaluateDraws(tree.get(), 0, 1, -150), 0);
  EXPECT_EQ(EvaluateDraws(tree.get(), 0, 0, 150), 0);

  // The 50-move counter pulls the score in, and never past the draw score.
  struct Case {
    int rule50, score;
  } cases[] = {{80, 400}, {81, 400}, {91, 200}, {100, 20}, {101, 0}, {120, 0}};
  for (const Case& c : cases) {
    tree->status[3].rule_50_moves = static_cast<uint8_t>(c.rule50);
    EXPECT_EQ(EvaluateDraws(tree.get(), 3, 3, 400), c.score) << c.rule50;
    EXPECT_EQ(EvaluateDraws(tree.get(), 3, 3, -400), -c.score) << c.rule50;
  }
  shared->draw_score[WHITE] = 7;
  tree->status[3].rule_50_moves = 120;
  EXPECT_EQ(EvaluateDraws(tree.get(), 3, 3, -400), 7);
  shared->draw_score[WHITE] = 0;
}

TEST_F(Terms, MatingDrive) {
  // Bishop and knight: the corner of the bishop's colour.
  Set("8/8/8/8/8/1K6/2N5/k1B5 w - -");
  EXPECT_EQ(EvaluateMate(tree.get(), WHITE), 99);
  Set("8/8/8/8/8/1K6/2N5/k2B4 w - -");
  EXPECT_EQ(EvaluateMate(tree.get(), WHITE), 30);
  // Otherwise the edge, and the kings together.
  Set("k7/8/2K5/8/8/8/8/7Q w - -");
  EXPECT_EQ(EvaluateMate(tree.get(), WHITE), 200 - 10 * (2 - 3));
  Set("8/8/3k4/8/8/8/8/Kq6 b - -");
  EXPECT_EQ(EvaluateMate(tree.get(), BLACK), 200 - 10 * (5 - 3));
}

}  // namespace
