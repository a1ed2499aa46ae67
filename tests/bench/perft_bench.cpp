// Perft speed: nodes per second of the walk on one thread.
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/interface.h"
#include "position/position.h"
#include "tests/unit/test_support.h"

// Walks two fixed positions to a set depth with OptionPerft, timing each with a steady clock and
// comparing the node count with a known total. A wrong count is marked in the output and makes the
// exit status 1, so the run checks move generation as well as speed.
int main() {
  InitializeTablesForTests();
  auto tree = NewTree();
  struct {
    const char* fen;
    int depth;
    uint64_t expected;
  } runs[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 6, 119060324},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 5,
       193690690},
  };
  int failures = 0;
  for (const auto& r : runs) {
    int wtm = SetUpFen(tree.get(), r.fen);
    tree->status[1] = tree->status[0];
    // OptionPerft adds to this global, so each run starts from zero.
    perft_total = 0;
    auto start = std::chrono::steady_clock::now();
    OptionPerft(tree.get(), 1, r.depth, wtm);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%s depth %d: %" PRIu64 " nodes in %.2f s, %.1f million nodes/s%s\n", r.fen,
                r.depth, perft_total, s, perft_total / s / 1e6,
                perft_total == r.expected ? "" : "  WRONG COUNT");
    failures += perft_total != r.expected;
  }
  return failures ? 1 : 0;
}
