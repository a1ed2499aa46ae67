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

// ---- Game position helpers (tree0, shared block, FEN through SetBoard) ----

// Gives the shared block its defaults and tree0 a fresh start position;
// closes no files but forgets log_file, initial_fen and the output settings.
void ResetGameForTests();
// Splits `fen` as the command line does and hands it to SetBoard.
void SetBoardForTests(const std::string& fen, int special = 0);
// Writes and reads back move text on a scratch copy of `text`.
Move InputMoveForTests(SearchTree* tree, const std::string& text, int ply,
                       int wtm, int silent = 0, int use_ponder_list = 0);
