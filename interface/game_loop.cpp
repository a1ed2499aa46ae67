// The game loop: wait for the opponent's move (pondering meanwhile), play it,
// answer with our own, and keep the game's books: record, clocks, claims,
// draw offers, resignation and the move to ponder.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

int last_move_value;
int opponent_time_used;
int engine_time_used;

namespace {

// What pondering left for this cycle.
enum PonderState {
  kNotPondered = PONDER_NONE,
  kPonderHit = PONDER_HIT,         // the ponder search became our search
  kPonderFinished = PONDER_FINISHED,  // its result waits for the predicted move
  kPonderInterrupted = PONDER_INTERRUPTED,  // a line waits in command_buffer
};

// The value of a move that gives mate at once.
constexpr int kOwnMate = 32766;

const char* SideName(int side) { return side ? "White" : "Black"; }

void RecordMove(int side, const char* text) {
  WriteGameRecord(GameRecordIndex(shared->move_number, side), text);
}

// A result line for the interface; kept for later when it must follow the
// move line it belongs to.
struct ResultLine {
  char text[64];
};

void SetResult(ResultLine* line, const char* text) {
  CopyText(line->text, sizeof line->text, text);
}

// RepetitionDraw at `ply` for `to_move`, except that a mate on the hundredth
// half-move ends the game before the fifty-move rule could draw it.
int DrawToClaim(int ply, int to_move) {
  const int repetition = RepetitionDraw(tree0, ply, to_move);
  return repetition == 2 && Checkmated(tree0, ply, to_move) ? 0 : repetition;
}

// Draw claims in the position now on the board. `ply` holds its status and
// `to_move` is the side to move there; `mover` made the last move. Returns
// the claim's value (the mover's draw score) or `value` unchanged; the
// interface's result line goes to `result`.
int ClaimDraws(int ply, int to_move, int mover, const char* after, int value,
               ResultLine* result) {
  SharedState& s = *shared;
  const int repetition = DrawToClaim(ply, to_move);
  if (repetition == 1) {
    Print(128, "%sI claim a draw by 3-fold repetition%s.%s\n", Reverse(), after, Normal());
    SetResult(result, "1/2-1/2 {Drawn by 3-fold repetition}\n");
    value = s.draw_score[mover];
  } else if (repetition == 2) {
    Print(128, "%sI claim a draw by the 50 move rule%s.%s\n", Reverse(), after, Normal());
    SetResult(result, "1/2-1/2 {Drawn by 50-move rule}\n");
    value = s.draw_score[mover];
  }
  if (MaterialDrawToClaim()) {
    Print(128, "%sI claim a draw due to insufficient material%s.%s\n", Reverse(), after,
          Normal());
    SetResult(result, "1/2-1/2 {Insufficient material}\n");
  }
  return value;
}

void PrintResult(const ResultLine& result) {
  if (xboard_mode && result.text[0]) Print(4095, "%s", result.text);
}

// The opponent has offered a draw: accept it when our search says we stand
// no better than the threshold and the opponent still has time to play on.
void AnswerDrawOffer(int value) {
  SharedState& s = *shared;
  draw_offer_pending = 0;
  // A game that already has its result has nothing left to agree.
  if (game_decided) return;
  const int threshold =
      s.move_number < 40 || !accept_draws ? -300 : draw_score_setting;
  const bool accept = value <= threshold &&
                      (s.tc_increment != 0 || s.tc_time_remaining_opponent >= 1000);
  if (accept) {
    if (xboard_mode) {
      Print(4095, "tellics draw\n");
    } else {
      Print(128, "Draw accepted.\n");
      if (alarm_character) std::putchar(alarm_character);
      Speak(" Drawaccept");
    }
    Print(4095, "1/2-1/2 {Draw agreed}\n");
    CopyText(pgn_result, sizeof pgn_result, "1/2-1/2");
    game_decided = 1;
  } else if (xboard_mode) {
    Print(4095, "tellics decline\n");
    Print(128, "Decline\n");
  } else {
    Print(4095, "Draw declined.\n");
  }
}

// The result line and PGN result of a mate by `white` (1) or Black (0).
void MateResult(int white) {
  Print(4095, white ? "1-0 {White mates}\n" : "0-1 {Black mates}\n");
  CopyText(pgn_result, sizeof pgn_result, white ? "1-0" : "0-1");
}

// The engine has no legal move: mated or stalemated.
void NoMove(int value) {
  game_over = 1;
  if (value == -(MATE - 1)) {
    MateResult(!wtm);
    Speak(" Checkmate");
  } else if (xboard_mode) {
    Print(4095, "1/2-1/2 {stalemate}\n");
  } else {
    Print(128, "%sstalemate%s\n", Reverse(), Normal());
    Speak(" Stalemate");
  }
}

void AnnounceMove(const char* text) {
  SharedState& s = *shared;
  if (xboard_mode) {
    if (log_file) std::fprintf(log_file, "%s(%d): %s\n", SideName(wtm), s.move_number, text);
    std::printf("move %s\n", text);
    std::fflush(stdout);
  } else if (ics_mode) {
    Print(128, "*%s\n", text);
  } else {
    Print(128, "\n");
    std::printf("%s", Reverse());
    if (alarm_character) std::putchar(alarm_character);
    Speak(text);
    Print(128, "%s(%d): %s ", SideName(wtm), s.move_number, text);
    std::printf("%s", Normal());
    Print(128, "\n");
  }
}

// Keeps the expected reply as the move to ponder and the rest of the line
// for the next search.
void KeepPonderMove() {
  PathRecord& line = last_pv;
  if (line.pathl >= 2 && VerifyMove(tree0, 0, 1 - wtm, line.path[2])) {
    ponder_move = line.path[2];
    for (int i = 1; i + 2 <= line.pathl && i + 2 < MAXPLY; i++) line.path[i] = line.path[i + 2];
    line.pathl = static_cast<uint8_t>(line.pathl - 2);
    const uint8_t depth = static_cast<uint8_t>(line.path_depth - 2);
    line.path_depth = line.pathl == 0 ? 0 : (line.pathl < depth ? line.pathl : depth);
  } else {
    ponder_move = 0;
    line.pathl = 0;
    line.path_depth = 0;
  }
}

// Runs the line in command_buffer, which came from the input.
int RunLine() {
  option_trusted_line = LineTrusted();
  return Option(tree0);
}

// The end of standard input ends the program as "end" does.
[[noreturn]] void EndOfInput() {
  CopyText(command_buffer, sizeof command_buffer, "end");
  RunLine();
  TavlinExit(0);
}

}  // namespace

bool MaterialDrawToClaim() {
  if (!DeadByMaterial(tree0->position)) return false;
  // Under an interface a dead position ends the game whatever our search
  // made of it; the console claims only what the search also judged drawn.
  return xboard_mode || Drawn(tree0, last_move_value) == 2;
}

bool MoveEndsGameByClaim(int side, Move move) {
  tree0->status[65] = tree0->status[0];
  MakeMove(tree0, 65, move, side);
  const bool ends = DrawToClaim(66, 1 - side) != 0 || MaterialDrawToClaim();
  UnmakeMove(tree0, 65, move, side);
  return ends;
}

[[noreturn]] void GameLoop() {
  SharedState& s = *shared;
  for (;;) {
    // Top of the cycle.
    if (new_game) NewGame(0);
    s.opponent_start_time = static_cast<int>(ReadClock());
    input_status = 0;
    display_position = tree0->position;
    Move opponent_move = 0;
    int value = 0;
    int state = kNotPondered;
    if (!xboard_done && xboard_mode) {
      xboard_done = 1;
      Print(4095, "feature done=1\n");
    }

    // Wait for the opponent; a command leads back here, "go" and a move
    // leave.
    for (;;) {
      for (const int ping : pending_pings) Print(4095, "pong %d\n", ping);
      pending_pings.clear();
      display_position = tree0->position;
      bool line_waiting = false;
      if (state == kPonderFinished) {
        value = ponder_value;
      } else if (!(s.move_number == 1 && wtm)) {
        state = Ponder(wtm);
        if (state == kPonderHit) {
          value = s.root_value;
          opponent_move = ponder_move;
          break;
        }
        if (state == kPonderFinished) value = ponder_value;
        line_waiting = state == kPonderInterrupted;
      }

      if (!line_waiting) {
        if (!xboard_mode && !ics_mode) {
          std::printf("%s(%d): ", SideName(wtm), s.move_number);
          std::fflush(stdout);
        }
        const bool from_stdin = input_stream == stdin;
        const int got = Read(1, command_buffer, sizeof command_buffer);
        if (log_file)
          std::fprintf(log_file, "%s(%d): %s\n", SideName(wtm), s.move_number, command_buffer);
        if (got < 0 && from_stdin) EndOfInput();
        // The end of a command file: reading goes on from standard input.
      }

      s.opponent_end_time = static_cast<int>(ReadClock());
      const int result = RunLine();
      if (result != OPTION_NOT_A_COMMAND) {
        input_status = 0;
        if (result == OPTION_THINK) {
          tree0->status[1] = tree0->status[0];
          state = kNotPondered;
          break;
        }
        // A finished ponder search stays good until a move changes the game.
        if (result == OPTION_ABORT || state != kPonderFinished) state = kNotPondered;
        continue;
      }
      nargs = ReadParse(command_buffer, args, " \t;");
      opponent_move = InputMove(tree0, args[0], 0, wtm, 0, 0);
      if (!opponent_move) {
        input_status = 0;
        if (state != kPonderFinished) state = kNotPondered;
        continue;
      }
      last_pv.path[1] = 0;
      break;
    }

    // The opponent's move.
    ResultLine claim{};
    if (opponent_move) {
      RecordMove(wtm, OutputMove(tree0, opponent_move, 0, wtm));
      MakeMoveRoot(tree0, opponent_move, wtm);
      last_opponent_move = opponent_move;
      game_started = 1;
      value = ClaimDraws(0, 1 - wtm, wtm, "", value, &claim);
      PrintResult(claim);
      wtm = 1 - wtm;
      if (wtm) s.move_number++;
      opponent_time_used = s.opponent_end_time - s.opponent_start_time;
      if (!force_mode)
        Print(1, "              time used: %s\n",
              DisplayTime(static_cast<unsigned>(opponent_time_used)));
      TimeAdjust(opponent_time_used, 1);
    }
    RebuildPendingMaterial();  // piece values changed during a search
    ValidatePosition(tree0, 0, opponent_move, "Main(1)");
    if (force_mode) continue;
    // An interface takes a claim as the end of the game: the opponent's move
    // was its last, and a move of ours after it would belong to no game.
    if (xboard_mode && claim.text[0]) {
      game_over = 1;
      ForgetPonderLine();
      continue;
    }

    // Our move.
    s.engine_white = wtm;
    if (state == kPonderFinished) {
      if (ponder_move == opponent_move) {
        state = kPonderHit;
        if (!book_move) predicted++;
      } else {
        state = kNotPondered;
      }
    }
    ponder_move = 0;
    const int decided_before = game_decided;
    s.thinking = 1;
    if (state != kPonderHit) {
      if (kibitz_level) CopyText(s.kibitz_text, sizeof s.kibitz_text, "n/a");
      last_pv.path_depth = 0;
      last_pv.pathl = 0;
      display_position = tree0->position;
      tree0->status[1] = tree0->status[0];
      value = Iterate(wtm, SEARCH_NORMAL, 0);
    }
    // "force" or "new" from an interface during the search: the interface
    // has left this game, so the move found must not be sent into the next.
    if (xboard_mode && (force_mode || new_game)) {
      s.thinking = 0;
      last_pv.pathl = 0;
      last_pv.path_depth = 0;
      continue;
    }
    // Without a legal move the opponent's move has ended the game already.
    if (draw_offer_pending) {
      if (tree0->pv[0].pathl)
        AnswerDrawOffer(value);
      else
        draw_offer_pending = 0;
    }
    last_pv = tree0->pv[0];
    last_root_value = value;
    if (std::abs(value) > MATE_BOUND) last_mate_score = value;
    s.thinking = 0;

    Move move = 0;
    if (last_pv.pathl == 0) {
      NoMove(value);
    } else {
      move = last_pv.path[1];
      // Mate announcements.
      if (value >= MATE_BOUND + 1 && value <= kOwnMate - 1) {
        const int n = (MATE - value) / 2;
        Print(128, "\nmate in %d moves.\n\n", n);
        Kibitz(1, wtm, 0, 0, n, tree0->nodes_searched, 0, " ");
      } else if (value >= -kOwnMate && value <= -(MATE_BOUND + 1)) {
        const int n = (value + MATE) / 2;
        Print(128, "\nmated in %d moves.\n\n", n);
        Kibitz(1, wtm, 0, 0, -n, tree0->nodes_searched, 0, " ");
      }

      // Claims after our move, tried on the scratch plies; an interface gets
      // the result after the move it follows.
      tree0->status[65] = tree0->status[0];
      MakeMove(tree0, 65, move, wtm);
      ResultLine after_claim{};
      value = ClaimDraws(66, 1 - wtm, wtm, " after my move", value, &after_claim);
      UnmakeMove(tree0, 65, move, wtm);

      ResignOrDraw(tree0, value);
      // An interface takes a result as the end of the game: a move after it
      // would belong to no game, so we neither send it nor make it.
      if (xboard_mode && game_decided && !decided_before) {
        game_over = 1;
        ForgetPonderLine();
        continue;
      }

      char text[16];
      CopyText(text, sizeof text, OutputMove(tree0, move, 0, wtm));
      AnnounceMove(text);
      PrintResult(after_claim);
      if (value == kOwnMate) {
        MateResult(wtm);
      }

      engine_time_used = s.end_time - s.start_time;
      Print(1, "              time used: %s\n",
            DisplayTime(static_cast<unsigned>(engine_time_used)));
      TimeAdjust(engine_time_used, 0);

      RecordMove(wtm, text);
      last_move_value = value;
      MakeMoveRoot(tree0, move, wtm);
      game_started = 1;
      if (s.time_limit > 300 && log_file) {
        const Position copy = tree0->position;
        DisplayChessBoard(log_file, copy);
      }
      KeepPonderMove();
    }

    // The turn passes, also after a mate or a stalemate.
    wtm = 1 - wtm;
    if (book_move) {
      s.moves_out_of_book = 0;
      predicted++;
      if (ponder_move)
        CopyText(book_hint, sizeof book_hint, OutputMove(tree0, ponder_move, 0, wtm));
    } else {
      s.moves_out_of_book++;
    }
    if (wtm) s.move_number++;
    RebuildPendingMaterial();  // piece values changed during a search
    ValidatePosition(tree0, 0, move, "Main(2)");

    if (kibitz_level) {
      if (s.kibitz_depth)
        Kibitz(2, s.engine_white, s.kibitz_depth, s.elapsed_end - s.elapsed_start, value,
               tree0->nodes_searched, static_cast<int>(tree0->egtb_probes_successful),
               s.kibitz_text);
      else
        Kibitz(4, s.engine_white, 0, 0, 0, 0, 0, s.kibitz_text);
    }
    // Learning: the searches after the book, the book positions played, and
    // a result that the search already sees.
    if (s.moves_out_of_book)
      LearnBook(tree0, wtm, last_root_value, last_pv.path_depth + 2, 0, LEARN_RECORD);
    else
      LearnNoteBookMove();
    if (std::abs(value) > 32568) {
      const int won = s.engine_white ? 300 : -300;
      LearnBook(tree0, wtm, value < 0 ? -won : won, 0, 1, LEARN_RESULT);
    }
    if (tournament_mode == 1) {
      OptionCommand(tree0, "clock");
      Print(128, "if clocks are wrong, use 'clock' command to adjust them\n");
    }
  }
}
