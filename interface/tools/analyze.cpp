// Analyze mode: search the game position without end, show the lines as they
// change, and between searches take moves for either side, take-backs and
// any command. Also the text of a principal variation with move numbers.
#include <algorithm>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// 64 moves with move numbers fit with room to spare.
char pv_text[2048];

__attribute__((format(printf, 2, 3))) void Append(size_t& length, const char* format, ...) {
  if (length + 1 >= sizeof pv_text) return;
  va_list ap;
  va_start(ap, format);
  const int n = std::vsnprintf(pv_text + length, sizeof pv_text - length, format, ap);
  va_end(ap);
  if (n > 0) length += static_cast<size_t>(n);
  if (length >= sizeof pv_text) length = sizeof pv_text - 1;
}

void Prompt() {
  if (xboard_mode) return;
  std::printf("analyze.%s(%d): ", wtm ? "White" : "Black", shared->move_number);
  std::fflush(stdout);
}

// Takes `n` moves back by rebuilding the position from the game record.
void TakeBack(int n) {
  SharedState& s = *shared;
  for (int i = 0; i < n; i++) {
    wtm = 1 - wtm;
    if (!wtm) s.move_number--;
    if (s.move_number < 1) {
      s.move_number = 1;
      wtm = WHITE;
    }
  }
  OptionCommand(tree0, "reset %d", s.move_number);
}

// Plays a move typed for the side to move into the game and its record.
bool PlayTypedMove() {
  SharedState& s = *shared;
  const Move move = InputMove(tree0, args[0], 0, wtm, 1, 0);
  if (!move) return false;
  char text[16];
  CopyText(text, sizeof text, OutputMove(tree0, move, 0, wtm));
  WriteGameRecord(GameRecordIndex(s.move_number, wtm), text);
  Print(128, "%s(%d): ", wtm ? "White" : "Black", s.move_number);
  Print(128, "%s\n", text);
  Speak(text);
  MakeMoveRoot(tree0, move, wtm);
  display_position = tree0->position;
  last_mate_score = 0;
  if (log_file) DisplayChessBoard(log_file, tree0->position);
  wtm = 1 - wtm;
  if (wtm) s.move_number++;
  return true;
}

// The next line for analyze mode; false at the end of standard input.
bool TakeLine() {
  if (input_status) {
    // The line that stopped the search, already echoed.
    nargs = ReadParse(command_buffer, args, " \t;");
    // An empty line here means that the interface has gone.
    return nargs > 0 || !InputEnded();
  }
  for (;;) {
    const bool from_stdin = input_stream == stdin;
    if (Read(1, command_buffer, sizeof command_buffer) < 0 && from_stdin) return false;
    nargs = ReadParse(command_buffer, args, " \t;");
    Print(128, "%s\n", command_buffer);
    // Clock updates are for games, not for analysis.
    if (nargs && std::strstr(args[0], "timeleft")) {
      Prompt();
      continue;
    }
    return true;
  }
}

// The last line of a search that ended by itself, also one that the noise
// rule kept back: an interface that waits for an analysis line gets one.
void ShowFinalLine(int value) {
  SharedState& s = *shared;
  // A search that ran through every iteration counts one beyond the last.
  s.iteration_depth = std::min(s.iteration_depth, MAX_ITERATION_DEPTH);
  if (s.noise_exceeded) return;
  s.noise_exceeded = 1;
  DisplayPV(tree0, 5, wtm, s.elapsed_end - s.elapsed_start, value, &tree0->pv[0]);
}

}  // namespace

int analysis_ended;

void Analyze() {
  SharedState& s = *shared;
  const int saved_swindle_mode = swindle_mode;
  swindle_mode = 0;
  analyze_mode = 1;
  ponder_move = 0;
  if (!xboard_mode) s.display_options |= 1 | 2 | 4;
  std::printf("Analyze Mode: type \"exit\" to terminate.\n");
  std::fflush(stdout);

  for (;;) {
    // Search until a line stops it (or depth and mate limits do).
    s.pondering = 1;
    last_pv.path_depth = 0;
    last_pv.pathl = 0;
    input_status = 0;
    tree0->status[1] = tree0->status[0];
    analysis_ended = 0;
    const int value = Iterate(wtm, SEARCH_NORMAL, 0);
    s.pondering = 0;
    // Stopped by a line, the search has nothing to tell; its own limits (a
    // mate, the depth or the nodes) end it with a result. A book move and a
    // position without moves had no search.
    if ((!s.abort_search || s.time_abort) && !book_move && s.n_root_moves) {
      ShowFinalLine(value);
      analysis_ended = 1;
    }
    if (book_move) s.moves_out_of_book = 0;
    Prompt();

    if (!TakeLine()) break;
    if (nargs && !std::strcmp(args[0], "exit")) break;
    if (nargs && OptionMatch("back", args[0])) {
      // More half-moves than any game has would only spin; 0 or less takes
      // nothing back and only replays the game to where it stands.
      int n = 1;
      if (nargs > 1 && !ReadNumber(args[1], "moves to take back", INT_MIN, 20000, &n)) continue;
      TakeBack(n);
      display_position = tree0->position;
      continue;
    }
    option_trusted_line = LineTrusted();
    if (Option(tree0) != OPTION_NOT_A_COMMAND) {
      display_position = tree0->position;
      continue;
    }
    nargs = ReadParse(command_buffer, args, " \t;");
    if (!PlayTypedMove()) {
      std::printf("illegal move: %s\n", command_buffer);
      std::fflush(stdout);
      display_position = tree0->position;
    }
  }

  analyze_mode = 0;
  analysis_ended = 0;
  std::printf("analyze complete.\n");
  std::fflush(stdout);
  s.pondering = 0;
  swindle_mode = saved_swindle_mode;
}

int CommandAnalyze(SearchTree*) {
  // Sent again during an analysis: the analysis simply starts over.
  if (analyze_mode) return OPTION_HANDLED;
  Analyze();
  return OPTION_HANDLED;
}

const char* FormatPV(SearchTree* tree, int wtm, const PathRecord& pv) {
  int move_number = shared->move_number;
  const bool numbers = shared->display_options & 64;
  size_t length = 0;
  pv_text[0] = 0;
  if (numbers) {
    Append(length, " %d.", move_number);
    if (!wtm) Append(length, " ...");
  }
  const int last = pv.pathl < MAXPLY - 1 ? pv.pathl : MAXPLY - 1;
  int side = wtm;
  for (int i = 1; i <= last; i++) {
    Append(length, " %s", OutputMove(tree, pv.path[i], i, side));
    MakeMove(tree, i, pv.path[i], side);
    if (!side) move_number++;
    side = 1 - side;
    if (i < last && numbers && side) Append(length, " %d.", move_number);
  }
  for (int i = last; i >= 1; i--) {
    side = 1 - side;
    UnmakeMove(tree, i, pv.path[i], side);
  }
  return pv_text;
}
