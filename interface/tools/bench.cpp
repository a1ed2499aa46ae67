// The benchmark: fixed searches whose node total is the search's signature.
#include <cstdio>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// Searches six fixed positions to fixed depths and adds up nodes and time, so that two builds can
// be compared by the total. Bench saves the limits, display options and book files it changes,
// runs each table row from freshly initialized hash tables, and puts them back at the end. The
// board is not brought back: a new game replaces the one in progress.
struct BenchPosition {
  const char* board;
  const char* side;
  const char* castling;  // null for none
  int depth;
};

constexpr BenchPosition kPositions[] = {
    {"3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5", "w", nullptr, 13},
    {"rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R", "w", "KQkq", 13},
    {"4b3/p3kp2/6p1/3pP2p/2pP1P2/4K1P1/P3N2P/8", "w", nullptr, 16},
    {"r3r1k1/ppqb1ppp/8/4p1NQ/8/2P5/PP3PPP/R3R1K1", "b", nullptr, 13},
    {"2r2rk1/1bqnbpp1/1p1ppn1p/pP6/N1P1P3/P2B1N1P/1B2QPP1/R2R2K1", "b", nullptr, 14},
    {"r1bqk2r/pp2bppp/2p5/3pP3/P2Q1P2/2N1B3/1PP3PP/R4RK1", "b", "kq", 13},
};

}  // namespace

uint64_t Bench() {
  SharedState& s = *shared;
  const int saved_depth = search_depth;
  const int saved_time_limit = s.search_time_limit;
  const int saved_display = s.display_options;
  FILE* const saved_book = book_file;
  FILE* const saved_books = books_file;
  // Fifteen minutes a position, so that the depth decides; no book.
  s.search_time_limit = 90000;
  s.display_options = 1;
  // A book move would replace the search and its nodes.
  book_file = books_file = nullptr;

  Print(4095, "Running benchmark. . .\n");
  uint64_t nodes = 0;
  int64_t time = 0;
  for (const BenchPosition& p : kPositions) {
    std::printf(".");
    std::fflush(stdout);
    const char* words[3] = {p.board, p.side, p.castling};
    // The word count leaves out the null castling entry, so SetBoard is told of two words instead
    // of three.
    SetBoard(&tree0->status[0], p.castling ? 3 : 2, words, 0);
    search_depth = p.depth;
    // Done for each position, so that its node count does not depend on the searches before it.
    InitializeHashTables();
    last_pv.path_depth = 0;
    s.thinking = 1;
    tree0->status[1] = tree0->status[0];
    Iterate(wtm, SEARCH_NORMAL, 0);
    nodes += tree0->nodes_searched;
    time += s.end_time - s.start_time;
    s.thinking = 0;
  }
  std::printf("\n");
  // The clock values are in hundredths of a second.
  const double seconds = static_cast<double>(time) / 100.0;
  Print(4095, "Total nodes: %llu\n", static_cast<unsigned long long>(nodes));
  // A run too short for the clock gives 0 instead of a division by zero.
  Print(4095, "Raw nodes per second: %f\n",
        seconds > 0 ? static_cast<double>(nodes) / seconds : 0.0);
  Print(4095, "Total elapsed time: %f\n", seconds);

  s.display_options = saved_display;
  search_depth = saved_depth;
  books_file = saved_books;
  book_file = saved_book;
  s.search_time_limit = saved_time_limit;
  SwitchInput(stdin);
  NewGame(0);
  return nodes;
}

int CommandBench(SearchTree*) {
  Bench();
  return OPTION_HANDLED;
}
