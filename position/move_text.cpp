// Move text: SAN and long algebraic output, and the reader of every form a
// person, an interface, a PGN file or a test suite writes.
#include <cstdlib>
#include <cstring>

#include "position/position.h"

namespace {

// Scratch plies: move text never touches the plies of a running search.
constexpr int TEXT_PLY = 65;
constexpr int REPLY_PLY = 66;
// Candidate room, well above the pseudo-legal moves of any set-up position.
constexpr int CANDIDATE_ROOM = 2 * MAX_MOVES_PER_PLY;
// Longer texts name no move.
constexpr size_t MOVE_TEXT_LENGTH = 128;

// Letters read in pairs: position / 2 is the piece type (blank 0).
constexpr char pair_letters[] = "  PpNnBbRrQqKk";
// A leading "b" is the b-file, so this table has no lower-case "b".
constexpr char lead_letters[] = "  PpNnBBRrQqKk";
constexpr char piece_letters[] = " PNBRQK";

// Returns the piece type, 0 for a blank or -1 for no match: 'n' is at index 5 of pair_letters, and
// 5 / 2 = 2. The zero test comes first because strchr would find the table's own terminator.
int Letter(const char* table, char c) {
  if (!c) return -1;
  const char* hit = std::strchr(table, c);
  return hit ? static_cast<int>(hit - table) / 2 : -1;
}
bool IsFile(char c) { return c >= 'a' && c <= 'h'; }
bool IsRank(char c) { return c >= '1' && c <= '8'; }

// What the text asks of a move; -1 (0 for piece and promotion) is unset.
struct Filters {
  int piece = 0;
  int from_file = -1, from_rank = -1;
  int to_file = -1, to_rank = -1;
  int from_square = -1, to_square = -1;
  int promote = 0;
  bool exact_promote = false;  // coordinate form: no letter means none
  bool capture = false;
  bool check = false;
  bool unreadable = false;
};

// An unset filter lets the move pass. The check and unreadable flags are left to Select, since a
// check shows only once the move is made.
bool Matches(const Filters& f, Move m) {
  if (f.piece && Piece(m) != f.piece) return false;
  if (f.from_file >= 0 && File(From(m)) != f.from_file) return false;
  // One-way test: text with an 'x' needs a capture, but "Nf3" still matches a knight taking on f3.
  if (f.capture && !Captured(m)) return false;
  // Without exact_promote a missing letter filters nothing, so a short "e8" matches all four
  // promotions of the pawn and ends up ambiguous.
  if ((f.promote || f.exact_promote) && Promote(m) != f.promote) return false;
  if (f.from_rank >= 0 && Rank(From(m)) != f.from_rank) return false;
  if (f.to_file >= 0 && File(To(m)) != f.to_file) return false;
  if (f.to_rank >= 0 && Rank(To(m)) != f.to_rank) return false;
  if (f.from_square >= 0 && From(m) != f.from_square) return false;
  if (f.to_square >= 0 && To(m) != f.to_square) return false;
  return true;
}

// Candidates at the text ply, or the ponder list (whose zeros are illegal
// moves that were taken out).
int Candidates(SearchTree* tree, int wtm, int use_ponder_list, Move* list) {
  if (use_ponder_list) {
    int n = 0;
    const int count = num_ponder_moves < MAX_PONDER_MOVES ? num_ponder_moves
                                                          : MAX_PONDER_MOVES;
    for (int i = 0; i < count; i++)
      if (ponder_moves[i]) list[n++] = ponder_moves[i];
    return n;
  }
  // Both generators read status[TEXT_PLY] for castling rights and the en passant square, so the
  // caller must copy the status there first.
  Move* end = GenerateCaptures(tree, TEXT_PLY, wtm, list);
  end = GenerateNonCaptures(tree, TEXT_PLY, wtm, end);
  return static_cast<int>(end - list);
}

// Number of candidates the filters leave, the first of them in *found.
int Select(SearchTree* tree, int wtm, int use_ponder_list, const Filters& f,
           Move* found) {
  *found = 0;
  if (f.unreadable) return 0;
  Move list[CANDIDATE_ROOM];
  const int n = Candidates(tree, wtm, use_ponder_list, list);
  int left = 0;
  for (int i = 0; i < n; i++) {
    const Move m = list[i];
    if (!Matches(f, m)) continue;
    // Generated moves may leave the king in check, so they are tried on the board. Ponder moves
    // skip this, and a '+' in the text filters nothing for them.
    if (!use_ponder_list) {
      // Both attack tests need the position after the move, with a moved king on its new square,
      // so they come before UnmakeMove.
      MakeMove(tree, TEXT_PLY, m, wtm);
      const Position& p = tree->position;
      const bool illegal = Attacked(tree, KingSquare(p, wtm), 1 - wtm);
      const bool no_check =
          f.check && !Attacked(tree, KingSquare(p, 1 - wtm), wtm);
      UnmakeMove(tree, TEXT_PLY, m, wtm);
      if (illegal || no_check) continue;
    }
    // Counting goes on after the first hit so that Report can tell an ambiguous text from a unique
    // one.
    if (!left) *found = m;
    left++;
  }
  return left;
}

Move Report(int left, Move found, const char* text, int silent) {
  if (left == 1) return found;
  if (!silent)
    Print(4095, left ? "Illegal move (ambiguous): %s\n" : "Illegal move: %s\n",
          text);
  return 0;
}

// Reads the text after its annotation marks and coordinate form are gone.
Filters ReadShortText(const char* text, int wtm) {
  Filters f;
  char copy[MOVE_TEXT_LENGTH];
  const size_t length = std::strlen(text);
  if (length >= sizeof copy) {
    f.unreadable = true;
    return f;
  }
  std::memcpy(copy, text, length + 1);
  // The mate mark is dropped without asking for check: "Qh7#" filters the same as "Qh7".
  if (char* mate = std::strchr(copy, '#')) *mate = '\0';

  static constexpr const char* king_side[] = {"o-o", "o-o+", "O-O",
                                              "O-O+", "0-0", "0-0+"};
  static constexpr const char* queen_side[] = {"o-o-o", "o-o-o+", "O-O-O",
                                               "O-O-O+", "0-0-0", "0-0-0+"};
  // Compares the whole text, so it has to run before the steps below cut parts off the end. A king
  // going from the e-file to the g- or c-file can only be castling.
  auto castling = [&](const char* const* forms, int to_file) {
    for (int i = 0; i < 6; i++)
      if (std::strcmp(copy, forms[i]) == 0) {
        f.piece = KING;
        f.from_file = 4;
        f.to_file = to_file;
        f.from_rank = f.to_rank = wtm ? 0 : 7;
        return true;
      }
    return false;
  };
  if (castling(king_side, 6) || castling(queen_side, 2)) return f;

  // A b-pawn cannot capture onto its own file, so a leading "bb" is read as a bishop: "bb5"
  // becomes "Bb5". Any other leading 'b' stays a file.
  if (copy[0] == 'b' && copy[1] == 'b') copy[0] = 'B';
  // Cut before the promotion letter and the squares are read, because those are taken from the
  // end: "e8=Q+" must first become "e8=Q".
  if (char* plus = std::strchr(copy, '+')) {
    *plus = '\0';
    f.check = true;
  }
  size_t n = std::strlen(copy);
  if (char* equals = std::strchr(copy, '=')) {
    const int type = Letter(pair_letters, equals[1]);
    if (type < 1) f.unreadable = true;
    f.promote = type > 0 ? type : 0;
    *equals = '\0';
    n = std::strlen(copy);
  } else if (n > 0) {
    // "e8Q" without the '=' promotes too, giving type 5. One trailing blank gives type 0 and is
    // just removed.
    const int type = Letter(pair_letters, copy[n - 1]);
    if (type >= 0) {
      f.promote = type;
      copy[--n] = '\0';
    }
  }
  // From here the text is eaten from the end. "Nbd2" gives rank 1 and file 3, leaving "Nb"; the
  // lead letter then gives piece 2 and the remaining 'b' gives origin file 1.
  if (n > 0 && IsRank(copy[n - 1])) {
    f.to_rank = copy[n - 1] - '1';
    copy[--n] = '\0';
  }
  if (n > 0 && IsFile(copy[n - 1])) {
    f.to_file = copy[n - 1] - 'a';
    copy[--n] = '\0';
  }
  const char* rest = copy;
  if (n > 0) {
    const int type = Letter(lead_letters, copy[0]);
    if (type >= 0) {
      f.piece = type;
      rest++;
      n--;
    }
  }
  // From "ex" this leaves 'e'. The 'x' stays in the buffer, so from here n and not the terminator
  // marks the end of rest.
  if (n > 0 && rest[n - 1] == 'x') {
    f.capture = true;
    n--;
  }
  if (n > 0) {
    if (IsFile(rest[0])) {
      f.from_file = rest[0] - 'a';
      if (n == 2) {
        if (IsRank(rest[1]))
          f.from_rank = rest[1] - '1';
        else
          f.unreadable = true;
      }
    } else if (IsRank(rest[0])) {
      f.from_rank = rest[0] - '1';
    } else {
      f.unreadable = true;
    }
  }
  // No letter means a pawn, so "f3" does not match a knight move to f3.
  if (!f.piece) f.piece = PAWN;
  return f;
}

}  // namespace

// Returns 0 unless exactly one move fits. The caller's buffer must be writable, as annotation
// marks are cut off in place.
Move InputMove(SearchTree* tree, char* text, int ply, int wtm, int silent,
               int use_ponder_list) {
  if (!text) return 0;
  if (char* mark = std::strchr(text, '!')) *mark = '\0';
  if (char* mark = std::strchr(text, '?')) *mark = '\0';
  if (!text[0]) return 0;
  // The tests run left to right and a terminator fails each of them, so short text is not read
  // past its end.
  if (IsFile(text[0]) && IsRank(text[1]) && IsFile(text[2]) && IsRank(text[3]))
    return InputMoveICS(tree, text, ply, wtm, silent, use_ponder_list);
  tree->status[TEXT_PLY] = tree->status[ply];
  const Filters f = ReadShortText(text, wtm);
  Move found;
  const int left = Select(tree, wtm, use_ponder_list, f, &found);
  return Report(left, found, text, silent);
}

// Filters by squares and names no piece, so whatever stands on the origin matches. "e7e8q" asks
// for e7 to e8 with promotion type 5.
Move InputMoveICS(SearchTree* tree, const char* text, int ply, int wtm,
                  int silent, int use_ponder_list) {
  if (!text || !text[0]) return 0;
  tree->status[TEXT_PLY] = tree->status[ply];
  Filters f;
  f.exact_promote = true;
  if (IsFile(text[0]) && IsRank(text[1]) && IsFile(text[2]) &&
      IsRank(text[3])) {
    f.from_square = Square(text[1] - '1', text[0] - 'a');
    f.to_square = Square(text[3] - '1', text[2] - 'a');
    // A check or mate mark may follow the squares; it is no promotion.
    const char fifth = text[4];
    if (fifth && fifth != ' ' && fifth != '+' && fifth != '#') {
      const int type = Letter(pair_letters, fifth == '=' ? text[5] : fifth);
      if (type < 1)
        f.unreadable = true;
      else
        f.promote = type;
    }
  } else {
    f.unreadable = true;
  }
  Move found;
  const int left = Select(tree, wtm, use_ponder_list, f, &found);
  return Report(left, found, text, silent);
}

// Compares whole move words, so the captured man and the promotion must agree too, and then tests
// that the mover's king is not attacked afterwards.
int VerifyMove(SearchTree* tree, int ply, int wtm, Move move) {
  if (!move) return 0;
  tree->status[TEXT_PLY] = tree->status[ply];
  Move list[CANDIDATE_ROOM];
  Move* end = GenerateCaptures(tree, TEXT_PLY, wtm, list);
  end = GenerateNonCaptures(tree, TEXT_PLY, wtm, end);
  for (Move* m = list; m < end; m++) {
    if (*m != move) continue;
    MakeMove(tree, TEXT_PLY, *m, wtm);
    const bool legal = !Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm);
    UnmakeMove(tree, TEXT_PLY, *m, wtm);
    if (legal) return 1;
  }
  return 0;
}

// Tells whether the text reads back as exactly one legal move; the result is its piece type, or 0.
// InputMove may cut its text, hence the copy.
int OutputGood(SearchTree* tree, const char* text, int ply, int wtm) {
  char copy[MOVE_TEXT_LENGTH];
  const size_t length = std::strlen(text);
  if (length >= sizeof copy) return 0;
  std::memcpy(copy, text, length + 1);
  const Move m = InputMove(tree, copy, ply, wtm, 1, 0);
  return m ? Piece(m) : 0;
}

// The result points into a per-thread buffer, which the next call on the same thread overwrites.
const char* OutputMove(SearchTree* tree, Move move, int ply, int wtm) {
  thread_local char text[16];
  thread_local char long_text[16];
  if (!move) {
    std::strcpy(text, "null");
    return text;
  }
  const int from = From(move), to = To(move), piece = Piece(move);
  // A king step changes the square number by 1, 7, 8 or 9, so a difference of 2 is castling.
  // Squares 2 and 58 are c1 and c8.
  if (piece == KING && std::abs(from - to) == 2) {
    std::strcpy(text, to == (wtm ? 2 : 58) ? "O-O-O" : "O-O");
  } else {
    char* l = long_text;
    if (piece != PAWN) *l++ = piece_letters[piece];
    *l++ = static_cast<char>('a' + File(from));
    *l++ = static_cast<char>('1' + Rank(from));
    if (Captured(move)) *l++ = 'x';
    *l++ = static_cast<char>('a' + File(to));
    *l++ = static_cast<char>('1' + Rank(to));
    if (Promote(move)) {
      *l++ = '=';
      *l++ = piece_letters[Promote(move)];
    }
    *l = '\0';
    std::strcpy(text, long_text);
    if (output_format <= 0) {
      // Shortest first: no origin, then its file, then its rank.
      const char* L = long_text;
      char candidates[3][16] = {};
      int count;
      // "e2e4" is tried as "e4" and then as "ee4".
      if (piece == PAWN && !Captured(move)) {
        std::strcpy(candidates[0], L + 2);
        candidates[1][0] = L[0];
        std::strcpy(candidates[1] + 1, L + 2);
        count = 2;
      } else if (piece == PAWN) {
        candidates[0][0] = L[0];
        std::strcpy(candidates[0] + 1, L + 2);
        count = 1;
      } else {
        // "Ng1f3" is tried as "Nf3", "Ngf3" and "N1f3".
        candidates[0][0] = L[0];
        std::strcpy(candidates[0] + 1, L + 3);
        candidates[1][0] = L[0];
        candidates[1][1] = L[1];
        std::strcpy(candidates[1] + 2, L + 3);
        candidates[2][0] = L[0];
        std::strcpy(candidates[2] + 1, L + 2);
        count = 3;
      }
      for (int i = 0; i < count; i++) {
        std::strcpy(text, candidates[i]);
        if (OutputGood(tree, text, ply, wtm)) break;
        // Put back after each failure, so the long form stands if no shorter one is unique.
        std::strcpy(text, long_text);
      }
    }
  }
  // Check and mate marks.
  tree->status[TEXT_PLY] = tree->status[ply];
  MakeMove(tree, TEXT_PLY, move, wtm);
  if (Attacked(tree, KingSquare(tree->position, 1 - wtm), wtm)) {
    // The evasion generator drops illegal answers itself, so an empty list means mate.
    Move* replies = tree->move_list + MOVE_TEXT_LIST_START;
    Move* end = GenerateCheckEvasions(tree, REPLY_PLY, 1 - wtm, replies);
    std::strcat(text, end == replies ? "#" : "+");
  }
  UnmakeMove(tree, TEXT_PLY, move, wtm);
  return text;
}
