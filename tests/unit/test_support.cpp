/*
 * Builds the positions and search trees that tests work on. There are two routes: NewTree and
 * SetUpFen give a test its own tree, filled by a small FEN reader here, while ResetGameForTests
 * and SetBoardForTests work on the global tree0 through the engine's own parser. FindMove and
 * InputMoveForTests then turn move text into a Move on whichever tree they are given.
 */
#include "tests/unit/test_support.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sstream>

#include "interface/interface.h"
#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"

// The once_flag makes repeated or concurrent calls build the tables a single time; later callers
// return with them ready.
void InitializeTablesForTests() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitializeTables();
    InitializeEvaluation();
  });
}

// Pairs with the aligned_alloc in NewTree, so plain delete would be wrong here.
void TreeDeleter::operator()(SearchTree* t) const { std::free(t); }

TreePtr NewTree() {
  // aligned_alloc wants a size that is a multiple of the alignment, so it is rounded up: 300 bytes
  // would become 384.
  void* mem = std::aligned_alloc(128, (sizeof(SearchTree) + 127) / 128 * 128);
  std::memset(mem, 0, sizeof(SearchTree));
  auto* tree = static_cast<SearchTree*>(mem);
  tree->last[0] = tree->move_list;
  tree->parent = ParentNone();
  return TreePtr(tree);
}

int SetUpFen(SearchTree* tree, const std::string& fen) {
  std::istringstream in(fen);
  std::string board, side = "w", castle = "-", ep = "-";
  in >> board >> side >> castle >> ep;
  Position& p = tree->position;
  std::memset(p.board, 0, sizeof p.board);
  // Squares count from a1 = 0, so a FEN board starts at a8 = 56; the first '/' moves to 48.
  int rank = 7, sq = 56;
  for (char c : board) {
    if (c == '/') {
      sq = 8 * --rank;
      continue;
    }
    if (c >= '1' && c <= '8') {
      sq += c - '0';
      continue;
    }
    const char* letters = "pnbrqk";
    const char* hit = std::strchr(letters, std::tolower(c));
    // The place in the string gives the piece type and case gives the sign: 'N' is stored as 2,
    // 'n' as -2.
    int type = static_cast<int>(hit - letters) + 1;
    p.board[sq++] = static_cast<int8_t>(std::isupper(c) ? type : -type);
  }
  PositionStatus& s = tree->status[0];
  s = PositionStatus{};
  for (char c : castle) {
    if (c == 'K') s.castle[WHITE] |= 1;
    if (c == 'Q') s.castle[WHITE] |= 2;
    if (c == 'k') s.castle[BLACK] |= 1;
    if (c == 'q') s.castle[BLACK] |= 2;
  }
  // For example, "e3" becomes 2 * 8 + 4 = 20.
  if (ep != "-") s.enpassant = static_cast<uint8_t>((ep[1] - '1') * 8 + ep[0] - 'a');
  RecomputePosition(p, s);
  tree->rep_index[0] = tree->rep_index[1] = 0;
  tree->last[0] = tree->move_list;
  return side == "w" ? WHITE : BLACK;
}

// Matches against generated moves, captures first, and returns 0 if none fits; "e2e4" looks for
// from 12, to 28.
Move FindMove(SearchTree* tree, int ply, int wtm, const std::string& text) {
  Move list[256];
  Move* end = GenerateCaptures(tree, ply, wtm, list);
  end = GenerateNonCaptures(tree, ply, wtm, end);
  int from = (text[1] - '1') * 8 + text[0] - 'a';
  int to = (text[3] - '1') * 8 + text[2] - 'a';
  int promote = 0;
  if (text.size() > 4) promote = static_cast<int>(std::strchr("pnbrq", text[4]) - "pnbrq") + 1;
  for (Move* m = list; m < end; m++)
    if (From(*m) == from && To(*m) == to && Promote(*m) == promote) return *m;
  return 0;
}

// ---- Game position helpers -------------------------------------------------

void ResetGameForTests() {
  alignas(SharedState) static unsigned char block[sizeof(SharedState)];
  if (!shared) shared = new (block) SharedState{};
  InitializeSharedData();
  // Ownership leaves the smart pointer, so one tree0 is kept and wiped on each reset.
  if (!tree0) tree0 = NewTree().release();
  std::memset(static_cast<void*>(tree0), 0, sizeof(SearchTree));
  tree0->last[0] = tree0->move_list;
  tree0->parent = ParentNone();
  tree0->in_use = 1;
  tree0->split_ply = 1;
  initial_fen[0] = '\0';
  log_file = nullptr;
  output_format = 0;
  post = kibitz_level = channel = ics_mode = 0;
  channel_title[0] = '\0';
  num_ponder_moves = 0;
  InitializeChessBoard(&tree0->status[0]);
}

void SetBoardForTests(const std::string& fen, int special) {
  // Static storage keeps the word pointers valid after return, but each call overwrites them.
  // tree0 must already exist.
  static char storage[PARSE_WORDS][PARSE_WORD_LENGTH];
  static char* words[PARSE_WORDS];
  for (int i = 0; i < PARSE_WORDS; i++) words[i] = storage[i];
  const int nargs = ReadParse(fen.c_str(), words, " ;");
  SetBoard(&tree0->status[0], nargs, words, special);
}

Move InputMoveForTests(SearchTree* tree, const std::string& text, int ply,
                       int wtm, int silent, int use_ponder_list) {
  // InputMove takes a writable buffer, so the caller's string is copied.
  std::string copy = text;
  return InputMove(tree, copy.data(), ply, wtm, silent, use_ponder_list);
}
