// Game, position, clock and history commands, and the game record they keep.
#include <time.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "search/search.h"
#include "position/position.h"

namespace {

// WriteGameRecord pads or cuts a move to nine characters and adds a newline, so record i always
// starts at byte 10 * i. The seeks here rely on this size, and it has to change together with the
// "%9.9s\n" format.
constexpr int kRecordSize = 10;

// Words of the line again, keeping '/' inside them (paths, FEN boards).
void SplitKeepingSlashes(const char* delimiters) {
  // This overwrites args and nargs, so callers read their words only after it.
  nargs = ReadParse(command_buffer, args, delimiters);
}

// Number of half-moves the game record holds for the current position.
// Number of half-moves the record holds up to move `move_number` with `side`
// to move. A typed move number can be anything: the count is kept in range.
int RecordsBefore(long long move_number, int side) {
  // Move 12 with White to move gives 2 * 12 - 1 - 1 = 22 half-moves, with Black to move 23. The
  // upper bound keeps index times kRecordSize within an int, and the product is taken in long long
  // so that it cannot overflow first.
  return static_cast<int>(std::clamp(2 * move_number - side - 1, -1LL,
                                     static_cast<long long>(INT_MAX / kRecordSize)));
}
// The count comes from the move number and the side to move, not from the file. The file may hold
// fewer records, or older ones beyond the count, so readers still check what ReadGameRecord
// returns.
int RecordCount() { return RecordsBefore(shared->move_number, wtm); }

// The value 2, which CommandTimeConsole sets when sudden death begins at the secondary control,
// still has a first control to reach and takes the second branch.
void PrintControl() {
  if (shared->tc_sudden_death == 1)
    Print(128, "Sudden-death time control in effect\n");
  else
    Print(128, "%d moves to next time control (Tavlin)\n", shared->tc_moves_remaining);
}

// Limits of what a clock command accepts: far beyond any real game, and
// small enough that no sum or product of the time allocation overflows.
constexpr int kMaxClockMinutes = 60000;  // 1000 hours
constexpr int kMaxClockSeconds = 60 * kMaxClockMinutes;
// That is 360,000,000 centiseconds, which fits a 32-bit int with room for nearly six such values.
constexpr int kMaxClock = 100 * kMaxClockSeconds;  // centiseconds
constexpr int kMaxMoves = 10000;  // move counts and move numbers
// Taking moves back replays up to the current move, which a game may carry
// past the largest number mn takes.
constexpr int kMaxReplayMove = 10 * kMaxMoves;
constexpr int kMaxIncrementSeconds = 3600;
constexpr int kMaxOperatorSeconds = 3600;
constexpr int kMaxDepth = 60;  // iterations stop there anyway

// A clock time in centiseconds: minutes, or minutes:seconds when it holds a
// colon (as interfaces send fractions of a minute); -1 after a message.
int MinutesOrClock(const char* word, const char* what) {
  // With a colon the last field is seconds, so "5:30" is 330 seconds and gives 33000, while a
  // plain "5" is minutes and gives 30000. ClockMinutes reads the same "5:30" as hours and minutes,
  // so the two are not interchangeable.
  if (std::strchr(word, ':')) {
    const int seconds = ParseTime(word);
    // ParseTime has printed its own message by now, so the failure is passed on without a second
    // one.
    if (seconds < 0) return -1;
    if (seconds > kMaxClockSeconds) {
      ReportNumber(NUMBER_OUT_OF_RANGE, what, word, 0, kMaxClockSeconds);
      return -1;
    }
    return 100 * seconds;
  }
  int minutes = 0;
  if (!ReadNumber(word, what, 0, kMaxClockMinutes, &minutes)) return -1;
  return 6000 * minutes;
}

// [hours:]minutes as the clock and settc commands take them, in
// centiseconds; -1 after a message.
int ClockMinutes(const char* word, const char* what) {
  // ParseTime counts in units of the last field, which is minutes here: "1:30" gives 90 and the
  // result is 540000 centiseconds.
  const int minutes = ParseTime(word);
  if (minutes < 0) return -1;
  if (minutes > kMaxClockMinutes) {
    ReportNumber(NUMBER_OUT_OF_RANGE, what, word, 0, kMaxClockMinutes);
    return -1;
  }
  return 6000 * minutes;
}

// A clock an interface reports in `scale` units; a flag that has fallen
// comes as a negative time and counts as none left.
bool ReadReportedClock(const char* word, const char* what, int scale, int* cs) {
  // Dividing the limit by the scale bounds the product as well: at scale 100 up to 3,600,000 is
  // accepted, and value * scale stays within kMaxClock. On failure *cs is left as it was.
  int value = 0;
  if (!ReadNumber(word, what, -kMaxClock / scale, kMaxClock / scale, &value)) return false;
  *cs = std::max(0, value) * scale;
  return true;
}

}  // namespace

// ---- The game record ----------------------------------------------------------

int GameRecordIndex(int move_number, int side) {
  // White's move 1 is record 0, Black's is record 1, and Black's move 12 is record 2 * 11 + 1 =
  // 23. For a move number in range this equals RecordsBefore for the same move and side, so the
  // count of records is also the index of the next one to write.
  const long long index = 2LL * (move_number - 1LL) + (side ? 0 : 1);
  // A move number too large for the file gives -1, which the read and write functions treat as no
  // record, as they do any negative index.
  return index < INT_MAX / kRecordSize ? static_cast<int>(index) : -1;
}

// Overwrites one slot in place and leaves later records alone; RecordCount decides how many of
// them still count. Without an open record file it does nothing, so callers need not check for
// one.
void WriteGameRecord(int index, const char* text) {
  if (!history_file || index < 0) return;
  // The chain stops at the first failure, so a failed seek never leads to text written at the
  // wrong offset. The flush brings disk errors out here and not at some later write.
  const bool written =
      std::fseek(history_file, static_cast<long>(index) * kRecordSize, SEEK_SET) == 0 &&
      std::fprintf(history_file, "%9.9s\n", text) == kRecordSize &&
      std::fflush(history_file) == 0;
  if (!written) {
    // Replays (undo, reset) would read a wrong game from here on.
    Print(4095, "ERROR.  writing the game record %s failed\n", history_filename);
    // A stream's error flag stays set until it is cleared, so it is reset before the file is used
    // again.
    std::clearerr(history_file);
  }
}

// Returns 1 with the bare word, or 0 when there is no such record. The word is emptied first, so
// it is a terminated string even on failure; size must be at least 1.
int ReadGameRecord(int index, char* word, size_t size) {
  word[0] = 0;
  if (!history_file || index < 0) return 0;
  // One byte more than a record, zeroed, so that the scan below always meets a terminator.
  char record[kRecordSize + 1] = {};
  std::fflush(history_file);
  if (std::fseek(history_file, static_cast<long>(index) * kRecordSize, SEEK_SET)) return 0;
  // A short read means that the index lies at or past the end of the file, which callers take as
  // the end of the game.
  if (std::fread(record, 1, kRecordSize, history_file) != kRecordSize) return 0;
  const char* c = record;
  while (*c == ' ') c++;
  // Moves are right-aligned in their slot, so the leading blanks are skipped and the word ends at
  // a blank, the newline or size - 1 characters. A blank or zero-filled slot leaves n at 0 and
  // counts as no record.
  size_t n = 0;
  while (c[n] && c[n] != ' ' && c[n] != '\n' && n + 1 < size) n++;
  std::memcpy(word, c, n);
  word[n] = 0;
  return n > 0;
}

// Hands the move to the other side and keeps the record in step, so that a replay finds one entry
// per half-move. A pass that answers a pass is not written; it takes the previous one back.
void Pass() {
  SharedState& s = *shared;
  const int records = RecordCount();
  char word[16];
  if (records > 0 && ReadGameRecord(records - 1, word, sizeof word) &&
      !std::strcmp(word, "pass")) {
    // Two passes in a row cancel.
    if (wtm) s.move_number--;
    // With White to move at move 6, Black's pass is record 9: the number drops to 5 and Black is
    // to move again. The old entry stays in the file, but RecordCount is now 9 and no longer
    // reaches it.
    wtm = 1 - wtm;
    return;
  }
  // The count doubles as the index of the next free slot, and it was taken before the side and the
  // move number change below.
  WriteGameRecord(records, "pass");
  if (!wtm) s.move_number++;
  wtm = 1 - wtm;
}

// Reads fields separated by colons in base 60 and returns the total in units of the last field, so
// the caller decides whether that means seconds or minutes. An empty text gives 0, fields may
// exceed 59, and -1 follows a printed message.
int ParseTime(const char* text) {
  // Far beyond every clock limit, and far from overflow.
  constexpr int64_t kTooLong = 1000000000;
  int64_t value = 0, minutes = 0;
  for (const char* c = text; *c; c++) {
    if (*c >= '0' && *c <= '9') {
      value = 10 * value + (*c - '0');
    } else if (*c == ':') {
      // For "1:02:03" minutes becomes 1, then 60 * 1 + 2 = 62, and the total is 60 * 62 + 3 =
      // 3723.
      minutes = 60 * minutes + value;
      value = 0;
    } else {
      // Skipping the character would make a different time of what is left.
      Print(4095, "illegal character in time, please re-enter\n");
      return -1;
    }
    // Testing after each character keeps both numbers small enough that the next multiplication
    // cannot overflow 64 bits, however long the text is.
    if (value > kTooLong || minutes > kTooLong) {
      Print(4095, "ERROR, time %s is too long.\n", text);
      return -1;
    }
  }
  const int64_t total = 60 * minutes + value;
  if (total > kTooLong) {
    Print(4095, "ERROR, time %s is too long.\n", text);
    return -1;
  }
  return static_cast<int>(total);
}

// An hour is 360000 centiseconds and a minute 6000, so 543000 shows as 1:30 and leftover seconds
// are dropped. The buffer is one per thread and the next call overwrites it, so a caller that
// needs the text longer copies it.
char* DisplayHHMM(unsigned cs) {
  static thread_local char text[32];
  std::snprintf(text, sizeof text, "%3u:%02u", cs / 360000, (cs / 6000) % 60);
  return text;
}

void SetMovesToNextControl() {
  SharedState& s = *shared;
  // The current move counts as still to be played. With 40 moves and then 20 more, move 45 gives
  // 40 - 45 + 1 = -4, and adding 20 gives 16, the moves 45 to 60. Without secondary moves the loop
  // is skipped, as it would never end.
  s.tc_moves_remaining = s.tc_moves - s.move_number + 1;
  if (s.tc_moves_remaining < 1 && s.tc_secondary_moves > 0)
    while (s.tc_moves_remaining < 1) s.tc_moves_remaining += s.tc_secondary_moves;
}

void FormatFen(const SearchTree* tree, int side, char* out, size_t size) {
  // The longest text is 71 characters of board and 10 for the side, castling and en passant
  // fields, which fits here and in the 96 bytes CommandSavePosition passes. The unchecked writes
  // below depend on that bound.
  char fen[128];
  size_t n = 0;
  const Position& p = tree->position;
  for (int rank = 7; rank >= 0; rank--) {
    int empty = 0;
    for (int file = 0; file < 8; file++) {
      const int code = p.board[Square(rank, file)];
      if (!code) {
        // Empty squares are counted and written as one digit before the next piece or at the end
        // of the rank, so the count must restart with each rank.
        empty++;
        continue;
      }
      if (empty) fen[n++] = static_cast<char>('0' + empty);
      empty = 0;
      // Positive codes are White's pieces and negative ones Black's, with 1 to 6 running from pawn
      // to king. The dash only fills index 0, which the test for an empty square keeps out.
      fen[n++] = code > 0 ? "-PNBRQK"[code] : "-pnbrqk"[-code];
    }
    if (empty) fen[n++] = static_cast<char>('0' + empty);
    if (rank) fen[n++] = '/';
  }
  fen[n++] = ' ';
  fen[n++] = side ? 'w' : 'b';
  fen[n++] = ' ';
  const PositionStatus& st = tree->status[0];
  // A negative castling value counts as no rights; its bits must not be tested directly, since a
  // negative number can have both low bits set.
  const int w = st.castle[WHITE] > 0 ? st.castle[WHITE] : 0;
  const int b = st.castle[BLACK] > 0 ? st.castle[BLACK] : 0;
  if (w & 1) fen[n++] = 'K';
  if (w & 2) fen[n++] = 'Q';
  if (b & 1) fen[n++] = 'k';
  if (b & 2) fen[n++] = 'q';
  if (!(w & 3) && !(b & 3)) {
    fen[n++] = ' ';
    fen[n++] = '-';
  }
  // Zero can stand for no square, because an en passant target lies on the third or sixth rank and
  // is never square 0.
  if (st.enpassant) {
    fen[n++] = ' ';
    fen[n++] = static_cast<char>('a' + File(st.enpassant));
    fen[n++] = static_cast<char>('1' + Rank(st.enpassant));
  }
  fen[n] = 0;
  CopyText(out, size, fen);
}

// Runs after the board and wtm are set, and brings the move number, the record and the saved
// starting position into line with them.
void FinishSetUp(SearchTree* tree, int clear_game_over) {
  shared->move_number = 1;
  if (!wtm) {
    // Black moves first: the record starts with White's passed move.
    wtm = WHITE;
    // With White to move at move 1 the count is 0, so "pass" goes into record 0 without looking
    // for an earlier pass, and wtm returns to Black. Black's first move then lands in record 1,
    // where GameRecordIndex expects it.
    Pass();
  }
  ForgetPonderLine();
  if (clear_game_over) {
    // Play starts afresh from the new position: earlier offers and results
    // do not carry over to it.
    game_over = 0;
    draw_offered = draw_offer_pending = game_decided = 0;
  }
  // Stores the position in initial_fen, which CommandSaveGame writes as the FEN tag. It comes
  // after the pass, because until then wtm names the wrong side when Black is to move.
  OptionCommand(tree, "savepos *");
}

// ---- Position commands ----------------------------------------------------------

namespace {

// An interface shows this to its user and stops the game, which would
// otherwise go on from the standard position put in the refused one's place.
void ReportRefusedPosition(bool accepted) {
  if (!accepted && xboard_mode) Print(4095, "tellusererror Illegal position\n");
}

}  // namespace

int CommandSetBoard(SearchTree* tree) {
  SplitKeepingSlashes(" \t;=");
  // The first word is the command itself and is skipped; the rest are the FEN fields.
  ReportRefusedPosition(SetBoard(&tree->status[0], nargs - 1, args + 1, 0));
  FinishSetUp(tree, 1);
  return OPTION_HANDLED;
}

int CommandFen(SearchTree* tree) {
  SplitKeepingSlashes(" \t;=");
  // The line is a bare FEN with no command word before it, so all of its words are passed on,
  // starting with args[0].
  ReportRefusedPosition(SetBoard(&tree->status[0], nargs, args, 0));
  FinishSetUp(tree, 1);
  return OPTION_HANDLED;
}

int CommandFlip(SearchTree* tree) {
  Position& p = tree->position;
  int8_t board[64];
  // XOR with 56 mirrors the rank and the minus sign swaps the colour: a white pawn on a2 (8)
  // becomes a black one on a7 (48). The result is built in a copy, since writing in place would
  // destroy squares that are still to be read.
  for (int sq = 0; sq < 64; sq++) board[sq] = static_cast<int8_t>(-p.board[sq ^ 56]);
  std::memcpy(p.board, board, sizeof board);
  PositionStatus& st = tree->status[0];
  std::swap(st.castle[WHITE], st.castle[BLACK]);
  // The guard keeps 0 meaning none; without it 0 ^ 56 would invent a target square.
  if (st.enpassant) st.enpassant ^= 56;
  wtm = 1 - wtm;
  // Called once the board, the rights and the side to move agree with each other.
  SetChessBitBoards(&st);
  return OPTION_HANDLED;
}

int CommandFlop(SearchTree* tree) {
  Position& p = tree->position;
  int8_t board[64];
  // XOR with 7 mirrors the file, so a1 (0) and h1 (7) change places. Pieces keep their colour,
  // which is why the side to move stays.
  for (int sq = 0; sq < 64; sq++) board[sq] = p.board[sq ^ 7];
  std::memcpy(p.board, board, sizeof board);
  PositionStatus& st = tree->status[0];
  if (st.enpassant) st.enpassant ^= 7;
  SetChessBitBoards(&st);
  return OPTION_HANDLED;
}

int CommandWild(SearchTree* tree) {
  if (nargs < 2) {
    std::printf("usage:  wild <value>\n");
    return OPTION_HANDLED;
  }
  int64_t variant = 0;
  // The full 64-bit range is accepted, so a number other than 7 gets the "only wild7" answer below
  // and not a range error.
  const int status = ParseNumber(args[1], INT64_MIN, INT64_MAX, &variant);
  if (status != NUMBER_OK) {
    ReportNumber(status, "wild variant", args[1], INT64_MIN, INT64_MAX);
    return OPTION_HANDLED;
  }
  if (variant == 7) return OptionCommand(tree, "setboard 4k/5ppp/////PPP/3K/ w");
  std::printf("sorry, only wild7 implemented at present\n");
  return OPTION_HANDLED;
}

int CommandSavePosition(SearchTree* tree) {
  SplitKeepingSlashes(" \t=");
  char fen[96];
  FormatFen(tree, wtm, fen, sizeof fen);
  // The silent form that FinishSetUp uses: the position is kept in memory, with nothing printed
  // and no file written.
  if (nargs > 1 && !std::strcmp(args[1], "*")) {
    CopyText(initial_fen, sizeof initial_fen, fen);
    return OPTION_HANDLED;
  }
  if (nargs > 1) {
    if (FileNameCut(args[1], 1)) return OPTION_HANDLED;
    OutputFile out;
    if (!CreateOutputFile(args[1], &out)) {
      std::printf("unable to open %s for write.\n", args[1]);
      return OPTION_HANDLED;
    }
    // The file is made of commands, so the input command can read it back: the first line sets the
    // position up and "exit" ends the file.
    std::fprintf(out.file, "setboard %s\n", fen);
    std::fprintf(out.file, "exit\n");
    if (!FinishOutputFile(&out, args[1])) return OPTION_HANDLED;
  } else {
    std::printf("setboard %s\n", fen);
  }
  std::printf("FEN save complete.\n");
  std::fflush(stdout);
  return OPTION_HANDLED;
}

// ---- History commands -------------------------------------------------------------

namespace {

// Moves taken back to before the game's result: play goes on, so that
// result and the offers made on the way to it no longer hold.
void ReopenGame() {
  game_over = 0;
  draw_offered = draw_offer_pending = game_decided = 0;
  CopyText(pgn_result, sizeof pgn_result, "*");
}

}  // namespace

// Rebuilds the position before move n, with the side now to move, by starting the game over and
// replaying the record. CommandUndo, CommandRemove and CommandForceMove set wtm first and then run
// this command, so wtm on entry is part of the request.
int CommandReset(SearchTree* tree) {
  if (nargs < 2) {
    std::printf("usage:  reset <movenumber>\n");
    return OPTION_HANDLED;
  }
  SharedState& s = *shared;
  int n = 0;
  if (!ReadNumber(args[1], "move number", 0, kMaxReplayMove, &n)) return OPTION_HANDLED;
  ForgetPonderLine();
  last_mate_score = 0;
  ReopenGame();
  // Zero sets the number back to 1 and returns before the board is touched.
  if (n == 0) {
    s.move_number = 1;
    return OPTION_HANDLED;
  }
  // Taken before wtm is set to White for the replay. Reset 12 with Black to move replays 23
  // records.
  const int side = wtm;
  const int records = RecordsBefore(n, side);
  s.root_wtm = 1 - side;
  InitializeChessBoard(&tree->status[0]);
  s.move_number = 1;
  wtm = WHITE;
  for (int i = 0; i < records; i++) {
    char word[16];
    // A typed number may lie beyond the moves played. The replay then stops with board, side and
    // move number all describing the last position reached.
    if (!ReadGameRecord(i, word, sizeof word)) {
      std::printf("NOTICE: the game record ends before move %d\n", n);
      break;
    }
    // A pass has no move to make, but it still changes the side and the number below.
    if (std::strcmp(word, "pass")) {
      const Move move = InputMove(tree, word, 0, wtm, 0, 0);
      if (!move) {
        std::printf("ERROR!  move %s is illegal\n", word);
        break;
      }
      MakeMoveRoot(tree, move, wtm);
    }
    wtm = 1 - wtm;
    if (wtm) s.move_number++;
  }
  // Depends on move_number, so it waits until the replay has settled it.
  SetMovesToNextControl();
  std::printf("NOTICE: %d moves to next time control\n", s.tc_moves_remaining);
  s.moves_out_of_book = 0;
  return OPTION_HANDLED;
}

int CommandUndo(SearchTree* tree) {
  SharedState& s = *shared;
  // At White's first move there is no half-move to take back.
  if (wtm && s.move_number == 1) return OPTION_HANDLED;
  const int white_was_to_move = wtm;
  // One half-move back from White's move 12 is Black's move 11, so the number drops only when
  // White was to move. The reset then replays 21 records where there were 22.
  wtm = 1 - wtm;
  if (white_was_to_move) s.move_number--;
  return OptionCommand(tree, "reset %d", s.move_number);
}

int CommandRemove(SearchTree* tree) {
  // A whole move goes: the side stays the same and the number drops by one, which is two records
  // fewer.
  shared->move_number--;
  return OptionCommand(tree, "reset %d", shared->move_number);
}

int CommandForceMove(SearchTree* tree) {
  if (nargs < 2) {
    std::printf("usage:  force <move>\n");
    return OPTION_HANDLED;
  }
  SharedState& s = *shared;
  const int side = wtm, number = s.move_number;
  if (side && number == 1) {
    std::printf("force: no move to replace.\n");
    return OPTION_HANDLED;
  }
  ForgetPonderLine();
  char text[ARG_SIZE];
  // The nested reset takes its number from args, so the move text is copied out before it runs.
  CopyText(text, sizeof text, args[1]);
  // Back to the position before the last half-move, that side to move.
  wtm = 1 - side;
  // With White to move at move 12 the last half-move was Black's at move 11, so 11 is replayed;
  // with Black to move it was White's at move 12.
  OptionCommand(tree, "reset %d", side ? number - 1 : number);
  const Move move = InputMove(tree, text, 0, wtm, 0, 0);
  if (move) {
    char san[16];
    // The text is made before the move is played, while the board still shows the position it
    // belongs to.
    CopyText(san, sizeof san, OutputMove(tree, move, 0, wtm));
    if (input_stream != stdin) std::printf("%s\n", san);
    // The reset left wtm and the move number at the replaced half-move, so this overwrites exactly
    // its record. The values from before the command are restored only afterwards.
    WriteGameRecord(GameRecordIndex(s.move_number, wtm), san);
    MakeMoveRoot(tree, move, wtm);
    ForgetPonderLine();
    wtm = side;
    s.move_number = number;
  } else {
    if (input_stream == stdin) std::printf("illegal move.\n");
    // Put the replaced move back: the game stays as it was.
    wtm = side;
    s.move_number = number;
    // The record was not touched in this branch, so replaying up to the original point brings the
    // old move back.
    OptionCommand(tree, "reset %d", number);
  }
  return OPTION_HANDLED;
}

int CommandHistory(SearchTree*) {
  std::printf("    white       black\n");
  const int records = RecordCount();
  for (int j = 0; j < records; j++) {
    char word[16];
    // Past the end of the record file (a typed move number) nothing was played.
    if (!ReadGameRecord(j, word, sizeof word)) {
      // An odd index means White's move is already on the row, so the row is closed before
      // leaving.
      if (j % 2) std::printf("\n");
      break;
    }
    if (j % 2 == 0) std::printf("%3d", j / 2 + 1);
    std::printf("  %-10s", word);
    if (j % 2) std::printf("\n");
  }
  // With Black to move the last row holds White's move alone, and the dots fill Black's column.
  if (!wtm) std::printf("  ...\n");
  std::fflush(stdout);
  return OPTION_HANDLED;
}

// Plays moves from a file or from the keyboard onto the board and into the record. The form
// "reada" goes on from the current position, while "read" first sets up a new game.
int CommandRead(SearchTree* tree) {
  const bool append = !std::strcmp(args[0], "reada");
  SplitKeepingSlashes(" \t=");
  SharedState& s = *shared;
  ForgetPonderLine();
  FILE* file = stdin;
  if (nargs > 1) {
    if (FileNameCut(args[1], 1)) return OPTION_HANDLED;
    file = OpenGivenFile(args[1]);
    if (!file) return OPTION_HANDLED;
  } else {
    std::printf("type \"exit\" to terminate.\n");
  }
  if (!append) {
    InitializeChessBoard(&tree->status[0]);
    wtm = WHITE;
    s.move_number = 1;
    ReopenGame();
  }
  auto prompt = [&] {
    if (file != stdin) return;
    std::printf("read.%s(%d): ", wtm ? "White" : "Black", s.move_number);
    std::fflush(stdout);
  };
  ReadPGN(nullptr, PGN_READ);
  int item;
  // Passes over the tags and stops at the first move or at the end of the input.
  do {
    prompt();
    item = ReadPGN(file, PGN_READ);
  } while (item == PGN_TAG);
  if (item == PGN_MOVE && pgn_fen_rejected) {
    Print(4095, "ERROR!  the game's FEN is no legal position; its moves are not read.\n");
    // Skips the move loop but still goes through the closing steps, so the clock state is updated
    // and the file is closed.
    item = PGN_EOF;
  }
  // One game: the next tag ends it.
  while (item == PGN_MOVE && std::strcmp(command_buffer, "exit")) {
    if (file != stdin && !PgnMoveShaped(command_buffer)) {
      // No move's form (an annotation such as "e.p." or "+/-"): passed
      // over, and never taken for a move it might happen to match.
    } else if (const Move move = ReadNextMove(tree, command_buffer, 0, wtm);
               move && move != READ_EXIT) {
      // The text and the record index both belong to the position before the move, so they are
      // taken before MakeMoveRoot and before the side and number advance.
      char san[16];
      CopyText(san, sizeof san, OutputMove(tree, move, 0, wtm));
      if (file != stdin) {
        std::printf("%s ", san);
        if (!wtm && s.move_number % 8 == 0) std::printf("\n");
      }
      WriteGameRecord(GameRecordIndex(s.move_number, wtm), san);
      MakeMoveRoot(tree, move, wtm);
      wtm = 1 - wtm;
      if (wtm) s.move_number++;
    } else if (move == READ_EXIT) {
      // The move declared in the condition above stays in scope through the whole else chain, so
      // it can still be compared here.
      break;
    } else if (file == stdin) {
      // At the keyboard a wrong move is only reported and the prompt returns, so it can be typed
      // again.
      std::printf("illegal move.\n");
    } else {
      // A move that is illegal here: the rest of the game would be read
      // onto a position it does not fit.
      std::printf("\nERROR!  move %d: %s is illegal (line %d)\n", s.move_number, command_buffer,
                  ReadPGN(file, PGN_LINE));
      break;
    }
    prompt();
    item = ReadPGN(file, PGN_READ);
  }
  SetMovesToNextControl();
  std::printf("NOTICE: %d moves to next time control\n", s.tc_moves_remaining);
  s.moves_out_of_book = 0;
  s.root_wtm = 1 - wtm;
  // Only a file opened here is closed; standard input goes on serving commands.
  if (file != stdin) {
    std::printf("\n");
    std::fclose(file);
  }
  std::fflush(stdout);
  return OPTION_HANDLED;
}

// ---- PGN output ---------------------------------------------------------------------

namespace {

void WriteTags(FILE* out) {
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  std::fprintf(out, "[Event \"%s\"]\n", pgn_event);
  std::fprintf(out, "[Site \"%s\"]\n", pgn_site);
  // The date is that of the writing, not of the game. tm_year counts from 1900 and tm_mon from 0,
  // so 124 and 4 stand for 2024.05.
  std::fprintf(out, "[Date \"%4d.%02d.%02d\"]\n", local.tm_year + 1900, local.tm_mon + 1,
               local.tm_mday);
  std::fprintf(out, "[Round \"%s\"]\n", pgn_round);
  std::fprintf(out, "[White \"%s\"]\n", pgn_white);
  std::fprintf(out, "[WhiteElo \"%s\"]\n", pgn_white_elo);
  std::fprintf(out, "[Black \"%s\"]\n", pgn_black);
  std::fprintf(out, "[BlackElo \"%s\"]\n", pgn_black_elo);
  std::fprintf(out, "[Result \"%s\"]\n", pgn_result);
}

}  // namespace

int CommandSaveGame(SearchTree*) {
  SplitKeepingSlashes(" \t=");
  FILE* out = stdout;
  OutputFile file;
  if (nargs > 1) {
    if (FileNameCut(args[1], 1)) return OPTION_HANDLED;
    if (!CreateOutputFile(args[1], &file)) {
      std::printf("unable to open %s for write.\n", args[1]);
      return OPTION_HANDLED;
    }
    out = file.file;
  }
  WriteTags(out);
  char first[16];
  // Only a record of this game counts: a new game leaves the old ones.
  const bool white_passed = RecordCount() > 0 && ReadGameRecord(0, first, sizeof first) &&
                            !std::strcmp(first, "pass");
  // A saved starting position takes precedence. Otherwise a passed first move means that Black
  // began from the standard setup, and the tag has to say so for the movetext to be legal.
  if (initial_fen[0])
    std::fprintf(out, "[FEN \"%s\"]\n[SetUp \"1\"]\n", initial_fen);
  else if (white_passed)
    std::fprintf(out, "[FEN \"%s\"]\n[SetUp \"1\"]\n",
                 "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq - 0 1");
  std::fprintf(out, "\n");
  char line[256] = "";
  size_t length = 0;
  // Collects text and writes the line once it reaches 60 characters. Pieces are under 32
  // characters, so a line ends below 91 and the 256-byte buffer never truncates.
  auto add = [&](const char* text) {
    length += static_cast<size_t>(
        std::snprintf(line + length, sizeof line - length, "%s", text));
    if (length >= 60) {
      std::fprintf(out, "%s\n", line);
      line[0] = 0;
      length = 0;
    }
  };
  if (white_passed) add("1... ");
  const int records = RecordCount();
  // When White passed, record 0 is left out; "1... " already stands in for it and Black's move
  // follows as record 1.
  for (int j = white_passed ? 1 : 0; j < records; j++) {
    char word[16], text[32];
    if (!ReadGameRecord(j, word, sizeof word)) break;
    if (j % 2 == 0) {
      std::snprintf(text, sizeof text, "%d. ", j / 2 + 1);
      add(text);
    }
    std::snprintf(text, sizeof text, "%s ", word);
    add(text);
  }
  // The rest goes out without a newline, so the result follows the last move on the same line.
  if (length) std::fprintf(out, "%s", line);
  std::fprintf(out, "%s\n", pgn_result);
  if (out != stdout && !FinishOutputFile(&file, args[1])) return OPTION_HANDLED;
  std::printf("PGN save complete.\n");
  std::fflush(stdout);
  return OPTION_HANDLED;
}

int CommandTags(SearchTree*) {
  WriteTags(stdout);
  std::fflush(stdout);
  return OPTION_HANDLED;
}

int CommandPgn(SearchTree*) {
  if (nargs < 3) {
    std::printf("usage:  pgn <tag> <value>\n");
    return OPTION_HANDLED;
  }
  // Tag names must match exactly, capitals included, and an unknown tag is ignored without a
  // message. These four take all remaining words, the three further down just one.
  char* whole = nullptr;
  if (!std::strcmp(args[1], "Event")) whole = pgn_event;
  if (!std::strcmp(args[1], "Site")) whole = pgn_site;
  if (!std::strcmp(args[1], "White")) whole = pgn_white;
  if (!std::strcmp(args[1], "Black")) whole = pgn_black;
  if (whole) {
    char value[TAG_SIZE] = "";
    size_t length = 0;
    // snprintf returns the length it wanted, so length can pass the buffer size on a long value.
    // The loop condition then stops before the remaining size would wrap around.
    for (int i = 2; i < nargs && length < sizeof value; i++)
      length += static_cast<size_t>(
          std::snprintf(value + length, sizeof value - length, "%s ", args[i]));
    CopyText(whole, TAG_SIZE, value);
    return OPTION_HANDLED;
  }
  char* single = nullptr;
  if (!std::strcmp(args[1], "Round")) single = pgn_round;
  if (!std::strcmp(args[1], "WhiteElo")) single = pgn_white_elo;
  if (!std::strcmp(args[1], "BlackElo")) single = pgn_black_elo;
  if (single) CopyText(single, TAG_SIZE, args[2]);
  return OPTION_HANDLED;
}

// ---- Clock, time-control and search-limit commands ---------------------------------

int CommandLevel(SearchTree* tree) {
  if (nargs < 4) {
    std::printf("usage:  level <nmoves> <stime> <inc>\n");
    return OPTION_HANDLED;
  }
  SharedState& s = *shared;
  // The three values are read into locals first, so a bad word leaves the old time control whole.
  int moves = 0, increment = 0;
  if (!ReadNumber(args[1], "moves", 0, kMaxMoves, &moves)) return OPTION_HANDLED;
  const int time = MinutesOrClock(args[2], "time");
  if (time < 0) return OPTION_HANDLED;
  if (!ReadScaledNumber(args[3], "increment", 100, 0, 100 * kMaxIncrementSeconds, &increment))
    return OPTION_HANDLED;
  // Serves the messages only and drops seconds: "5:30" is 33000 centiseconds and shows as 5
  // minutes, but the full time is stored.
  const int minutes = time / 6000;
  s.tc_moves = moves;
  s.tc_sudden_death = moves == 0;
  // Zero moves means the whole game on one clock. The count of 1000 keeps the next control out of
  // reach, while the local moves still holds what was typed.
  if (moves == 0) s.tc_moves = 1000;
  s.tc_secondary_moves = s.tc_moves;
  s.tc_moves_remaining = s.tc_moves;
  s.tc_increment = increment;
  if (s.tc_sudden_death) {
    Print(128, " game/%d minutes primary time control\n", minutes);
  } else {
    Print(128, "%d moves/%d minutes primary time control\n", moves, minutes);
    Print(128, "%d moves/%d minutes secondary time control\n", moves, minutes);
  }
  if (increment % 100)
    Print(128, "increment %.2f seconds.\n", increment / 100.0);
  else if (increment)
    Print(128, "increment %d seconds.\n", increment / 100);
  s.tc_time = s.tc_time_remaining = s.tc_time_remaining_opponent = time;
  s.tc_secondary_time = time;
  // Comes last, since the table sizes are chosen from the time control just stored.
  AdaptiveHashSizing(tree);
  return OPTION_HANDLED;
}

int CommandTimeConsole(SearchTree*) {
  SharedState& s = *shared;
  // Without arguments the control is 60 moves in 30 minutes. "time 40 90 sd 30 5" gives 40 moves
  // in 90 minutes, then the rest of the game in 30, with 5 seconds added: tc_sudden_death 2, times
  // 540000 and 180000, increment 500.
  int moves = 60, minutes = 30, sudden_death = 0, increment = 0;
  if (nargs > 1 && !std::strcmp(args[1], "sd")) {
    sudden_death = 1;
    moves = 1000;
  } else if (nargs > 2) {
    if (!ReadNumber(args[1], "moves", 1, kMaxMoves, &moves)) return OPTION_HANDLED;
  }
  if (nargs > 2 && !ReadNumber(args[2], "minutes", 0, kMaxClockMinutes, &minutes))
    return OPTION_HANDLED;
  // The second control repeats the first unless words 3 and 4 are both given, so this follows the
  // reading of the primary values.
  int secondary_moves = moves, secondary_minutes = minutes;
  if (nargs >= 5) {
    if (!std::strcmp(args[3], "sd")) {
      sudden_death = 2;
      secondary_moves = 1000;
    } else if (!ReadNumber(args[3], "secondary moves", 1, kMaxMoves, &secondary_moves)) {
      return OPTION_HANDLED;
    }
    if (!ReadNumber(args[4], "secondary minutes", 0, kMaxClockMinutes, &secondary_minutes))
      return OPTION_HANDLED;
  }
  if (nargs >= 6 &&
      !ReadNumber(args[5], "increment", 0, kMaxIncrementSeconds, &increment))
    return OPTION_HANDLED;
  // Nothing is stored before this point, so an earlier return leaves the running control as it
  // was.
  s.tc_sudden_death = sudden_death;
  s.tc_moves = s.tc_moves_remaining = moves;
  s.tc_secondary_moves = secondary_moves;
  if (sudden_death == 1) {
    Print(128, " game/%d minutes primary time control\n", minutes);
  } else if (sudden_death == 2) {
    Print(128, "%d moves/%d minutes primary time control\n", moves, minutes);
    Print(128, "game/%d minutes secondary time control\n", secondary_minutes);
  } else {
    Print(128, "%d moves/%d minutes primary time control\n", moves, minutes);
    Print(128, "%d moves/%d minutes secondary time control\n", secondary_moves,
          secondary_minutes);
  }
  if (increment) Print(128, "increment %d seconds.\n", increment);
  s.tc_increment = 100 * increment;
  s.tc_time = s.tc_time_remaining = s.tc_time_remaining_opponent = 6000 * minutes;
  s.tc_secondary_time = 6000 * secondary_minutes;
  // A sixth of the primary time: 30 minutes, or 180000, gives a margin of 30000, five minutes.
  // CommandSurplus can replace it afterwards.
  s.tc_safety_margin = s.tc_time / 6;
  return OPTION_HANDLED;
}

int CommandSetTimeControl(SearchTree*) {
  if (nargs < 4) {
    std::printf("usage:  settc <moves> <ctime> <otime>\n");
    return OPTION_HANDLED;
  }
  SharedState& s = *shared;
  int moves = 0;
  if (!ReadNumber(args[1], "moves", 0, kMaxMoves, &moves)) return OPTION_HANDLED;
  const int mine = ClockMinutes(args[2], "time");
  if (mine < 0) return OPTION_HANDLED;
  const int theirs = ClockMinutes(args[3], "opponent's time");
  if (theirs < 0) return OPTION_HANDLED;
  // Changes the state of the running control but not the control itself: tc_moves and tc_time keep
  // their values.
  s.tc_moves_remaining = moves;
  s.tc_time_remaining = mine;
  s.tc_time_remaining_opponent = theirs;
  Print(128, "time remaining: %s (tavlin).\n",
        DisplayTime(static_cast<unsigned>(s.tc_time_remaining)));
  Print(128, "time remaining: %s (opponent).\n",
        DisplayTime(static_cast<unsigned>(s.tc_time_remaining_opponent)));
  PrintControl();
  return OPTION_HANDLED;
}

int CommandClock(SearchTree*) {
  SharedState& s = *shared;
  if (nargs > 1) {
    const int mine = ClockMinutes(args[1], "time");
    if (mine < 0) return OPTION_HANDLED;
    // Zero stands in when no second word is given, so that the check passes; the opponent's clock
    // is then left unchanged further down.
    const int theirs = nargs > 2 ? ClockMinutes(args[2], "opponent's time") : 0;
    if (theirs < 0) return OPTION_HANDLED;
    s.tc_time_remaining = mine;
    // The time reserved per move must stay below what is left on the clock, so even an equal
    // amount is reset to zero.
    if (s.tc_operator_time >= s.tc_time_remaining) {
      Print(4095, "ERROR:  remaining time less than operator time\n");
      Print(4095, "ERROR:  resetting operator time to 0:00.\n");
      Print(4095, "ERROR:  use \"operator n\" command to correct.\n");
      s.tc_operator_time = 0;
    }
    if (nargs > 2) s.tc_time_remaining_opponent = theirs;
  }
  char mine[32];
  CopyText(mine, sizeof mine, DisplayHHMM(static_cast<unsigned>(s.tc_time_remaining)));
  Print(128, "time remaining %s (Tavlin)", mine);
  Print(128, "  %s (opponent).\n",
        DisplayHHMM(static_cast<unsigned>(s.tc_time_remaining_opponent)));
  PrintControl();
  return OPTION_HANDLED;
}

int CommandTimeleft(SearchTree*) {
  if (nargs < 3) {
    std::printf("usage:  timeleft <wtime> <btime>\n");
    return OPTION_HANDLED;
  }
  SharedState& s = *shared;
  int white = 0, black = 0;
  // Both clocks are read before either is stored, so a bad second word changes neither. The scale
  // of 100 means the words are in seconds.
  if (!ReadReportedClock(args[1], "White's time", 100, &white) ||
      !ReadReportedClock(args[2], "Black's time", 100, &black))
    return OPTION_HANDLED;
  // The words come by colour, while the engine keeps its own clock and the opponent's.
  s.tc_time_remaining = s.engine_white ? white : black;
  s.tc_time_remaining_opponent = s.engine_white ? black : white;
  if (log_file) {
    std::fprintf(log_file, "time remaining: %s (tavlin).\n",
                 DisplayTime(static_cast<unsigned>(s.tc_time_remaining)));
    std::fprintf(log_file, "time remaining: %s (opponent).\n",
                 DisplayTime(static_cast<unsigned>(s.tc_time_remaining_opponent)));
  }
  return OPTION_HANDLED;
}

int CommandOperator(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  operator <seconds>\n");
    return OPTION_HANDLED;
  }
  // The last field is seconds here, so "1:30" reserves 90 seconds, stored as 9000.
  const int seconds = ParseTime(args[1]);
  if (seconds < 0) return OPTION_HANDLED;
  if (seconds > kMaxOperatorSeconds) {
    ReportNumber(NUMBER_OUT_OF_RANGE, "operator time", args[1], 0, kMaxOperatorSeconds);
    return OPTION_HANDLED;
  }
  shared->tc_operator_time = 100 * seconds;
  Print(128, "reserving %d seconds per move for operator overhead.\n", seconds);
  return OPTION_HANDLED;
}

int CommandSurplus(SearchTree*) {
  int minutes = 0;
  // Without exactly one argument the current margin is shown and kept.
  if (nargs == 2) {
    if (!ReadNumber(args[1], "surplus", 0, kMaxClockMinutes, &minutes)) return OPTION_HANDLED;
    shared->tc_safety_margin = 6000 * minutes;
  }
  Print(128, "time surplus set to %s.\n",
        DisplayTime(static_cast<unsigned>(shared->tc_safety_margin)));
  return OPTION_HANDLED;
}

int CommandUsage(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  usage <percentage>\n");
    return OPTION_HANDLED;
  }
  // Any number is taken and limited to the range, as a typed 80 means 50.
  int64_t percent = 0;
  const int status = ParseNumber(args[1], INT64_MIN, INT64_MAX, &percent);
  if (status != NUMBER_OK) {
    ReportNumber(status, "percentage", args[1], -50, 50);
    return OPTION_HANDLED;
  }
  // An input of -200 is stored as -50. Clamping in 64 bits before the cast keeps large numbers
  // from wrapping.
  usage_percent = static_cast<int>(std::clamp<int64_t>(percent, -50, 50));
  Print(128, "time usage up front set to %d percent increase/(-)decrease.\n", usage_percent);
  return OPTION_HANDLED;
}

int CommandTimebook(SearchTree*) {
  if (nargs < 3) {
    std::printf("usage:  timebook <percentage> <move span>\n");
    return OPTION_HANDLED;
  }
  SharedState& s = *shared;
  int64_t factor = 0, span = 0;
  int status = ParseNumber(args[1], INT64_MIN, INT64_MAX, &factor);
  if (status != NUMBER_OK) {
    ReportNumber(status, "factor", args[1], 0, 500);
    return OPTION_HANDLED;
  }
  status = ParseNumber(args[2], INT64_MIN, INT64_MAX, &span);
  if (status != NUMBER_OK) {
    ReportNumber(status, "span", args[2], 0, 30);
    return OPTION_HANDLED;
  }
  // Numbers out of range are reported and switch the feature off.
  if (factor < 0 || factor > 500) {
    Print(4095, "ERROR, factor must be >= 0 and <= 500\n");
    factor = 0;
  }
  if (span < 0 || span > 30) {
    Print(4095, "ERROR, span must be >= 0 and <= 30\n");
    span = 0;
  }
  s.timebook_factor = static_cast<int>(factor);
  s.timebook_span = static_cast<int>(span);
  return OPTION_HANDLED;
}

int CommandFlag(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  flag on|off\n");
    return OPTION_HANDLED;
  }
  // Any other word leaves the setting alone, and the line below then shows the current state.
  if (!std::strcmp(args[1], "on")) time_forfeits = 1;
  if (!std::strcmp(args[1], "off")) time_forfeits = 0;
  Print(128, time_forfeits ? "end game on time forfeits\n" : "ignore time forfeits\n");
  return OPTION_HANDLED;
}

int CommandSearchTime(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  st <time>\n");
    return OPTION_HANDLED;
  }
  int limit = 0;
  // Seconds with a fraction are stored in centiseconds, so "2.5" becomes 250.
  if (!ReadScaledNumber(args[1], "search time", 100, 0, kMaxClock, &limit))
    return OPTION_HANDLED;
  shared->search_time_limit = limit;
  Print(128, "search time set to %.2f.\n", shared->search_time_limit / 100.0);
  return OPTION_HANDLED;
}

namespace {

int SetSearchDepth(const char* usage) {
  if (nargs < 2) {
    std::printf("%s", usage);
    return OPTION_HANDLED;
  }
  if (!ReadNumber(args[1], "depth", 0, kMaxDepth, &search_depth)) return OPTION_HANDLED;
  Print(128, "search depth set to %d.\n", search_depth);
  return OPTION_HANDLED;
}

}  // namespace

int CommandSearchDepth(SearchTree*) { return SetSearchDepth("usage:  sd <depth>\n"); }
int CommandDepth(SearchTree*) { return SetSearchDepth("usage:  depth <n>\n"); }

int CommandSearchNodes(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  sn <nodes>\n");
    return OPTION_HANDLED;
  }
  if (!ReadNumber(args[1], "nodes", 0, INT_MAX, &search_nodes)) return OPTION_HANDLED;
  Print(128, "search nodes set to %d.\n", search_nodes);
  ponder = 0;
  return OPTION_HANDLED;
}

int CommandMoveNumber(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  mn <number>\n");
    return OPTION_HANDLED;
  }
  int number = 0;
  if (!ReadNumber(args[1], "move number", 1, kMaxMoves, &number)) return OPTION_HANDLED;
  // Neither the board nor the record is replayed, but later record positions follow the new
  // number: after "mn 20" with White to move, the next move goes to record 38.
  shared->move_number = number;
  Print(128, "move number set to %d\n", shared->move_number);
  return OPTION_HANDLED;
}

// Tries out the time allocation: each pass allocates, asks how long the move
// took, charges both clocks and shows them. A negative answer, or the end
// of input, ends the loop.
int CommandTimeTrial(SearchTree*) {
  SharedState& s = *shared;
  for (;;) {
    // Sets the time_limit that a blank or zero answer is charged below, so it runs at the start of
    // each pass.
    TimeSet(SEARCH_NORMAL);
    std::printf("time used? ");
    std::fflush(stdout);
    char line[128];
    if (Read(1, line, sizeof line) < 0) break;
    int used = 0;
    // A blank answer takes the allotted time, as 0 does.
    char* word = line;
    while (*word == ' ' || *word == '\t') word++;
    // Strips the line end and trailing blanks, so that ReadNumber gets the bare number and an
    // empty line is seen as blank.
    for (size_t n = std::strlen(word); n && std::isspace(static_cast<unsigned char>(word[n - 1]));)
      word[--n] = 0;
    // A wrong answer starts the pass again with neither clock charged and the move number
    // unchanged.
    if (*word && !ReadNumber(word, "time used", -kMaxClock, kMaxClock, &used)) continue;
    if (used == 0) used = s.time_limit;
    TimeAdjust(used, 1);
    TimeAdjust(used, 0);
    // The clocks are shown by running the ordinary clock command through command_buffer, which
    // replaces the line that started this one.
    std::snprintf(command_buffer, sizeof command_buffer, "clock");
    Option(tree0);
    s.move_number++;
    // Tested last, so a negative answer is still charged to both clocks and shown before the loop
    // ends.
    if (used < 0) break;
  }
  return OPTION_HANDLED;
}
