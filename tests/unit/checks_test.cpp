// Position checks: the legality verdicts of set-up positions and the full
// consistency check with its report and fatal exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <unistd.h>

#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Numbers the squares from a1 = 0 to h8 = 63, rank by rank: e4 is 3 * 8 + 4 = 28. The name must be
// a lower-case file letter and a digit, as nothing is checked.
int Sq(const char* name) { return (name[1] - '1') * 8 + (name[0] - 'a'); }

// A position and the exact text expected for it, each message ending in a newline and in the order
// printed.
struct Verdict {
  const char* fen;
  const char* messages;  // empty: legal
};
// gtest finds this by argument-dependent lookup, so it must stay in the same namespace as Verdict.
// Without it a failing case would be shown as raw bytes instead of its FEN.
void PrintTo(const Verdict& v, std::ostream* os) { *os << '"' << v.fen << '"'; }

class InvalidPositionTest : public ::testing::TestWithParam<Verdict> {
 protected:
  void SetUp() override { ResetGameForTests(); }
};

TEST_P(InvalidPositionTest, ReportsEveryReason) {
  const Verdict& v = GetParam();
  // SetUpFen returns the side to move. It goes into the global wtm because InvalidPosition is
  // passed nothing but the tree.
  wtm = SetUpFen(tree0, v.fen);
  CaptureStdout();
  const int result = InvalidPosition(tree0);
  // The whole output is compared, so an extra message or a changed order fails as well.
  EXPECT_EQ(GetCapturedStdout(), v.messages);
  // The return value has to agree with the text: nonzero exactly when something was reported.
  EXPECT_EQ(result != 0, v.messages[0] != '\0');
}

// Extra pieces must be paid for with missing pawns of the same color: three white bishops are
// legal without white pawns but too many beside eight. With nine pawns even the usual two knights
// are reported, and one position may give several messages. The both-kings-missing case at the end
// shows that White's fault does not stop the look at Black.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidPositionTest,
    ::testing::Values(
        Verdict{"4k3/8/8/8/8/8/8/4K3 w - -", ""},
        Verdict{"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", ""},
        Verdict{"4k3/8/8/8/8/8/8/4R1K1 w - -",
                "ERROR side not on move is in check!\n"},
        // The side to move may be in check.
        Verdict{"4k3/8/8/8/8/8/8/4R1K1 b - -", ""},
        Verdict{"4k3/8/8/8/P7/8/PPPPPPPP/4K3 w - -",
                "illegal position, too many white pawns\n"},
        Verdict{"4k3/8/8/8/P7/8/PPPPPPPP/1N2K1N1 w - -",
                "illegal position, too many white pawns\n"
                "illegal position, too many white knights\n"},
        // Black's pawns do not count against White's bishops.
        Verdict{"4k3/pppppppp/8/8/8/8/8/BBB1K3 w - -", ""},
        Verdict{"4k3/8/8/8/8/8/PPPPPPPP/BBB1K3 w - -",
                "illegal position, too many white bishops\n"},
        Verdict{"4k3/8/8/8/8/8/PPPPPPPP/RRR1K3 w - -",
                "illegal position, too many white rooks\n"},
        Verdict{"4k3/8/8/8/8/8/PPPPPPPP/QQQ1K3 w - -",
                "illegal position, too many white queens\n"},
        Verdict{"4k3/8/8/8/QQQQ4/QQQQ4/PPPPPPPP/QQQ1K3 w - -",
                "illegal position, too many white queens\n"
                "illegal position, too many white pieces\n"},
        Verdict{"4k3/8/8/8/8/8/8/8 w - -", "illegal position, no white king\n"},
        Verdict{"K3k3/8/8/8/8/8/8/4K3 w - -",
                "illegal position, too many white kings\n"},
        Verdict{"4k3/8/8/8/8/8/8/P3K2P w - -",
                "illegal position, white pawns on first/eighth rank(s)\n"},
        Verdict{"4k3/pppppppp/p7/8/8/8/8/4K3 w - -",
                "illegal position, too many black pawns\n"},
        Verdict{"nnnkn3/pppppppp/8/8/8/8/8/4K3 w - -",
                "illegal position, too many black knights\n"},
        Verdict{"8/8/8/8/8/8/8/4K3 w - -", "illegal position, no black king\n"},
        Verdict{"k6k/8/8/8/8/8/8/4K3 w - -",
                "illegal position, too many black kings\n"},
        Verdict{"4k3/8/8/8/8/8/8/K6p b - -",
                "illegal position, black pawns on first/eighth rank(s)\n"},
        // Black pawns on rank 8 end the checks before the check test.
        Verdict{"p3k3/8/8/8/8/8/8/4R1K1 w - -",
                "illegal position, black pawns on first/eighth rank(s)\n"},
        // White's and Black's reasons both come, White's first.
        Verdict{"8/8/8/8/8/8/8/8 w - -",
                "illegal position, no white king\n"
                "illegal position, no black king\n"}));

// Runs `corrupt` on a consistent position and ValidatePosition in a child
// process; returns what the child printed. The child must exit with 1.
std::string FatalReport(const char* fen, const std::function<void()>& corrupt) {
  // The process id keeps test runs at the same time from writing to one file.
  const std::string path =
      testing::TempDir() + "validate_" + std::to_string(::getpid()) + ".txt";
  // ValidatePosition ends the process on an error, so it runs in a child, and the damage done to
  // tree0 there never reaches the parent. EXPECT_EXIT looks at the child's stderr only, which is
  // why stdout goes to a file.
  EXPECT_EXIT(
      {
        if (!std::freopen(path.c_str(), "w", stdout)) std::abort();
        wtm = SetUpFen(tree0, fen);
        tree0->nodes_searched = 12345;
        corrupt();
        ValidatePosition(tree0, 0, MakeMoveWord(12, 28, PAWN), "Main(1)");
        std::fflush(stdout);
        std::_Exit(0);
      },
      testing::ExitedWithCode(1), "");
  // The child has ended by now, so the file is complete.
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  return text.str();
}

class ValidatePositionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameForTests();
  }
};

TEST_F(ValidatePositionTest, ConsistentPositionsPassSilently) {
  // Besides the start these positions cover castling rights with many men on the board, and an en
  // passant square, which take part in the hash key too.
  for (const char* fen :
       {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -",
        "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
        "4k3/8/8/3Pp3/8/8/8/4K3 w - e6"}) {
    wtm = SetUpFen(tree0, fen);
    CaptureStdout();
    ValidatePosition(tree0, 0, 0, "Main(1)");
    EXPECT_EQ(GetCapturedStdout(), "") << fen;
  }
  // A side that castled during the search has no rights in the key.
  wtm = SetUpFen(tree0, "4k3/8/8/8/8/8/8/4K3 w - -");
  tree0->status[3] = tree0->status[0];
  // The value is changed in ply 3 alone and the check is called for that ply. If -2 were hashed
  // like real rights, the key would not match and the process would end.
  tree0->status[3].castle[WHITE] = -2;
  CaptureStdout();
  ValidatePosition(tree0, 3, 0, "Main(2)");
  EXPECT_EQ(GetCapturedStdout(), "");
}

TEST_F(ValidatePositionTest, PawnOnlyInTheBoardArrayIsFatal) {
  // Changes the board array but not the bitboards. The first two messages come from that
  // disagreement, and both keys are bad because the pawn on e4 was never hashed in.
  const std::string out = FatalReport(
      "4k3/8/8/8/8/8/8/4K3 w - -", [] { tree0->position.board[Sq("e4")] = PAWN; });
  // The full report is compared here once; the table test further down checks just its beginning
  // and end. The diagram shows the pawn on e4, so it is drawn from the board array.
  EXPECT_EQ(out,
            "ERROR!  w_pawn/board[28] don't agree!\n"
            "ERROR!  board[28]=1, should be 0\n"
            "ERROR!  hash_key is bad.\n"
            "ERROR!  pawn_hash_key is bad.\n"
            "processor id: cpu-0\n"
            "current move:\n"
            "move=  piece=1, from=12, to=28, captured=0, promote=0\n"
            "\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    8  |   | . |   | . |<K>| . |   | . |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    7  | . |   | . |   | . |   | . |   |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    6  |   | . |   | . |   | . |   | . |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    5  | . |   | . |   | . |   | . |   |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    4  |   | . |   | . |-P-| . |   | . |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    3  | . |   | . |   | . |   | . |   |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    2  |   | . |   | . |   | . |   | . |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    1  | . |   | . |   |-K-|   | . |   |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "         a   b   c   d   e   f   g   h\n"
            "\n"
            "called from Main(1), ply=0\n"
            "node=12345\n"
            "active path:\n");
}

// One kind of damage: the function changes tree0 in the child process, and messages is everything
// printed before the line with the processor id.
struct Corruption {
  const char* name;
  std::function<void()> corrupt;
  const char* messages;  // everything before the report
};

TEST_F(ValidatePositionTest, EachCorruptFieldHasItsMessage) {
  // Few men, so the sums are easy to follow: White has a knight, a queen and a pawn, Black a rook
  // and a pawn. The expected 12 for white_pieces is 3 + 9 and the 5 for black_pieces is the rook.
  const char* fen = "r3k3/1p6/8/8/8/8/1P6/1N2K2Q w q -";
  // In the expected pictures rank 8 is on top and the h-file on the left, with the recomputed set
  // on the left side and the stored one on the right. The bit added on h8 thus appears top left in
  // the right-hand picture.
  const Corruption cases[] = {
      {"white occupancy",
       [] { tree0->position.bitboards[WHITE][OCCUPIED] |= 1ULL << Sq("h8"); },
       "ERROR white occupied squares is bad!\n"
       "- - - - - - - -     X - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - X -     - - - - - - X - \n"
       "X - - X - - X -     X - - X - - X - \n"
       "ERROR!  TotalAllPieces is wrong, correct=8  bad=7\n"},
      {"slider sets",
       [] {
         // Clearing the set loses the queen on h1, which should be in it.
         tree0->position.bishops_queens = 0;
         // a1 is empty in this position, so the XOR adds a slider that does not exist.
         tree0->position.rooks_queens ^= 1ULL << Sq("a1");
       },
       "ERROR bishops_queens is bad!\n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "X - - - - - - -     - - - - - - - - \n"
       "ERROR rooks_queens is bad!\n"
       "- - - - - - - X     - - - - - - - X \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "- - - - - - - -     - - - - - - - - \n"
       "X - - - - - - -     X - - - - - - X \n"},
      {"counts and material",
       [] {
         // Five separate fields are changed at once, which shows that the check goes on after the
         // first mismatch. The message gives the recomputed value as good: 795, against 795 + 5 =
         // 800.
         tree0->position.material_evaluation += 5;
         tree0->position.TotalKnights[WHITE] = 3;
         tree0->position.TotalRooks[BLACK] = 0;
         tree0->position.white_pieces = 0;
         tree0->position.black_pawns = 2;
       },
       "ERROR  material_evaluation is wrong, good=795, bad=800\n"
       "ERROR  white_pieces is wrong, good=12, bad=0\n"
       "ERROR  TotalKnights(white) is wrong, good=1, bad=3\n"
       "ERROR  TotalRooks(black) is wrong, good=1, bad=0\n"
       "ERROR  black_pawns is wrong, good=1, bad=2\n"},
      {"king square",
       [] { tree0->position.black_king = Sq("d8"); },
       "ERROR!  black_king is 59, should be 60\n"},
      {"two men on one square",
       [] {
         Position& p = tree0->position;
         // b7 already holds Black's pawn, so the occupied squares and the total of men stay right.
         // The extra knight shows up as a doubled square, as 3 more in black_pieces (5 to 8) and
         // as 325 less in the material (795 to 470).
         p.bitboards[BLACK][KNIGHT] |= 1ULL << Sq("b7");
       },
       "ERROR two pieces on same square\n"
       "ERROR  material_evaluation is wrong, good=470, bad=795\n"
       "ERROR  TotalKnights(black) is wrong, good=1, bad=0\n"
       "ERROR  black_pieces is wrong, good=8, bad=5\n"
       "ERROR!  board[49]=-1, should be -2\n"},
      {"wrong man in the board",
       [] { tree0->position.board[Sq("b1")] = BISHOP; },
       "ERROR!  board[1]=3, should be 2\n"
       "ERROR!  w_bishop/board[1] don't agree!\n"
       "ERROR!  hash_key is bad.\n"},
      {"en passant key of the ply",
       [] { tree0->status[0].enpassant = Sq("b3"); },
       "ERROR!  hash_key is bad.\n"},
  };
  for (const Corruption& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = FatalReport(fen, c.corrupt);
    // Cuts the output where the common report starts. If that line were missing, find would return
    // npos, substr would keep the whole text and the comparison would still decide.
    EXPECT_EQ(out.substr(0, out.find("processor id: cpu-0\n")), c.messages);
    EXPECT_NE(out.find("called from Main(1), ply=0\nnode=12345\nactive path:\n"),
              std::string::npos);
  }
}

}  // namespace
