// Runs the benchmark (twice: the node totals must agree) on a bare engine
// with the default table sizes.
#include <cstdio>
#include <cstdlib>

#include "interface/interface.h"
#include "position/position.h"
#include "search/search.h"
#include "tests/unit/test_support.h"

// Builds by hand the shared state, main tree and hash tables that the search needs, then calls
// Bench repeatedly and compares node totals. The first run sets the reference; a later run that
// differs ends the program with status 1.
int main(int argc, char** argv) {
  InitializeTablesForTests();
  shared = static_cast<SharedState*>(std::calloc(1, sizeof(SharedState)));
  static TreePtr main_tree = NewTree();
  tree0 = main_tree.get();
  shared->tree_blocks[0] = tree0;
  // Needs shared and its first tree block in place.
  InitializeSharedData();
  input_stream = stdin;
  hash_table = static_cast<HashBucket*>(std::calloc(hash_table_buckets, sizeof(HashBucket)));
  pawn_hash_table =
      static_cast<PawnHashEntry*>(std::calloc(pawn_hash_entries, sizeof(PawnHashEntry)));
  // A single run has nothing to be compared with.
  const int runs = argc > 1 ? std::atoi(argv[1]) : 2;
  uint64_t first = 0;
  for (int i = 0; i < runs; i++) {
    const uint64_t nodes = Bench();
    if (i == 0) first = nodes;
    else if (nodes != first) {
      std::printf("node totals differ: %llu and %llu\n", static_cast<unsigned long long>(first),
                  static_cast<unsigned long long>(nodes));
      return 1;
    }
  }
  return 0;
}
