// Perft: counts the legal move sequences of a given length.
#include "interface/interface.h"
#include "position/position.h"

// OptionPerft only adds to this sum, at every leaf of the recursion, so it has to be zeroed before
// each walk.
uint64_t perft_total;

// The lists of all plies lie end to end on one stack: this ply's list begins where last[ply - 1]
// ends, so last[0] must be set before a walk starts at ply 1. With depth 2, ply 1 makes each move
// and ply 2, called with depth 1, counts the replies.
void OptionPerft(SearchTree* tree, int ply, int depth, int wtm) {
  Move* const start = tree->last[ply - 1];
  if (!MoveListHasRoom(tree, start)) return;  // far beyond any real depth
  tree->last[ply] = GenerateCaptures(tree, ply, wtm, start);
  // A king capture means the previous move was illegal: count nothing.
  for (Move* mv = start; mv < tree->last[ply]; mv++)
    if (Captured(*mv) == KING) return;
  // Appended behind the captures, so the loop below walks both kinds as one list.
  tree->last[ply] = GenerateNonCaptures(tree, ply, wtm, tree->last[ply]);
  for (Move* mv = start; mv < tree->last[ply]; mv++) {
    MakeMove(tree, ply, *mv, wtm);
    // An illegal move is not tested for here while depth remains: the next ply finds the king
    // capture and adds nothing. The last ply has no such successor, so it tests the mover's king
    // itself.
    if (depth > 1)
      OptionPerft(tree, ply + 1, depth - 1, 1 - wtm);
    else if (!Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm))
      perft_total++;
    UnmakeMove(tree, ply, *mv, wtm);
  }
}

// ---- The perft and perf commands ---------------------------------------------
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "interface/commands.h"

namespace {

// Every ply of the walk needs its per-ply entries and room for a full list of
// moves on the stack below the move-text area.
constexpr int kMaxPerftDepth = std::min(MAXPLY - 2, MOVE_TEXT_LIST_START / MAX_MOVES_PER_PLY);

int64_t Milliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Timing starts at a fresh tick.
int64_t FreshTick() {
  // Spins until the millisecond count changes, so a measurement does not begin partway through a
  // tick.
  const int64_t now = Milliseconds();
  int64_t tick;
  while ((tick = Milliseconds()) == now) {
  }
  return tick;
}

}  // namespace

int CommandPerft(SearchTree* tree) {
  const int64_t start = FreshTick();
  if (nargs < 2) {
    std::printf("usage:  perftest <depth>\n");
    return OPTION_HANDLED;
  }
  // The walk starts at ply 1, which needs its own copy of the root status.
  tree->status[1] = tree->status[0];
  tree->last[0] = tree->move_list;
  int64_t depth = 0;
  if (ParseNumber(args[1], INT64_MIN, INT64_MAX, &depth) != NUMBER_OK) {
    ReportNumber(NUMBER_NOT_A_NUMBER, "perft depth", args[1], 1, kMaxPerftDepth);
    return OPTION_HANDLED;
  }
  if (depth <= 0 || depth > kMaxPerftDepth) {
    Print(128, "usage:  perft <maxply>\n");
    if (depth > kMaxPerftDepth) Print(128, "perft depth is at most %d.\n", kMaxPerftDepth);
    return OPTION_HANDLED;
  }
  perft_total = 0;
  OptionPerft(tree, 1, static_cast<int>(depth), wtm);
  const float seconds = static_cast<float>(Milliseconds() - start) / 1000.0f;
  std::printf("total moves=%" PRIu64 "  time=%.2f\n", perft_total, seconds);
  std::fflush(stdout);
  return OPTION_HANDLED;
}

int CommandPerf(SearchTree* tree) {
  constexpr int kPasses = 4000000;
  Move* const list = tree->move_list;
  auto report = [](const char* what, int moves, int64_t start) {
    const double seconds = static_cast<double>(Milliseconds() - start) / 1000.0;
    // With 40 moves this is 160,000,000; the product fits an int for lists of up to 536 moves.
    const int total = kPasses * moves;
    std::printf("%s %d moves, time=%.2f seconds\n", what, total, seconds);
    std::printf("%s %d moves per second\n", what,
                seconds > 0 ? static_cast<int>(std::lround(total / seconds)) : 0);
    std::fflush(stdout);
  };
  int64_t start = FreshTick();
  Move* end = list;
  for (int i = 0; i < kPasses; i++) {
    // Every pass writes over the same list, so end - list is the count of one pass.
    end = GenerateCaptures(tree, 0, wtm, list);
    end = GenerateNonCaptures(tree, 0, wtm, end);
  }
  report("generated", static_cast<int>(end - list), start);
  start = FreshTick();
  for (int i = 0; i < kPasses; i++) {
    end = GenerateCaptures(tree, 0, wtm, list);
    end = GenerateNonCaptures(tree, 0, wtm, end);
    for (Move* m = list; m < end; m++) {
      MakeMove(tree, 0, *m, wtm);
      UnmakeMove(tree, 0, *m, wtm);
    }
  }
  report("generated/made/unmade", static_cast<int>(end - list), start);
  return OPTION_HANDLED;
}
