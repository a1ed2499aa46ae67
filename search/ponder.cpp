// Thinking on the opponent's time: pick the reply we expect, make it, and
// search our answer until the opponent moves.
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

int ponder_value;

namespace {

// Room for every pseudo-legal move of a position, captures and the rest.
constexpr int kGenerateRoom = 2 * MAX_MOVES_PER_PLY;

// Piped console input and batch mode are never polled during a search, and
// lines of a command file are read by the loop itself: a ponder search there
// would never hear that the opponent has moved.
bool InputReachesSearch() {
  if (batch_mode || input_stream != stdin) return false;
  return xboard_mode || ics_mode || PlatformIsTerminal(0);
}

// A kept line or a table entry may belong to another position: only a move
// that is legal here may be made.
bool Playable(int wtm, Move move) { return move && VerifyMove(tree0, 0, wtm, move); }

void ReportIllegal(int source, Move move, bool with_move) {
  Print(4095, "ERROR.  ponder_move is illegal (%d).\n", source);
  Print(4095, "ERROR.  PV pathl=%d\n", last_pv.pathl);
  if (with_move) Print(4095, "ERROR.  move=%u  %x\n", move, move);
}

void ClearKillers() {
  for (auto& pair : tree0->killers) pair[0] = pair[1] = 0;
}

// The short search of the game position from the opponent's side that
// supplies a move to ponder when nothing else does. False: no move.
bool Puzzle(int wtm) {
  SharedState& s = *shared;
  TimeSet(SEARCH_PUZZLE);
  if (s.time_limit < 20) return false;
  s.puzzling = 1;
  tree0->status[1] = tree0->status[0];
  Print(128, "              puzzling over a move to ponder.\n");
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  ClearKillers();
  Iterate(wtm, SEARCH_PUZZLE, 0);
  ClearKillers();
  s.puzzling = 0;
  const PathRecord& line = tree0->pv[0];
  if (!line.pathl) return false;
  ponder_move = line.path[1];
  // The rest of the line is what we expect after the predicted move.
  for (int k = 1; k < line.pathl && k + 1 < MAXPLY; k++) last_pv.path[k] = line.path[k + 1];
  last_pv.pathl = static_cast<uint8_t>(line.pathl - 1);
  last_pv.path_depth = 0;
  if (!Playable(wtm, ponder_move)) {
    ponder_move = 0;
    ReportIllegal(3, 0, false);
    return false;
  }
  return true;
}

// The opponent's legal replies, so that a typed move is read quickly while
// the predicted move stands on the board.
void BuildPonderMoves(int wtm) {
  Move list[kGenerateRoom];
  Move* end = GenerateCaptures(tree0, 0, wtm, list);
  end = GenerateNonCaptures(tree0, 0, wtm, end);
  int n = static_cast<int>(end - list);
  if (n > MAX_PONDER_MOVES) n = MAX_PONDER_MOVES;
  for (int i = 0; i < n; i++) {
    MakeMove(tree0, 0, list[i], wtm);
    const bool illegal = Attacked(tree0, KingSquare(tree0->position, wtm), 1 - wtm);
    UnmakeMove(tree0, 0, list[i], wtm);
    ponder_moves[i] = illegal ? 0 : list[i];
  }
  num_ponder_moves = n;
}

}  // namespace

Move PonderCandidate(int wtm) {
  if (ponder_move && !Playable(wtm, ponder_move)) {
    ReportIllegal(1, ponder_move, true);
    ponder_move = 0;
  }
  if (ponder_move) return ponder_move;
  int alpha = -999999, threat = 0;
  tree0->hash_move[0] = 0;
  HashProbe(tree0, 0, 0, wtm, &alpha, 999999, &threat);
  const Move table_move = tree0->hash_move[0];
  if (table_move && !Playable(wtm, table_move)) {
    ReportIllegal(2, table_move, true);
    return 0;
  }
  return table_move;
}

int Ponder(int wtm) {
  SharedState& s = *shared;
  if (!ponder || force_mode || game_over || !InputReachesSearch() || CheckInput())
    return PONDER_NONE;
  const int saved_move_number = s.move_number;
  CopyText(hint, sizeof hint, "none");

  // The move to ponder: the kept line, else the table, else a short search.
  ponder_move = PonderCandidate(wtm);
  if (!ponder_move && !Puzzle(wtm)) return PONDER_NONE;
  // Under an interface such a move is the game's last: we would search an
  // answer that we may never play, and its claim must come at once.
  if (xboard_mode && MoveEndsGameByClaim(wtm, ponder_move)) return PONDER_NONE;

  // Announce it.
  const char* text = OutputMove(tree0, ponder_move, 0, wtm);
  Print(128, "%s(%d): %s [pondering]\n", wtm ? "White" : "Black", s.move_number, text);
  CopyText(hint, sizeof hint, text);
  if (post) {
    std::printf("Hint: %s\n", hint);
    std::fflush(stdout);
  }

  BuildPonderMoves(wtm);

  // Search our answer to the predicted move.
  MakeMove(tree0, 0, ponder_move, wtm);
  const Move saved_opponent_move = last_opponent_move;
  last_opponent_move = ponder_move;
  if (kibitz_level) CopyText(s.kibitz_text, sizeof s.kibitz_text, "n/a");
  s.thinking = 0;
  s.pondering = 1;
  if (!wtm) s.move_number++;
  ponder_value = Iterate(1 - wtm, SEARCH_NORMAL, 0);
  last_opponent_move = saved_opponent_move;
  s.move_number = saved_move_number;
  s.pondering = 0;
  s.thinking = 0;
  UnmakeMove(tree0, 0, ponder_move, wtm);

  if (input_status == INPUT_PREDICTED) return PONDER_HIT;
  if (input_status == INPUT_ABORT) return PONDER_INTERRUPTED;
  return PONDER_FINISHED;
}
