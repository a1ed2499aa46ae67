// The board editor as a console user and an interface meet it.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

// Feeds whole scripts to the program, one run per call, and searches the returned output for the
// expected text. A script enters the editor with "edit", names pieces by square and leaves with
// "end" or a lone dot, or by running out of input. Most scripts then ask savepos for a FEN line,
// which shows what the editor made of the edits. Runs within one test share its scratch directory,
// so a file written there can be named by a later script.
class Editor : public ::testing::Test {
 protected:
  // Runs `input` (the input ends after it) and returns the output.
  std::string Run(const std::string& input, std::vector<std::string> arguments = {}) {
    Transcript t = RunSession({std::move(arguments), {}, dir.path}, input);
    // A non-fatal check, so the output still goes back to the caller and its own mismatches are
    // shown too.
    EXPECT_EQ(t.exit_code, 0);
    EXPECT_FALSE(HasRuntimeError(t.output + t.errors)) << t.output << t.errors;
    return t.output;
  }
  ScratchDir dir;
};

// Each edit, then the position savepos writes.
struct EditCase {
  const char* name;
  // Goes between "edit" and "savepos", so it must leave the editor itself and end in a line feed.
  const char* edits;
  // Without castling rights two spaces stand before the dash, as in "w  -"; with rights the line
  // ends after them.
  const char* fen;
};

TEST_F(Editor, EditsAndTheCastlingRightsTheyGive) {
  const std::string back = "Ra1\nNb1\nBc1\nQd1\nKe1\nBf1\nNg1\nRh1\n";
  const std::string pawns = "a2\nb2\nc2\nd2\ne2\nf2\ng2\nh2\n";
  const std::string white_start = back + pawns;
  // Pieces are white until "black" switches the colour; a bare square such as a7 places a pawn.
  const std::string black_start = "black\nRa8\nNb8\nBc8\nQd8\nKe8\nBf8\nNg8\nRh8\n"
                                  "a7\nb7\nc7\nd7\ne7\nf7\ng7\nh7\n";
  // "#" clears the board first. The cases keep pointers into this string and the next, so both
  // must outlive the loop.
  const std::string start = "#\n" + white_start + black_start + ".\n";
  // Pawns come first here, so the order of placing is varied too. The rooks are at home but the
  // kings stand on d1 and d8, hence no rights.
  const std::string swapped = "#\n" + pawns + "Ra1\nNb1\nBc1\nKd1\nQe1\nBf1\nNg1\nRh1\n" +
                              "black\nRa8\nNb8\nBc8\nKd8\nQe8\nBf8\nNg8\nRh8\n" +
                              "a7\nb7\nc7\nd7\ne7\nf7\ng7\nh7\n.\n";
  // Rights follow from king and rook squares alone: Ke1, Ra1 and Rh1 give KQ, while Ke8 with Rh8
  // and Ra7 gives only k. "c" toggles the colour, and X or x empties a square whichever colour is
  // being placed: Xd5 removes a black pawn while White is edited.
  const EditCase cases[] = {
      {"kings and a pawn, no rooks", "#\nKe1\nblack\nKe8\nPe7\nend\n",
       "4k3/4p3/8/8/8/8/8/4K3 w  -"},
      {"the standard position square by square", start.c_str(),
       "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq"},
      {"kings and queens swapped", swapped.c_str(),
       "rnbkqbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBKQBNR w  -"},
      {"rooks at home, not a full board", "#\nKe1\nRa1\nRh1\nc\nKe8\nRh8\nRa7\n.\n",
       "4k2r/r7/8/8/8/8/8/R3K2R w KQk"},
      {"king away from home", "#\nKf1\nRa1\nRh1\nc\nKe8\nRa8\n.\n",
       "r3k3/8/8/8/8/8/8/R4K1R w q"},
      {"colour words and pawns",
       "#\nKe1\nblack\nKe8\nPe4\nd5\nc\nd4\nXd5\nPa3\nblack\nxa3\n.\n",
       "4k3/8/8/8/3Pp3/8/8/4K3 w  -"},
      {"bad words change nothing", "#\nKe1\nKb9\ni1\nknight\nZe2\nc\nKe8\n.\n",
       "4k3/8/8/8/8/8/8/4K3 w  -"},
  };
  for (const EditCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Run(std::string("edit\n") + c.edits + "savepos\nquit\n");
    // The closing line feed matters: without it an expected "KQk" would also match "KQkq".
    EXPECT_NE(out.find("setboard " + std::string(c.fen) + "\n"), std::string::npos) << out;
  }
}

TEST_F(Editor, MessagesAndPrompts) {
  // The three bad words leave the standard position as it was, so "end" is accepted. "c" brings up
  // the black prompt.
  const std::string out = Run("edit\nKb9\ni1\nknight\nc\nd\nend\nquit\n");
  EXPECT_NE(out.find("edit(white): "), std::string::npos) << out;
  EXPECT_NE(out.find("edit(black): "), std::string::npos) << out;
  EXPECT_NE(out.find("unrecognized square Kb9\n"), std::string::npos) << out;
  EXPECT_NE(out.find("unrecognized square i1\n"), std::string::npos) << out;
  EXPECT_NE(out.find("unrecognized piece knight\n"), std::string::npos) << out;
  EXPECT_NE(out.find("+---+---+"), std::string::npos) << out;
  // "ed" is no abbreviation of edit.
  EXPECT_NE(Run("ed\nquit\n").find("Illegal move: ed"), std::string::npos);
}

TEST_F(Editor, IllegalPositionGivesTheStandardStart) {
  // Clearing and leaving at once gives a board with neither king; both must be reported, not just
  // the first one found missing.
  const std::string out = Run("edit\n#\n.\nsavepos\nquit\n");
  EXPECT_NE(out.find("illegal position, no white king\n"), std::string::npos) << out;
  EXPECT_NE(out.find("illegal position, no black king\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Illegal position, using normal initial chess position\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq\n"),
            std::string::npos) << out;
}

TEST_F(Editor, SideToMoveStaysAndBlackMovesFirst) {
  // Editing starts with White's pieces even though Black is to move, so "c" is needed to make Ra8
  // a black rook. There is no "#", so both kings stay, and the new rook gives Black the q right.
  const std::string out =
      Run("setboard 4k3/8/8/8/8/8/8/4K3 b\nedit\nc\nRa8\n.\nsavepos\nsd 1\nRa1\nhistory\nquit\n");
  EXPECT_NE(out.find("setboard r3k3/8/8/8/8/8/8/4K3 b q\n"), std::string::npos) << out;
  // Black's move is move 1; White's was passed.
  EXPECT_NE(out.find("  1  pass        Ra1+"), std::string::npos) << out;
}

TEST_F(Editor, EndOfInputStillChecksThePosition) {
  // Legal when the input ends: taken like an edit left with "end".
  std::string out = Run("edit\n#\nKe1\nc\nKe8\n");
  EXPECT_EQ(out.find("Illegal position"), std::string::npos) << out;

  // Illegal when the input ends: refused, the position before the edit
  // stays. A command file that ends inside the editor shows it.
  dir.Write("edits.txt", "edit\n#\nKe1\n");
  // The file clears the board and places one king before it ends. Input then returns to the
  // script, whose savepos must show the old position with its Q right intact.
  out = Run("setboard 4k3/8/8/8/8/8/8/R3K3 w Q\ninput edits.txt\nsavepos\nquit\n");
  EXPECT_NE(out.find("illegal position, no black king\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Illegal position, previous position restored\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("setboard 4k3/8/8/8/8/8/8/R3K3 w Q\n"), std::string::npos) << out;
}

TEST_F(Editor, InterfaceEditMode) {
  const std::string out = Run(
      "xboard\nprotover 2\nnew\nforce\nedit\n#\nKe1\nRh1\nc\nKe8\nPd7\n.\nsavepos\nquit\n");
  // An interface reads this output, so the editor must not prompt in xboard mode.
  EXPECT_EQ(out.find("edit("), std::string::npos) << out;
  EXPECT_NE(out.find("setboard 4k3/3p4/8/8/8/8/8/4K2R w K\n"), std::string::npos) << out;
}

}  // namespace
