// Positions from FEN text, the standard start, and the rebuild of every
// derived field from the board.
#include <cstdio>
#include <cstring>

#include "position/position.h"
#include "search/search.h"

namespace {

constexpr int8_t start_board[64] = {
    4,  2,  3,  5,  6,  3,  2,  4,    // rank 1
    1,  1,  1,  1,  1,  1,  1,  1,    // rank 2
    0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0,
    0,  0,  0,  0,  0,  0,  0,  0,  0, 0, 0, 0, 0, 0, 0, 0,
    -1, -1, -1, -1, -1, -1, -1, -1,   // rank 7
    -4, -2, -3, -5, -6, -3, -2, -4};  // rank 8

// Field errors go straight to the console, unlogged.
void Complain(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
}

const char* Word(int nargs, const char* const words[], int i) {
  return i < nargs && words[i] ? words[i] : "";
}

// The standard start, whatever initial_fen holds.
void StandardStart(PositionStatus* status) {
  std::memcpy(tree0->position.board, start_board, sizeof start_board);
  tree0->rep_index[BLACK] = tree0->rep_index[WHITE] = 0;
  wtm = WHITE;
  status->enpassant = 0;
  status->castle[WHITE] = status->castle[BLACK] = nocastle_variant ? 0 : 3;
  status->rule_50_moves = 0;
  SetChessBitBoards(status);
}

// Board field into `board`; false after a rank overflow.
bool ParseBoard(const char* field, int8_t board[64]) {
  static constexpr char letters[] = "kqrbnpKQRBNP";
  static constexpr int8_t codes[] = {-KING, -QUEEN, -ROOK, -BISHOP, -KNIGHT,
                                     -PAWN, KING,   QUEEN, ROOK,    BISHOP,
                                     KNIGHT, PAWN};
  int rank = 7, used = 0, slashes = 0;
  for (const char* c = field; *c; c++) {
    int squares;
    int8_t code = 0;
    if (*c == '/') {
      if (++slashes == 8) break;
      rank--;
      used = 0;
      continue;
    }
    if (*c >= '1' && *c <= '8') {
      squares = *c - '0';
    } else if (*c == '*') {
      squares = 1;
    } else if (const char* hit = std::strchr(letters, *c)) {
      squares = 1;
      code = codes[hit - letters];
    } else {
      break;  // anything else ends the field
    }
    if (used + squares > 8) {
      Complain("more than 8 squares on one rank\n");
      return false;
    }
    if (code) board[Square(rank, used)] = code;
    used += squares;
  }
  return true;
}

// Castling field into the castle bytes; false on a bad character.
bool ParseCastling(const char* field, int8_t castle[2]) {
  castle[WHITE] = castle[BLACK] = 0;
  if (!*field || std::strcmp(field, "-") == 0) return true;
  bool good = true;
  for (const char* c = field; *c; c++) {
    switch (*c) {
      case 'K': castle[WHITE] |= 1; break;
      case 'Q': castle[WHITE] |= 2; break;
      case 'k': castle[BLACK] |= 1; break;
      case 'q': castle[BLACK] |= 2; break;
      default:
        if (field[0] != '-') {
          Complain("castling status is bad.\n");
          good = false;
        }
    }
  }
  return good;
}

// En-passant field into a square (-1 none; a1 is a square like any other
// here, so that it is refused below); false when unreadable.
bool ParseEnpassant(const char* field, int* square) {
  *square = -1;
  if (!*field || std::strcmp(field, "-") == 0) return true;
  if (field[0] < 'a') {
    if (field[0] == '-') return true;
  } else if (field[0] <= 'h' && field[1] >= '1' && field[1] <= '8') {
    *square = Square(field[1] - '1', field[0] - 'a');
    return true;
  }
  Complain("enpassant status is bad.\n");
  return false;
}

bool IsSquareName(const char* word) {
  return word[0] >= 'a' && word[0] <= 'h' && word[1] >= '1' && word[1] <= '8' && !word[2];
}

bool IsCount(const char* word) {
  if (!*word) return false;
  for (const char* c = word; *c; c++)
    if (*c < '0' || *c > '9') return false;
  return true;
}

// An interface leaves the castling field out for a variant without
// castling: in "w - 0 1" and "w e3 0 1" the en-passant field and the move
// counters follow the side, as no castling field could be read there.
bool CastlingFieldLeftOut(int nargs, const char* const words[]) {
  const char* third = Word(nargs, words, 2);
  if (IsSquareName(third)) return true;
  return std::strcmp(third, "-") == 0 && IsCount(Word(nargs, words, 3));
}

}  // namespace

bool SetBoard(PositionStatus* status, int nargs, const char* const words[],
              int special) {
  bool error = false;
  int8_t board[64] = {};
  const char* board_word = Word(nargs, words, 0);
  if (!ParseBoard(board_word, board)) error = true;

  const char* side_word = Word(nargs, words, 1);
  int side = BLACK;
  if (side_word[0] == 'w') {
    side = WHITE;
  } else if (side_word[0] != 'b') {
    Complain("side to move is bad\n");
    error = true;
  }

  int8_t castle[2] = {0, 0};
  int ep = -1;
  if (CastlingFieldLeftOut(nargs, words)) {
    if (!ParseEnpassant(Word(nargs, words, 2), &ep)) error = true;
  } else {
    if (nargs > 2 && !ParseCastling(Word(nargs, words, 2), castle)) error = true;
    if (nargs > 3 && !ParseEnpassant(Word(nargs, words, 3), &ep)) error = true;
  }
  // Whatever the text says, the variant has no castling.
  if (nocastle_variant) castle[WHITE] = castle[BLACK] = 0;

  Position& p = tree0->position;
  std::memcpy(p.board, board, sizeof board);
  status->castle[WHITE] = castle[WHITE];
  status->castle[BLACK] = castle[BLACK];

  // Only the rank the side to move captures onto, behind an enemy pawn that
  // has just made its double step, with the square itself empty.
  if (ep >= 0) {
    const bool white_capture = side == WHITE && Rank(ep) == 5 &&
                               p.board[ep - 8] == -PAWN;
    const bool black_capture = side == BLACK && Rank(ep) == 2 &&
                               p.board[ep + 8] == PAWN;
    if (!(white_capture || black_capture) || p.board[ep]) {
      Complain("enpassant status is bad (must be on 3rd/6th rank only.\n");
      error = true;
      ep = -1;
    }
  }
  if (ep < 0) ep = 0;
  status->enpassant = static_cast<uint8_t>(ep);
  status->rule_50_moves = 0;

  // A right needs both its rook and the king on their home squares.
  struct RightNeeds {
    int side, bit, rook_square, king_square;
  };
  static constexpr RightNeeds needs[4] = {
      {WHITE, 2, 0, 4}, {WHITE, 1, 7, 4}, {BLACK, 2, 56, 60}, {BLACK, 1, 63, 60}};
  for (const RightNeeds& n : needs) {
    if (!(castle[n.side] & n.bit)) continue;
    const int sign = n.side == WHITE ? 1 : -1;
    if (p.board[n.rook_square] != sign * ROOK ||
        p.board[n.king_square] != sign * KING) {
      Complain("ERROR-- castling status does not match board position\n");
      error = true;
      break;
    }
  }

  // Keep the square only when a capture can follow; the capturing pawn
  // must stand on a neighbouring file, not wrapped round the board's edge.
  if (ep) {
    const int own = side == WHITE ? PAWN : -PAWN;
    bool capturer = false;
    for (Bitboard from = pawn_attacks[1 - side][ep]; from; from &= from - 1)
      if (p.board[LSB(from)] == own) capturer = true;
    const int origin = side == WHITE ? ep + 8 : ep - 8;
    if (!capturer && p.board[origin] != -own) status->enpassant = 0;
  }

  SetChessBitBoards(status);
  wtm = side;

  if (InvalidPosition(tree0) || error) {
    if (special)
      Print(4095, "bad string = \"%.*s\"\n", INITIAL_FEN_SIZE - 1, initial_fen);
    else
      Print(4095, "bad string = \"%s\"\n", board_word);
    StandardStart(status);
    Print(4095, "Illegal position, using normal initial chess position\n");
    return false;
  }
  if (log_file) DisplayChessBoard(log_file, tree0->position);
  tree0->rep_index[BLACK] = tree0->rep_index[WHITE] = 0;
  status->rule_50_moves = 0;
  if (!special) {
    last_mate_score = 0;
    InitializeKillers();
    last_pv.pathl = 0;
    last_pv.path_depth = 0;
    tree0->pv[0].pathl = 0;
    tree0->pv[0].path_depth = 0;
    if (shared) shared->moves_out_of_book = 0;
  }
  return true;
}

void InitializeChessBoard(PositionStatus* status) {
  if (initial_fen[0]) {
    // Word buffers of full size: a stored FEN may be as long as its buffer.
    static char storage[PARSE_WORDS][PARSE_WORD_LENGTH];
    static char* words[PARSE_WORDS];
    for (int i = 0; i < PARSE_WORDS; i++) words[i] = storage[i];
    char fen[INITIAL_FEN_SIZE];
    const size_t length = strnlen(initial_fen, sizeof fen - 1);
    std::memcpy(fen, initial_fen, length);
    fen[length] = '\0';
    const int nargs = ReadParse(fen, words, " ;");
    SetBoard(status, nargs, words, 1);
    return;
  }
  StandardStart(status);
}

void SetChessBitBoards(PositionStatus* status) {
  RecomputePosition(tree0->position, *status);
  if (status == &tree0->status[0])
    tree0->rep_index[BLACK] = tree0->rep_index[WHITE] = 0;
}
