// The test command with both file forms, at depth limits.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

// White mates in one with Qb8 alone; Qb2 checks, Kf5 is a plain king move.
constexpr char kMateInOne[] = "7k/8/6K1/8/8/8/8/1Q6 w - -";
// White wins the queen on d5 at once, at every depth.
constexpr char kFreeQueen[] = "4k3/8/8/3q4/8/8/8/3QK3 w - -";

class TestSuite : public ::testing::Test {
 protected:
  // Runs `commands` then quits; the whole output.
  std::string Run(const std::string& commands) {
    return RunThenQuit({{}, {}, dir.path}, commands);
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
  ScratchDir dir;
};

TEST_F(TestSuite, TitleFormFindAndAvoid) {
  dir.Write("suite.txt",
            "title opening, two answers\n"
            "sd 3\n"
            "setboard rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -\n"
            "solution e4 d4 Nf3 Nc3 c4 e3 d3\n"
            "title mate wanted, king move to avoid\n"
            "setboard " + std::string(kMateInOne) + "\n"
            "solution Kf5?\n"
            "title avoided then wanted\n"
            "solution Kf5? Qb8!\n"
            "end\n"
            "title never reached\n"
            "solution Kf5\n");
  const std::string out = Run("test suite.txt\n");
  EXPECT_NE(out.find("! opening, two answers "), std::string::npos) << out;
  EXPECT_NE(out.find(std::string(70, '=') + "\n"), std::string::npos);
  EXPECT_NE(out.find("solution 1. e4  2. d4  3. Nf3  4. Nc3  5. c4  6. e3  7. d3  \n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("solution correct (1/1)."), std::string::npos) << out;
  // Avoid mode: the mark shows on every solution from the first "?" on,
  // and "!" switches back for the words after it.
  EXPECT_NE(out.find("solution 1. Kf5? \n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution correct (2/2)."), std::string::npos) << out;
  EXPECT_NE(out.find("solution 1. Kf5? 2. Qb8#  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution correct (3/3)."), std::string::npos) << out;
  EXPECT_EQ(out.find("never reached"), std::string::npos);
  EXPECT_NE(out.find("total positions searched..........           3\n"), std::string::npos);
  EXPECT_NE(out.find("percentage right..................         100\n"), std::string::npos);
}

TEST_F(TestSuite, BannerKeepsItsWidth) {
  // A title longer than the banner is cut after the word that passes 65.
  std::string long_title;
  for (int i = 0; i < 20; i++) long_title += " word" + std::to_string(i);
  dir.Write("suite.txt", "title" + long_title + "\nsd 1\nsetboard " + kMateInOne +
                             "\nsolution Qb8\n");
  const std::string out = Run("test suite.txt\n");
  const auto lines = LinesWith(out, "! word0 ");
  ASSERT_EQ(lines.size(), 1u) << out;
  EXPECT_NE(lines[0].find(" word10 !"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].find("word11"), std::string::npos) << lines[0];
  EXPECT_EQ(lines[0].size(), 70u) << lines[0];
  dir.Write("epd.txt", std::string(kMateInOne) + " bm Qb8; id \"short\";\n");
  const std::string epd = Run("sd 1\ntest epd.txt\n");
  const auto short_lines = LinesWith(epd, "! short ");
  ASSERT_EQ(short_lines.size(), 1u) << epd;
  EXPECT_EQ(short_lines[0], "! short" + std::string(67 - 5, ' ') + "!");
}

TEST_F(TestSuite, EpdOperationsInAnyOrder) {
  const std::string m = kMateInOne;
  dir.Write("suite.epd",
            // The operations after the position, bm not first, a quoted id
            // holding a semicolon, CRLF line ends.
            m + " acd 5; bm Qb8 Qb2; id \"mate; in one\"; ce 32767;\r\n" +
            // am: right when the best move is anything else.
            m + " am Kf5; id \"avoid\";\r\n" +
            // Both: bm counts.
            m + " am Qb8; bm Kf5; id \"both\";\r\n" +
            // No operation to judge by: reported and skipped.
            m + " id \"nothing\";\r\n"
            "\r\n" +
            // An unquoted id, a check mark written apart, move counters.
            "4k3/8/4K3/8/8/8/8/7R w - - 0 1 bm Rh8 + ; id unquoted\n");
  const std::string out = Run("sd 3\ntest suite.epd\n");
  EXPECT_NE(out.find("! mate; in one "), std::string::npos) << out;
  EXPECT_NE(out.find("solution 1. Qb8#  2. Qb2+  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution correct (1/1)."), std::string::npos) << out;
  EXPECT_NE(out.find("solution 1. Kf5? \n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution correct (2/2)."), std::string::npos) << out;
  EXPECT_NE(out.find("solution 1. Kf5  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution incorrect (2/3)."), std::string::npos) << out;
  EXPECT_EQ(Count(out, "Error am/bm field missing, input string follows\n"), 2u) << out;
  EXPECT_NE(out.find(m + " id \"nothing\"; \n"), std::string::npos) << out;
  EXPECT_NE(out.find("! unquoted "), std::string::npos) << out;
  EXPECT_NE(out.find("solution 1. Rh8#  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution correct (3/4)."), std::string::npos) << out;
  EXPECT_EQ(out.find("Illegal move"), std::string::npos) << out;
}

TEST_F(TestSuite, NulBytesAndOverlongLines) {
  const std::string m = kMateInOne;
  // Lines ended by a NUL and a line feed; a line longer than the buffer
  // loses its end, and the line after it is still read.
  std::string file = m + " bm Qb8; id \"one\";" + '\0' + "\n";
  file += m + " bm Qb8; id \"two\"; c0 \"" + std::string(600, 'x') + "\";\n";
  file += m + " bm Qb8; id \"three\";" + '\0' + "\r\n";
  dir.Write("suite.epd", file);
  const std::string out = Run("sd 2\ntest suite.epd\n");
  for (const char* title : {"! one ", "! two ", "! three "})
    EXPECT_NE(out.find(title), std::string::npos) << title << out;
  EXPECT_NE(out.find("total positions searched..........           3\n"), std::string::npos)
      << out;
}

TEST_F(TestSuite, EpdPositionIsNeverACommand) {
  // A data line that reads like a command sets up nothing and runs nothing.
  dir.Write("suite.epd",
            "!touch ran-a-shell w - bm e4;\n"
            "quit w - - bm e4;\n"
            "sd 1 w - bm e4;\n" +
            std::string(kMateInOne) + " bm Qb8;\n");
  const std::string out = Run("sd 2\ntest suite.epd\nsavepos\n");
  EXPECT_FALSE(dir.Exists("ran-a-shell"));
  // The bad boards fall back to the start (and are judged there); the
  // program did not quit, the depth stayed at 2.
  EXPECT_NE(out.find("Illegal position, using normal initial chess position"),
            std::string::npos) << out;
  EXPECT_EQ(out.find("search depth set to 1"), std::string::npos) << out;
  EXPECT_NE(out.find("total positions searched..........           4\n"), std::string::npos)
      << out;
  EXPECT_NE(out.find("setboard 7k/8/6K1/8/8/8/8/1Q6 w"), std::string::npos) << out;
}

TEST_F(TestSuite, SolutionsAreBoundedAndBadWordsReported) {
  // Twelve solution words: the table keeps ten, the rest are ignored.
  dir.Write("suite.epd", "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - bm "
                         "a3 a4 b3 b4 c3 c4 d3 d4 e3 e4 f3 f4 Ke2;\n");
  std::string out = Run("sd 2\ntest suite.epd\n");
  EXPECT_NE(out.find("10. e4  "), std::string::npos) << out;
  EXPECT_EQ(out.find("11. "), std::string::npos) << out;
  EXPECT_NE(out.find("too many solutions, f3 ignored"), std::string::npos) << out;
  // A word that names no legal move is reported with the board; the
  // position is still judged by the others.
  dir.Write("suite2.epd", std::string(kMateInOne) + " bm Ke2 Qb8;\n");
  out = Run("sd 2\ntest suite2.epd\n");
  EXPECT_NE(out.find("Illegal move"), std::string::npos) << out;
  EXPECT_NE(out.find("+---+---+"), std::string::npos) << out;
  EXPECT_NE(out.find("1. Qb8#  \n"), std::string::npos) << out;
  EXPECT_NE(out.find("solution correct (1/1)."), std::string::npos) << out;
}

TEST_F(TestSuite, SummaryFigures) {
  std::string file;
  for (int i = 0; i < 7; i++) file += std::string(kMateInOne) + " bm Qb8 Qb2;\n";
  for (int i = 0; i < 3; i++) file += std::string(kMateInOne) + " bm Kf5;\n";
  dir.Write("suite.epd", file);
  const std::string out = Run("sd 2\ntest suite.epd\n");
  EXPECT_NE(out.find("test results summary:\n\n"), std::string::npos) << out;
  EXPECT_NE(out.find("total positions searched..........          10\n"), std::string::npos);
  EXPECT_NE(out.find("number right......................           7\n"), std::string::npos);
  EXPECT_NE(out.find("number wrong......................           3\n"), std::string::npos);
  EXPECT_NE(out.find("percentage right..................          70\n"), std::string::npos);
  EXPECT_NE(out.find("percentage wrong..................          30\n"), std::string::npos);
  EXPECT_NE(out.find("average search depth.............."), std::string::npos);
  EXPECT_NE(out.find("total time........................"), std::string::npos);

  // Nothing judged: no summary.
  dir.Write("none.epd", "8/8/8/8/8/8/8/8 w - - id \"x\";\nno operations here\n");
  const std::string none = Run("test none.epd\n");
  EXPECT_EQ(none.find("test results summary"), std::string::npos) << none;
  EXPECT_EQ(Count(none, "Error am/bm field missing"), 2u);
}

TEST_F(TestSuite, EarlyExitAfterCorrectIterations) {
  dir.Write("suite.epd", std::string(kFreeQueen) + " bm Qxd5;\n");
  // Three correct iterations in a row end the search at depth 3, though
  // the depth limit is 8; the count goes back to 99 after the run.
  std::string out = Run("sd 8\ntest suite.epd 3\ntest suite.epd\n");
  const size_t second = out.find("test results summary", out.find("test results summary") + 1);
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_NE(out.substr(0, second).find("average search depth..............         3.0\n"),
            std::string::npos) << out;
  EXPECT_NE(out.substr(second).find("average search depth..............         8.0\n"),
            std::string::npos) << out;
}

TEST_F(TestSuite, UsageMissingFileAndBooks) {
  const std::string out = Run("test\ntest nowhere.epd\nte " + dir.File("nowhere.txt") + "\n");
  EXPECT_NE(out.find("usage:  test <filename> [exitcnt]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("file nowhere.epd does not exist.\n"), std::string::npos) << out;
  EXPECT_NE(out.find("nowhere.txt does not exist.\n"), std::string::npos) << out;
}

TEST_F(TestSuite, ATestFileCannotStartAnother) {
  dir.Write("suite.txt", "title self\ntest suite.txt\nsd 1\nsetboard " +
                             std::string(kMateInOne) + "\nsolution Qb8\n");
  const std::string out = Run("test suite.txt\n");
  EXPECT_NE(out.find("a test file cannot run another test"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "test results summary"), 1u) << out;
}

TEST_F(TestSuite, TitleFormShellLinesAreRefused) {
  dir.Write("suite.txt", "title shell\n!touch ran-a-shell\nsd 1\n");
  Run("test suite.txt\n");
  EXPECT_FALSE(dir.Exists("ran-a-shell"));
}

TEST_F(TestSuite, BooksStayClosedAfterARun) {
  std::string pgn;
  for (const char* result : {"1-0", "0-1", "1-0", "0-1"})
    pgn += std::string("[Site \"s\"]\n[Result \"") + result + "\"]\n\n1. e4 e5 2. Nf3 Nc6 " +
           result + "\n\n";
  dir.Write("games.pgn", pgn);
  dir.Write("epd.txt", std::string(kMateInOne) + " bm Qb8;\n");
  // The next game searches instead of playing e5 from the book; building
  // and disabling the book afterwards touch no closed handle.
  const std::string out = Run("book create games.pgn 20\nsd 1\ntest epd.txt\nnew\nsd 1\ne4\n"
                              "book create games.pgn 20\nbook off\nbook on\nbook off\n");
  const size_t after = out.find("test results summary");
  ASSERT_NE(after, std::string::npos) << out;
  const size_t rebuilt = out.find("book contains", after);
  ASSERT_NE(rebuilt, std::string::npos) << out;
  EXPECT_NE(out.find("Black(1): ", after), std::string::npos) << out;
  EXPECT_EQ(out.substr(after, rebuilt - after).find("book moves"), std::string::npos) << out;
}

}  // namespace
