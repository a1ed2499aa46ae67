// The score command: the static evaluation of the game position, term by
// term, from White's side.
#include <algorithm>
#include <cstdio>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/search.h"

ScoreReport ComputeScoreReport(SearchTree* tree, int wtm) {
  SharedState& s = *shared;
  // The root as a search sets it up, so the total is the search's own.
  s.root_wtm = wtm;
  tree->status[1] = tree->status[0];
  PreEvaluate(tree);
  ScoreReport r{};
  const int value = Evaluate(tree, 1, wtm, -99999, 99999);
  r.total = wtm ? value : -value;

  const Position& p = tree->position;
  // Evaluate builds no pawn entry without pawns: the terms get an empty one
  // rather than an earlier position's.
  if (!tree->all_pawns) PawnHashBuild(tree);
  const PawnHashEntry& pawns = tree->pawn_score;
  auto both = [&](int (*term)(SearchTree*, int)) { return term(tree, WHITE) - term(tree, BLACK); };

  r.material = EvaluateMaterial(tree);
  if (tree->status[1].castle[WHITE]) r.development += EvaluateDevelopment(tree, 1, WHITE);
  if (tree->status[1].castle[BLACK]) r.development -= EvaluateDevelopment(tree, 1, BLACK);
  if (tree->all_pawns && (pawns.passed[WHITE] || pawns.passed[BLACK] || pawns.outside)) {
    r.passed_unscaled = both(EvaluatePassedPawns);
    const int units = p.white_pieces + p.black_pieces;
    r.passed = r.passed_unscaled * (62 - std::min(42, units)) / 86;
    r.race = EvaluatePassedPawnRaces(tree, wtm);
  }
  // In the evaluation's own order: the piece terms add to the tropism sums
  // that the king term reads.
  tree->tropism[WHITE] = tree->tropism[BLACK] = 0;
  r.combined = both(EvaluateAll);
  r.knights = both(EvaluateKnights);
  r.bishops = both(EvaluateBishops);
  r.rooks = both(EvaluateRooks);
  r.queens = both(EvaluateQueens);
  r.kings = EvaluateKings(tree, 1, WHITE) - EvaluateKings(tree, 1, BLACK);
  r.mobility = both(EvaluateMobility);
  return r;
}

int CommandScore(SearchTree* tree) {
  const ScoreReport r = ComputeScoreReport(tree, wtm);
  auto line = [](const char* label, int value) {
    Print(128, "%s%s\n", label, DisplayEvaluation(value, 1));
  };
  Print(128, "note: scores are for the white side\n");
  line("material evaluation.................", r.material);
  line("development.........................", r.development);
  Print(128, "passed pawn evaluation..............%s", DisplayEvaluation(r.passed, 1));
  Print(128, " (%.2f)\n", r.passed_unscaled / 100.0);
  line("passed pawn race evaluation.........", r.race);
  line("knight evaluation...................", r.knights);
  line("bishop evaluation...................", r.bishops);
  line("rook evaluation.....................", r.rooks);
  line("queen evaluation....................", r.queens);
  line("king evaluation.....................", r.kings);
  line("mobility evaluation.................", r.mobility);
  line("combined evaluation.................", r.combined);
  line("total evaluation....................", r.total);
  return OPTION_HANDLED;
}
