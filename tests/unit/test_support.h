// Helpers shared by the unit tests.
#pragma once

#include <memory>
#include <string>

#include "common.h"

// Builds the start-up tables once (safe to call repeatedly).
void InitializeTablesForTests();

// A zeroed, 128-byte aligned tree like the engine's own.
struct TreeDeleter {
  void operator()(SearchTree* t) const;
};
using TreePtr = std::unique_ptr<SearchTree, TreeDeleter>;
TreePtr NewTree();

// Minimal FEN reader for the board-core tests: board, side, castling, en
// passant. Returns the side to move.
int SetUpFen(SearchTree* tree, const std::string& fen);

// Move from "e2e4"-style text, looked up among the generated moves.
Move FindMove(SearchTree* tree, int ply, int wtm, const std::string& text);
