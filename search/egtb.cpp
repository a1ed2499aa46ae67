// Tablebase probes from the search, and the line of best play that the
// tables give.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/tablebase.h"
#include "position/position.h"
#include "search/search.h"

// Turns a position into the piece counts and square lists of the endgame tables, reads the stored
// value as a search score, and can follow such scores move by move to write out a line of play.
// EGTBProbe answers for one position. TablebaseLine takes a probe of that shape as an argument,
// plays the best move repeatedly on the tree itself and takes the moves back before it returns.
// EGTBPV joins the two and prints the text, once egtb_initialized is nonzero.
int egtb_initialized;
void* egtb_cache;
uint64_t egtb_cache_size = EGTB_DEFAULT_CACHE_SIZE;
uint64_t egtb_index_memory;

namespace {

void AppendMoveNumber(std::string& text, const char* format, int n) {
  char number[16];
  std::snprintf(number, sizeof number, format, n);
  text += number;
}

}  // namespace

// Returns 1 with *score set in the view of the side to move, or 0 with *score untouched when no
// table answers, so test the result before reading it.
int EGTBProbe(SearchTree* tree, int ply, int wtm, int* score) {
  const Position& p = tree->position;
  const PositionStatus& status = tree->status[ply];
  // The tables know nothing of castling.
  if (status.castle[WHITE] > 0 || status.castle[BLACK] > 0) return 0;

  // Counters and square lists, each type from the highest square down.
  int counters[TB_COUNTERS];
  int squares[2][TB_LIST_SIZE] = {};  // by side, Black first
  for (int side : {WHITE, BLACK}) {
    for (int type = PAWN; type <= QUEEN; type++) {
      Bitboard men = p.bitboards[side][type];
      int n = 0;
      for (; men; n++) {
        // The lists have room for three of a kind, and no table holds more.
        if (n == TB_MEN_PER_TYPE) return 0;
        const int square = MSB(men);
        // Each type owns three consecutive slots: the second man of the type after PAWN goes to 3
        // * 1 + 1 = 4, however many pawns there are.
        squares[side][TB_MEN_PER_TYPE * (type - PAWN) + n] = square;
        men ^= Bitboard{1} << square;
      }
      counters[(side == WHITE ? 0 : 5) + type - PAWN] = n;
    }
    squares[side][TB_KING_SLOT] = KingSquare(p, side);
  }

  int id = IDescFindFromCounters(counters);
  if (!id) return 0;
  const int* first = squares[WHITE];
  const int* second = squares[BLACK];
  int side = wtm ? 0 : 1;
  int invert = 0;
  // A negative id means the table holds this material with the colours exchanged, so the square
  // lists swap, the side index flips and invert tells the index function.
  if (id < 0) {
    id = -id;
    first = squares[BLACK];
    second = squares[WHITE];
    side = wtm ? 1 : 0;
    invert = 1;
  }
  if (!FRegisteredFun(id, side)) return 0;
  const TbIndexFunction index_of = PfnIndCalcFun(id, side);
  if (!index_of) return 0;
  const int enpassant = status.enpassant ? status.enpassant : TB_NO_ENPASSANT;
  const int v = L_TbtProbeTable(id, side, index_of(first, second, enpassant, invert));
  if (v == TB_UNKNOWN) return 0;
  // One step of v is worth two points of score: 32766 gives 32766 and 32765 gives 32764, while
  // -32766 gives -32768.
  if (v > 0) *score = 2 * v - 32766;
  else if (v < 0) *score = 2 * v + 32764;
  else *score = shared->draw_score[wtm];
  return 1;
}

std::string TablebaseLine(SearchTree* tree, int wtm, TablebaseProbe probe) {
  SharedState& s = *shared;
  tree->status[1] = tree->status[0];
  if (tree->status[1].castle[WHITE] || tree->status[1].castle[BLACK]) return "";
  int root_value;
  if (!probe(tree, 1, wtm, &root_value)) return "";

  // The walk makes its moves at ply 1; the game's repetition lists must come
  // out of it as they went in, even when a long line has shrunk them.
  const int saved_rep_index[2] = {tree->rep_index[0], tree->rep_index[1]};
  std::array<uint64_t, 2 * REP_LIST_SIZE> saved_rep_list;
  std::copy(&tree->rep_list[0][0], &tree->rep_list[0][0] + saved_rep_list.size(),
            saved_rep_list.begin());

  constexpr int kLongestLine = 1023;
  struct LinePosition {
    uint64_t key;  // hash key, compared for repetitions
    uint64_t pawn_key;
    PositionStatus status;
    Move move;  // the move played from it
    int side;
  };
  std::vector<LinePosition> line;
  const bool numbers = s.display_options & 64;
  int move_number = s.move_number;
  std::string text;
  if (numbers) {
    AppendMoveNumber(text, "%d.", move_number);
    if (!wtm) text += " ...";
  }

  int side = wtm;
  for (int i = 0; i < kLongestLine; i++) {
    LinePosition here{tree->position.hash_key, tree->position.pawn_hash_key, tree->status[1], 0,
                      side};
    std::array<Move, MAX_MOVES_PER_PLY> moves;
    Move* end = GenerateCaptures(tree, 1, side, moves.data());
    end = GenerateNonCaptures(tree, 1, side, end);

    int best = -INFINITE_BOUND, legal = 0;
    bool only_best = false;
    for (Move* m = moves.data(); m < end; m++) {
      MakeMove(tree, 1, *m, side);
      if (Attacked(tree, KingSquare(tree->position, side), 1 - side)) {
        UnmakeMove(tree, 1, *m, side);
        continue;
      }
      legal++;
      int value;
      // Bare kings are scored as a draw without a probe. Other positions are probed at ply 2 with
      // the opponent to move, hence the sign change.
      if (tree->position.TotalAllPieces == 2) {
        value = s.draw_score[side];
      } else if (probe(tree, 2, 1 - side, &value)) {
        value = -value;
      } else {
        UnmakeMove(tree, 1, *m, side);
        continue;
      }
      // Only a strictly higher value replaces the choice, so the first generated of equal moves is
      // played; a later equal one just clears only_best.
      if (value > best) {
        best = value;
        here.move = *m;
        only_best = true;
      } else if (value == best) {
        only_best = false;
      }
      UnmakeMove(tree, 1, *m, side);
    }
    if (!here.move) break;

    if (numbers && i > 0 && side == WHITE) AppendMoveNumber(text, " %d.", move_number);
    text += " ";
    text += OutputMove(tree, here.move, 1, side);
    if (text.find('#') == std::string::npos && legal > 1 && only_best) text += "!";

    line.push_back(here);
    MakeMove(tree, 1, here.move, side);
    // The next move is made at ply 1 again, so the status left at ply 2 must become its starting
    // state.
    tree->status[1] = tree->status[2];
    side = 1 - side;
    if (side == WHITE) move_number++;

    bool repeated = false;
    // Steps of two compare positions with the same side to move; here is line[i], so the search
    // starts at line[i - 2].
    for (int j = i - 2; j >= 0 && !repeated; j -= 2) repeated = line[j].key == here.key;
    if (repeated || text.find('#') != std::string::npos) break;
  }

  // Take the line back, each move from the state it was made in.
  for (auto it = line.rbegin(); it != line.rend(); ++it) {
    // Later moves reused ply 1, so its status and both keys come from the record before UnmakeMove
    // runs.
    tree->status[1] = it->status;
    tree->save_hash_key[1] = it->key;
    tree->save_pawn_hash_key[1] = it->pawn_key;
    UnmakeMove(tree, 1, it->move, it->side);
  }
  tree->status[1] = tree->status[0];
  tree->rep_index[0] = saved_rep_index[0];
  tree->rep_index[1] = saved_rep_index[1];
  std::copy(saved_rep_list.begin(), saved_rep_list.end(), &tree->rep_list[0][0]);

  if (line.empty()) return "";
  if (!numbers && !text.empty() && text[0] == ' ') text.erase(0, 1);
  return text;
}

void PrintWrappedLine(const std::string& text) {
  constexpr size_t kLongest = 72, kFirstCut = 64, kLastCut = 79, kHardCut = 80;
  size_t start = 0;
  while (text.size() - start > kLongest) {
    size_t cut = text.find(' ', start + kFirstCut);
    // A blank at offsets 64 to 79 ends the row: one at 70 prints 70 characters and the next row
    // starts at 71.
    const bool at_blank = cut != std::string::npos && cut <= start + kLastCut;
    if (!at_blank) cut = start + kHardCut;
    std::printf("%s\n", text.substr(start, cut - start).c_str());
    // A cut without a blank loses no character.
    start = at_blank ? cut + 1 : cut;
  }
  std::printf("%s\n", text.substr(start).c_str());
  std::fflush(stdout);
}

void EGTBPV(SearchTree* tree, int wtm) {
  if (!egtb_initialized) return;
  const std::string text = TablebaseLine(tree, wtm, EGTBProbe);
  if (!text.empty()) PrintWrappedLine(text);
}
