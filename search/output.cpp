// Reporting search results: new best root moves, principal variations and
// compact counts.
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// Appends to a fixed buffer, never past its end (a long line is cut, but
// always between moves, since each append is whole or dropped).
struct Text {
  char buffer[PV_TEXT_SIZE] = {};
  size_t length = 0;
  void Append(const char* format, auto... args) {
    char piece[64];
    const int n = std::snprintf(piece, sizeof piece, format, args...);
    if (n <= 0 || static_cast<size_t>(n) >= sizeof piece) return;
    if (length + n >= sizeof buffer) return;
    std::memcpy(buffer + length, piece, static_cast<size_t>(n) + 1);
    length += n;
  }
};

// Copies `from` into `to`, cut after the last whole move that fits.
void CopyWholeMoves(char* to, size_t size, const char* from) {
  size_t n = std::strlen(from);
  if (n >= size) {
    n = size - 1;
    while (n > 0 && from[n] != ' ') n--;
  }
  std::memcpy(to, from, n);
  to[n] = 0;
}

void UpdateNoise(const SearchTree* tree) {
  shared->noise_exceeded =
      shared->noise_exceeded ||
      static_cast<uint64_t>(shared->noise_level) < tree->nodes_searched;
}

}  // namespace

void Output(SearchTree* tree, int value, int bound) {
  SharedState& s = *shared;
  UpdateNoise(tree);
  if (s.abort_search) return;
  s.kibitz_depth = s.iteration_depth;

  // The new best move goes to the front of the root list.
  for (int i = 0; i < s.n_root_moves; i++) {
    if (s.root_moves[i].move != tree->current_move[1]) continue;
    if (i > 0) {
      const RootMove best = s.root_moves[i];
      for (int j = i; j > 0; j--) s.root_moves[j] = s.root_moves[j - 1];
      s.root_moves[0] = best;
      s.easy_move = 0;
    }
    break;
  }
  s.elapsed_end = static_cast<int>(ReadClock());

  PathRecord& line = tree->pv[1];
  if (value < bound) {
    const bool has_move = line.pathl >= 1;
    if (has_move) UnmakeMove(tree, 1, line.path[1], s.root_wtm);
    DisplayPV(tree, 6, s.root_wtm, s.elapsed_end - s.elapsed_start, value, &line);
    if (has_move) MakeMove(tree, 1, line.path[1], s.root_wtm);
  } else if (tree->current_move[1] != line.path[1]) {
    line.path[1] = tree->current_move[1];
    line.pathl = 1;
    line.path_end = 0;
    line.path_depth = static_cast<uint8_t>(s.iteration_depth);
  }
  tree->pv[0] = line;
  tree0->pv[0] = line;
}

void DisplayPV(SearchTree* tree, int type, int wtm, int time, int value,
               PathRecord* pv) {
  SharedState& s = *shared;
  UpdateNoise(tree);
  int waiting_big = 0;
  for (int i = 0; i < s.n_root_moves; i++)
    if (!(s.root_moves[i].status & ROOT_SEARCHED) &&
        (s.root_moves[i].status & ROOT_DO_NOT_SPLIT))
      waiting_big++;
  const int level = type == 5 ? 4 : 2;
  const bool numbers = s.display_options & 64;

  Text text;
  int n = s.move_number;
  if (numbers) {
    text.Append(" %d.", n);
    if (!wtm) text.Append("%s", " ...");
  }
  int side = wtm;
  int made = 0;
  for (int i = 1; i <= pv->pathl && i < MAXPLY; i++) {
    text.Append(" %s", OutputMove(tree, pv->path[i], i, side));
    MakeMove(tree, i, pv->path[i], side);
    made = i;
    if (!side) n++;
    if (i < pv->pathl && numbers && !side) text.Append(" %d.", n);
    side = 1 - side;
  }
  if (pv->path_end == 1) {
    // Continue the line from the transposition table until it repeats.
    for (int i = pv->pathl + 1; i < MAXPLY; i++) {
      int alpha = 0, threat = 0;
      HashProbe(tree, i, 0, side, &alpha, 0, &threat);
      const Move move = tree->hash_move[i];
      if (!move || !ValidMove(tree, i, side, move)) break;
      bool repeats = false;
      for (int j = 1; j < i; j++) repeats |= pv->path[j] == move;
      if (repeats) break;
      // A table move can be pseudo-legal yet leave the king in check.
      MakeMove(tree, i, move, side);
      const bool legal = !Attacked(tree, KingSquare(tree->position, side), 1 - side);
      UnmakeMove(tree, i, move, side);
      if (!legal) break;
      pv->path[i] = move;
      pv->pathl = static_cast<uint8_t>(i);
      if (numbers && side) text.Append(" %d.", n);
      text.Append(" %s", OutputMove(tree, move, i, side));
      MakeMove(tree, i, move, side);
      made = i;
      if (!side) n++;
      side = 1 - side;
    }
    text.Append("%s", " <HT>");
  } else if (pv->path_end == 2) {
    text.Append("%s", " <EGTB>");
  }
  CopyWholeMoves(s.kibitz_text, sizeof s.kibitz_text, text.buffer);
  if (waiting_big > 1 && s.max_threads > 1) text.Append(" (s=%d)", waiting_big);

  if (s.noise_exceeded) {
    Lock(s.print_lock);
    Print(level, "               ");
    Print(level, type == 6 ? "%2i   %s%s   " : "%2i-> %s%s   ", s.iteration_depth,
          DisplayTime(static_cast<unsigned>(time)), DisplayEvaluation(value, wtm));
    // Lines of at least 34 characters, broken at blanks, continued under the
    // first move.
    const char* rest = text.buffer[0] ? text.buffer + 1 : text.buffer;
    for (;;) {
      const size_t len = std::strlen(rest);
      const char* blank = len > 34 ? std::strchr(rest + 34, ' ') : nullptr;
      if (!blank) break;
      Print(level, "%.*s\n", static_cast<int>(blank - rest), rest);
      Print(level, "%36s", "");
      rest = blank + 1;
    }
    Print(level, "%s\n", rest);
    Kibitz(type, wtm, s.iteration_depth, s.elapsed_end - s.elapsed_start, value,
           tree->nodes_searched, static_cast<int>(tree->egtb_probes_successful),
           s.kibitz_text);
    Unlock(s.print_lock);
  }

  // Take the line back, last move first.
  side = wtm;
  for (int i = 1; i <= made; i++) side = 1 - side;
  for (int i = made; i >= 1; i--) {
    side = 1 - side;
    UnmakeMove(tree, i, pv->path[i], side);
  }
}
