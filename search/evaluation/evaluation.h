// The static evaluation: the driver and the terms it sums.
#pragma once

#include "common.h"

// Static score of the tree's position in wtm's view. alpha and beta (same
// view) only steer the lazy exits.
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

// Outside-passer verdicts by (own file set, enemy pawn files).
extern int8_t outside_files_far[256][256];
extern int8_t outside_files_near[256][256];
// Squares of the pawn's file and both neighbours strictly ahead of it.
extern Bitboard passed_pawn_mask[2][64];
