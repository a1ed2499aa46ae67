// The board editor: men are put on and taken off the game board one line at
// a time; on leaving, the castling rights follow from the board and the
// position is rebuilt and checked like any set-up position. Interfaces use
// it for their edit mode.
#include <cstdio>
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"

namespace {

constexpr char kPieceLetters[] = "xXPpNnBbRrQqKk";

// The square a word names from its second character on, -1 for none.
int EditSquare(const char* name) {
  const char file = name[0], rank = name[1];
  if (file < 'a' || file > 'h' || rank < '1' || rank > '8') return -1;
  return Square(rank - '1', file - 'a');
}

// Castling rights as the board shows them. All back and pawn ranks full
// means a game start: both rights for both sides only with the pieces in
// their start places.
void CastlingFromBoard(const int8_t board[64], PositionStatus& status) {
  status.enpassant = 0;
  status.castle[WHITE] = status.castle[BLACK] = 0;
  bool full = true;
  for (int rank : {0, 1, 6, 7})
    for (int file = 0; file < 8; file++) full &= board[Square(rank, file)] != 0;
  if (full) {
    static constexpr int8_t back_rank[8] = {ROOK, KNIGHT, BISHOP, QUEEN, KING, BISHOP, KNIGHT, ROOK};
    bool start = true;
    for (int file = 0; file < 8; file++)
      start &= board[Square(0, file)] == back_rank[file] &&
               board[Square(7, file)] == -back_rank[file];
    if (start) status.castle[WHITE] = status.castle[BLACK] = 3;
    return;
  }
  for (int side : {WHITE, BLACK}) {
    const int sign = side == WHITE ? 1 : -1;
    const int rank = side == WHITE ? 0 : 7;
    if (board[Square(rank, 4)] != sign * KING) continue;
    if (board[Square(rank, 0)] == sign * ROOK) status.castle[side] |= 2;
    if (board[Square(rank, 7)] == sign * ROOK) status.castle[side] |= 1;
  }
}

}  // namespace

void Edit() {
  SharedState& s = *shared;
  // The position before the edits, for an edit that the end of the input
  // cuts short and leaves illegal.
  const Position saved_position = tree0->position;
  const PositionStatus saved_status = tree0->status[0];
  const int saved_rep_index[2] = {tree0->rep_index[BLACK], tree0->rep_index[WHITE]};
  int8_t* const board = tree0->position.board;
  int color = WHITE;
  bool input_ended = false;

  for (;;) {
    if (input_stream == stdin && !xboard_mode)
      std::printf(color == WHITE ? "edit(white): " : "edit(black): ");
    std::fflush(stdout);
    char line[COMMAND_SIZE];
    if (Read(1, line, sizeof line) < 0) {
      input_ended = true;
      break;
    }
    nargs = ReadParse(line, args, " \t;");
    if (nargs == 0) continue;
    const char* word = args[0];
    if (xboard_mode) Print(128, "edit.command:%s\n", word);
    const size_t length = std::strlen(word);
    if (!std::strcmp(word, "white")) {
      color = WHITE;
    } else if (!std::strcmp(word, "black")) {
      color = BLACK;
    } else if (!std::strcmp(word, "c")) {
      color = 1 - color;
    } else if (!std::strcmp(word, "#")) {
      std::memset(board, 0, 64);
    } else if (!std::strcmp(word, "d")) {
      DisplayChessBoard(stdout, tree0->position);
    } else if (!std::strcmp(word, "end") || !std::strcmp(word, ".")) {
      break;
    } else if (length == 3 || length == 2) {
      const char* letter = length == 3 ? std::strchr(kPieceLetters, word[0]) : nullptr;
      if (length == 3 && !letter) continue;  // not a piece word
      const int square = EditSquare(word + length - 2);
      if (square < 0) {
        std::printf("unrecognized square %s\n", word);
        continue;
      }
      const int type = length == 3 ? static_cast<int>(letter - kPieceLetters) / 2 : PAWN;
      board[square] = static_cast<int8_t>(color == WHITE ? type : -type);
    } else {
      std::printf("unrecognized piece %s\n", word);
    }
  }
  std::fflush(stdout);

  // Leaving: rights from the board, the whole position rebuilt and checked.
  PositionStatus& status = tree0->status[0];
  CastlingFromBoard(board, status);
  if (nocastle_variant) status.castle[WHITE] = status.castle[BLACK] = 0;
  SetChessBitBoards(&status);
  if (InvalidPosition(tree0)) {
    if (input_ended) {
      // Cut short: keep what stood before rather than a half-made board.
      tree0->position = saved_position;
      status = saved_status;
      tree0->rep_index[BLACK] = saved_rep_index[BLACK];
      tree0->rep_index[WHITE] = saved_rep_index[WHITE];
      Print(4095, "Illegal position, previous position restored\n");
      return;
    }
    char stored_fen[INITIAL_FEN_SIZE];
    CopyText(stored_fen, sizeof stored_fen, initial_fen);
    initial_fen[0] = '\0';
    InitializeChessBoard(&status);
    CopyText(initial_fen, sizeof initial_fen, stored_fen);
    Print(4095, "Illegal position, using normal initial chess position\n");
    return;
  }
  if (log_file) DisplayChessBoard(log_file, tree0->position);
  s.move_number = 1;
  tree0->rep_index[BLACK] = tree0->rep_index[WHITE] = 0;
  status.rule_50_moves = 0;
  s.moves_out_of_book = 0;
}

int CommandEdit(SearchTree* tree) {
  Edit();
  // The set-up step; a game that was over stays over.
  FinishSetUp(tree, 0);
  return OPTION_HANDLED;
}
