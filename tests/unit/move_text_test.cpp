// Move text: SAN and long output with check marks, every input form, and a
// round trip over every legal move two plies deep from the perft positions.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// The order matters: kWalkMoves is indexed by a position's place in this array. The initial
// position, for example, has 20 moves and 400 replies, together 420.
constexpr const char* kPerftPositions[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -",
};

// Moves one and two plies deep: the perft counts of depth 1 and 2 added.
constexpr int kWalkMoves[] = {420, 2087, 205, 270, 1530, 2125};

// Generates captures, appends the other moves behind them, and keeps those that do not leave the
// mover's own king attacked. Every move is made and unmade, rejected ones too, so the tree is
// unchanged on return. The result is a separate vector, which lets callers recurse while walking
// it.
std::vector<Move> LegalMoves(SearchTree* tree, int ply, int side) {
  Move list[256];
  Move* end = GenerateCaptures(tree, ply, side, list);
  end = GenerateNonCaptures(tree, ply, side, end);
  std::vector<Move> legal;
  for (Move* m = list; m < end; m++) {
    MakeMove(tree, ply, *m, side);
    // The king's square is read after the move is made, since the king itself may have moved.
    if (!Attacked(tree, KingSquare(tree->position, side), 1 - side))
      legal.push_back(*m);
    UnmakeMove(tree, ply, *m, side);
  }
  return legal;
}

// The mark a move's text must end with, found without move text.
std::string ExpectedMark(SearchTree* tree, int ply, int side, Move m) {
  // The mark has to be found while the move stands on the board: "+" when the opponent's king is
  // attacked, "#" when the opponent also has no legal reply one ply deeper.
  MakeMove(tree, ply, m, side);
  std::string mark;
  if (Attacked(tree, KingSquare(tree->position, 1 - side), side))
    mark = LegalMoves(tree, ply + 1, 1 - side).empty() ? "#" : "+";
  UnmakeMove(tree, ply, m, side);
  return mark;
}

// Shared fixture for reading and writing moves. Each test starts from a reset game, and
// output_format, a global that several tests change, goes back to 0 afterwards.
class MoveTextTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGameForTests(); }
  void TearDown() override { output_format = 0; }

  // Every legal move at `ply` and, below `depth`, every reply.
  void RoundTrip(int ply, int side, int depth) {
    for (Move m : LegalMoves(tree0, ply, side)) {
      // Writing and reading a move may try moves on the tree, so the position, the ply's status
      // and the repetition index are saved here and must be identical afterwards.
      const Position before = tree0->position;
      const PositionStatus status = tree0->status[ply];
      const int reps = tree0->rep_index[side];
      const std::string text = OutputMove(tree0, m, ply, side);
      const std::string mark = ExpectedMark(tree0, ply, side, m);
      EXPECT_EQ(text.substr(text.size() - mark.size()), mark) << text;
      // The text must lead back to the very same move word, so an ambiguous text would fail here.
      EXPECT_EQ(InputMoveForTests(tree0, text, ply, side), m) << text;
      EXPECT_EQ(std::memcmp(&before, &tree0->position, sizeof before), 0) << text;
      EXPECT_EQ(std::memcmp(&status, &tree0->status[ply], sizeof status), 0);
      EXPECT_EQ(reps, tree0->rep_index[side]);
      moves_checked++;
      if (depth > 1) {
        // The replies are checked with this move on the board, one ply down and for the other
        // side.
        MakeMove(tree0, ply, m, side);
        RoundTrip(ply + 1, 1 - side, depth - 1);
        UnmakeMove(tree0, ply, m, side);
      }
    }
  }
  int moves_checked = 0;
};

TEST_F(MoveTextTest, EveryMoveReadsBackFromItsOwnTextInBothFormats) {
  for (int format : {0, 1}) {
    output_format = format;
    // Binding by reference keeps the array element's address, from which the index into kWalkMoves
    // is computed below; a copy would have no place in the array.
    for (const char* const& fen : kPerftPositions) {
      SCOPED_TRACE(std::string(fen) + (format ? " long" : " SAN"));
      SetBoardForTests(fen);
      moves_checked = 0;
      CaptureStdout();
      RoundTrip(0, wtm, 2);
      // A text the engine wrote itself must be read without any complaint.
      EXPECT_EQ(GetCapturedStdout(), "");
      EXPECT_EQ(moves_checked, kWalkMoves[&fen - kPerftPositions]);
    }
  }
}

struct Written {
  const char* fen;
  const char* move;  // coordinates, "" for the null move
  int format;
  const char* text;
};
// GoogleTest finds this overload by argument-dependent lookup and uses it to name the parameter in
// failure messages.
void PrintTo(const Written& w, std::ostream* os) {
  *os << w.fen << " " << w.move << " -> " << w.text;
}

class OutputMoveTest : public MoveTextTest,
                       public ::testing::WithParamInterface<Written> {};

TEST_P(OutputMoveTest, WritesTheShortestUniqueText) {
  const Written& w = GetParam();
  SetBoardForTests(w.fen);
  output_format = w.format;
  const Move m = w.move[0] ? FindMove(tree0, 0, wtm, w.move) : 0;
  // FindMove's zero for an unknown move would look like the null move, so zero is accepted only
  // where the case asks for it with an empty string.
  ASSERT_TRUE(m || !w.move[0]) << w.move;
  EXPECT_STREQ(OutputMove(tree0, m, 0, wtm), w.text);
}

// Knights on b1 and f3 both reach d2, so the file is added: Nbd2. On b1 and b3 they share the
// file, so the rank is used: N1d2. For c3 only the b1 knight qualifies and nothing is added. With
// queens on e6, d4 and e4 all reaching e5, one shares the file and another the rank, hence Qe4e5+.
// Format 1 writes the origin square regardless, except in castling.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutputMoveTest,
    ::testing::Values(
        Written{"4k3/8/8/8/8/5N2/8/1N2K3 w - -", "b1d2", 0, "Nbd2"},
        Written{"4k3/8/8/8/8/1N6/8/1N2K3 w - -", "b1d2", 0, "N1d2"},
        Written{"4k3/8/8/8/8/1N6/8/1N2K3 w - -", "b1c3", 0, "Nc3"},
        // Neither file nor rank makes it unique: the whole origin square.
        Written{"1k6/8/4Q3/8/3QQ3/8/8/4K3 w - -", "e4e5", 0, "Qe4e5+"},
        Written{"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4d5", 0, "exd5"},
        Written{"4k3/8/8/3Pp3/8/8/8/4K3 w - e6", "d5e6", 0, "dxe6"},
        Written{"4k3/8/8/8/8/8/4P3/4K3 w - -", "e2e4", 0, "e4"},
        Written{"k7/4P3/1K6/8/8/8/8/8 w - -", "e7e8q", 0, "e8=Q#"},
        Written{"3r4/4Pk2/8/8/8/8/8/4K3 w - -", "e7d8n", 0, "exd8=N+"},
        Written{"5k2/8/8/8/8/8/8/4K2R w K -", "e1g1", 0, "O-O+"},
        Written{"r3k3/8/8/8/8/8/8/4K3 b q -", "e8c8", 0, "O-O-O"},
        Written{"r3k3/8/8/8/8/8/8/4K3 b q -", "e8c8", 1, "O-O-O"},
        Written{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", "g1f3",
                1, "Ng1f3"},
        Written{"1k6/4P3/8/8/8/8/8/4K3 w - -", "e7e8q", 1, "e7e8=Q+"},
        Written{"4k3/8/3P4/8/8/8/8/4K3 w - -", "d6d7", 1, "d6d7+"},
        Written{"4k3/8/8/3p4/4P3/8/8/4K3 w - -", "e4d5", 1, "e4xd5"},
        Written{"4k3/8/8/8/8/8/8/4K3 w - -", "", 0, "null"}));

// One input text with the move it must produce and the exact message. An empty move with an empty
// message means the text is refused silently.
struct Read {
  const char* fen;
  const char* text;
  const char* move;     // coordinates, "" when no move is read
  const char* printed;  // what InputMove writes
};
void PrintTo(const Read& r, std::ostream* os) { *os << r.fen << " \"" << r.text << '"'; }

class InputMoveTest : public MoveTextTest,
                      public ::testing::WithParamInterface<Read> {};

TEST_P(InputMoveTest, ReadsEveryFormItAccepts) {
  const Read& r = GetParam();
  SetBoardForTests(r.fen);
  const Move expected = r.move[0] ? FindMove(tree0, 0, wtm, r.move) : 0;
  // Stops a mistyped expected move from passing as the case where nothing should be read.
  ASSERT_TRUE(expected || !r.move[0]) << r.move;
  CaptureStdout();
  const Move got = InputMoveForTests(tree0, r.text, 0, wtm);
  EXPECT_EQ(GetCapturedStdout(), r.printed);
  EXPECT_EQ(got, expected);
  // Silent mode finds the same and prints nothing.
  CaptureStdout();
  EXPECT_EQ(InputMoveForTests(tree0, r.text, 0, wtm, 1), expected);
  EXPECT_EQ(GetCapturedStdout(), "");
}

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -";
// Both knights can go to d2, so a bare Nd2 is ambiguous here.
constexpr const char* kTwoKnights = "4k3/8/8/8/8/5N2/8/1N2K3 w - -";
// The pawn is one step from promotion, so e8 alone fits four different moves.
constexpr const char* kPromotion = "1k6/4P3/8/8/8/8/8/4K3 w - -";
constexpr const char* kCastles = "r3k2r/8/8/8/8/8/8/R3K2R w KQkq -";
constexpr const char* kPawnTakes = "4k3/8/8/3p4/4P3/8/8/4K3 w - -";

// A lower-case b is read as a pawn's file if such a pawn move exists, otherwise as the bishop:
// "bc4" is the capture b3c4, while "bb5" becomes Bf1b5. A "+" is verified, so Qh5+ is refused when
// the f7 pawn blocks the line to e8, yet "#" is accepted there. In the last case the rook on f2
// attacks f1, which the king would cross when castling.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputMoveTest,
    ::testing::Values(
        Read{kStart, "Nf3", "g1f3", ""}, Read{kStart, "nf3", "g1f3", ""},
        Read{kStart, "Nf3!?", "g1f3", ""}, Read{kStart, "Ng1f3", "g1f3", ""},
        Read{kStart, "Ng1-f3", "g1f3", ""}, Read{kStart, "N1f3", "g1f3", ""},
        Read{kStart, "Ngf3", "g1f3", ""}, Read{kStart, "e4", "e2e4", ""},
        Read{kStart, "Pe4", "e2e4", ""}, Read{kStart, "e2-e4", "e2e4", ""},
        Read{kStart, "e2e4", "e2e4", ""}, Read{kStart, "e2e4+", "e2e4", ""},
        Read{kStart, "e2e4#", "e2e4", ""},
        Read{kStart, "e2e4x", "", "Illegal move: e2e4x\n"},
        Read{kStart, "e2e5", "", "Illegal move: e2e5\n"},
        Read{kStart, "e5", "", "Illegal move: e5\n"},
        Read{kStart, "Zz9", "", "Illegal move: Zz9\n"},
        Read{kStart, "Nzf3", "", "Illegal move: Nzf3\n"},
        Read{kStart, "Ng-f3", "", "Illegal move: Ng-f3\n"},
        Read{kStart, "!!", "", ""},
        Read{"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -", "e5",
             "e7e5", ""},
        Read{kTwoKnights, "Nd2", "", "Illegal move (ambiguous): Nd2\n"},
        Read{kTwoKnights, "Nbd2", "b1d2", ""},
        Read{kTwoKnights, "N1d2", "b1d2", ""},
        Read{kTwoKnights, "Nfd2", "f3d2", ""},
        Read{"4k3/8/8/8/8/8/8/3QK3 w - -", "Qh5+", "d1h5", ""},
        Read{"4k3/5p2/8/8/8/8/8/3QK3 w - -", "Qh5+", "", "Illegal move: Qh5+\n"},
        Read{"4k3/5p2/8/8/8/8/8/3QK3 w - -", "Qh5", "d1h5", ""},
        Read{"4k3/5p2/8/8/8/8/8/3QK3 w - -", "Qh5#", "d1h5", ""},
        Read{kPromotion, "e8", "", "Illegal move (ambiguous): e8\n"},
        Read{kPromotion, "e8=N", "e7e8n", ""},
        Read{kPromotion, "e8N", "e7e8n", ""},
        Read{kPromotion, "e8n", "e7e8n", ""},
        Read{kPromotion, "e8=b", "e7e8b", ""},
        Read{kPromotion, "e8Q+", "e7e8q", ""},
        Read{kPromotion, "e8=K", "", "Illegal move: e8=K\n"},
        Read{kPromotion, "e8=", "", "Illegal move: e8=\n"},
        Read{kPromotion, "e8=x", "", "Illegal move: e8=x\n"},
        Read{kPromotion, "e7e8", "", "Illegal move: e7e8\n"},
        Read{kPromotion, "e7e8q", "e7e8q", ""},
        Read{kPromotion, "e7e8=q", "e7e8q", ""},
        Read{kPromotion, "e7e8Q", "e7e8q", ""},
        Read{kPromotion, "e7e8=", "", "Illegal move: e7e8=\n"},
        Read{"4k3/8/8/8/2n5/1P6/8/4K3 w - -", "bc4", "b3c4", ""},
        Read{"4k3/8/8/8/2n5/1P6/8/4K3 w - -", "bxc4", "b3c4", ""},
        Read{"4k3/8/8/8/1P6/8/8/4KB2 w - -", "bb5", "f1b5", ""},
        Read{"4k3/8/8/8/1P6/8/8/4KB2 w - -", "Bb5", "f1b5", ""},
        Read{"4k3/8/8/8/1P6/8/8/4KB2 w - -", "b5", "b4b5", ""},
        Read{kPawnTakes, "exd5", "e4d5", ""}, Read{kPawnTakes, "ed5", "e4d5", ""},
        Read{kPawnTakes, "e4xd5", "e4d5", ""},
        Read{kCastles, "O-O", "e1g1", ""}, Read{kCastles, "0-0", "e1g1", ""},
        Read{kCastles, "o-o", "e1g1", ""}, Read{kCastles, "O-O+", "e1g1", ""},
        Read{kCastles, "O-O-O", "e1c1", ""}, Read{kCastles, "0-0-0", "e1c1", ""},
        Read{kCastles, "e1g1", "e1g1", ""}, Read{kCastles, "Kg1", "e1g1", ""},
        Read{"r3k2r/8/8/8/8/8/8/R3K2R b KQkq -", "O-O-O", "e8c8", ""},
        Read{"r3k2r/8/8/8/8/8/5r2/R3K2R w KQ -", "O-O", "",
             "Illegal move: O-O\n"}));

TEST_F(MoveTextTest, AnnotationMarksAreCutFromTheCallersText) {
  // InputMove shortens the text it is given, so these are writable arrays rather than string
  // literals.
  char text[] = "Nf3!?";
  EXPECT_EQ(InputMove(tree0, text, 0, WHITE, 0, 0), FindMove(tree0, 0, WHITE, "g1f3"));
  EXPECT_STREQ(text, "Nf3");
  char other[] = "e4?!";
  EXPECT_NE(InputMove(tree0, other, 0, WHITE, 0, 0), 0u);
  EXPECT_STREQ(other, "e4");
}

TEST_F(MoveTextTest, OverLongTextIsRefusedWithoutOverrun) {
  // The text is 303 characters long, and the message must repeat all of it. In the second half,
  // 300 trailing blanks after valid coordinates do not prevent the move from being read.
  const std::string text = "N" + std::string(300, '1') + "f3";
  CaptureStdout();
  EXPECT_EQ(InputMoveForTests(tree0, text, 0, WHITE), 0u);
  EXPECT_EQ(GetCapturedStdout(), "Illegal move: " + text + "\n");
  const std::string coordinates = "e2e4" + std::string(300, ' ');
  EXPECT_EQ(InputMoveForTests(tree0, coordinates, 0, WHITE, 1),
            FindMove(tree0, 0, WHITE, "e2e4"));
}

TEST_F(MoveTextTest, PonderListIsTakenWithoutALegalityTest) {
  SetBoardForTests("4k3/8/8/8/8/8/3r4/4K3 w - -");
  // Squares count from a1 as 0, so 4 is e1 and 3 is d1.
  const Move into_check = MakeMoveWord(4, 3, KING);  // Kd1 stays on the rook's file
  ponder_moves[0] = 0;
  ponder_moves[1] = into_check;
  num_ponder_moves = 2;
  // The last argument selects the ponder list as the source of moves. The king move into check is
  // therefore found with 1 and refused with 0, where legality is tested.
  EXPECT_EQ(InputMoveForTests(tree0, "Kd1", 0, WHITE, 1, 1), into_check);
  EXPECT_EQ(InputMoveForTests(tree0, "Kd1", 0, WHITE, 1, 0), 0u);
  // Only moves in the list are found, and a zero entry is no move.
  EXPECT_EQ(InputMoveForTests(tree0, "Kxd2", 0, WHITE, 1, 1), 0u);
  // Both squares of a1a1 are number 0, so this text could match the zero entry if that entry were
  // not skipped.
  EXPECT_EQ(InputMoveForTests(tree0, "a1a1", 0, WHITE, 1, 1), 0u);
  EXPECT_EQ(InputMoveForTests(tree0, "e1d1", 0, WHITE, 1, 1), into_check);
}

TEST_F(MoveTextTest, VerifyMoveAcceptsOnlyLegalMoves) {
  SetBoardForTests("4k3/4r3/8/8/8/8/4B3/4K3 w - -");
  EXPECT_EQ(VerifyMove(tree0, 0, WHITE, FindMove(tree0, 0, WHITE, "e1d1")), 1);
  // The bishop is pinned: leaving the e-file opens the line from the rook on e7 to the king on e1.
  EXPECT_EQ(VerifyMove(tree0, 0, WHITE, FindMove(tree0, 0, WHITE, "e2d3")), 0);
  // Square 20 is e3, two ranks up, which no king move reaches; the word is well formed but fits no
  // move here.
  EXPECT_EQ(VerifyMove(tree0, 0, WHITE, MakeMoveWord(4, 20, KING)), 0);
  EXPECT_EQ(VerifyMove(tree0, 0, WHITE, 0), 0);
  // The same move word for the other side is not its move.
  EXPECT_EQ(VerifyMove(tree0, 0, BLACK, FindMove(tree0, 0, WHITE, "e1d1")), 0);
}

}  // namespace
