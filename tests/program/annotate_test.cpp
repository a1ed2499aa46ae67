// The annotate commands at the console, and their files read by other
// programs: a standard PGN reader (pgn-extract) and an HTML parser
// (xmllint). Those parts are skipped when the program is not installed.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/program/session.h"

namespace {

// Used by all three tests. The game ends on White's 71st move, and both name tags are the same, so
// a name such as Carlsen matches neither side.
constexpr char kGame[] = R"([Event "Engine self-play"]
[Site "local"]
[Date "2026.12.27"]
[Round "3"]
[White "Stockfish 15.1"]
[Black "Stockfish 15.1"]
[Result "1-0"]
[ECO "D52"]

1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Nbd7 5. e3 c6 6. Nf3 Qa5 7. cxd5 Nxd5
8. Rc1 Bb4 9. a3 Bxc3+ 10. bxc3 Qxa3 11. Qd2 f6 12. Bh4 e5 13. e4 Nf4
14. Bg3 Qd6 15. h4 O-O 16. h5 Nb6 17. dxe5 Qxd2+ 18. Kxd2 f5 19. exf5 Rxf5
20. h6 Rh5 21. Rxh5 Nxh5 22. Bh4 gxh6 23. c4 Ng7 24. Nd4 Nf5 25. Nxf5 Bxf5
26. Bd3 Bxd3 27. Kxd3 a5 28. f4 a4 29. e6 a3 30. f5 a2 31. Bf6 h5 32. Bd4 c5
33. Bxc5 Nxc4 34. f6 Ne5+ 35. Ke4 Nf7 36. exf7+ Kxf7 37. Bd4 Ra4 38. Kd3 Kg6
39. Ba1 h4 40. Rc7 Rf4 41. Rc2 Ra4 42. Ke3 Ra3+ 43. Ke4 Ra4+ 44. Kd5 h6
45. Rf2 Kf7 46. Re2 b5 47. Kc5 h3 48. gxh3 h5 49. Kxb5 Ra8 50. Kb4 h4
51. Rg2 Ke6 52. Re2+ Kf5 53. Kb3 Rc8 54. Rxa2 Ke4 55. Ra7 Kf5 56. Bc3 Rf8
57. Kc2 Kg5 58. Rg7+ Kf4 59. Kd3 Kf5 60. Bd4 Kf4 61. f7 Kf5 62. Bc5 Rxf7
63. Rxf7+ Kg6 64. Ra7 Kf5 65. Ke3 Ke5 66. Be7 Kd5 67. Bxh4 Ke5 68. Bg5 Kf5
69. Bd8 Ke6 70. Ke4 Kd6 71. Bg5 1-0
)";

// The shell's "command -v" takes a bare name or a full path and exits with 0 when it can run it.
// The name goes into the command unquoted, so it must hold no blanks or shell characters.
bool Installed(const char* program) {
  const std::string probe = std::string("command -v ") + program + " >/dev/null 2>&1";
  return std::system(probe.c_str()) == 0;
}

// Output and exit status of a shell command line.
int Shell(const std::string& command, std::string* output) {
  output->clear();
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return -1;
  char block[4096];
  // Reads to end of file before closing, so the child never writes to a closed pipe. Appending by
  // length keeps NUL bytes.
  for (size_t n; (n = std::fread(block, 1, sizeof block, pipe)) > 0;) output->append(block, n);
  // This is a wait status, not the plain exit code: exit 1 comes back as 256. Compare it only with
  // 0. For a pipeline it is the status of the last command.
  return pclose(pipe);
}

class Annotation : public ::testing::Test {
 protected:
  std::string Run(const std::string& commands) {
    return RunThenQuit({{}, {}, dir.path}, commands);
  }
  ScratchDir dir;
};

TEST_F(Annotation, MessagesAtTheConsole) {
  dir.Write("game.pgn", kGame);
  // The first two lines both lack arguments, so one usage text among them is enough for the check
  // below. The other three each fail for a different reason: the file, the colour, the player
  // name.
  const std::string out = Run("annotate\nannotate game.pgn w\nann missing.pgn w 1 0.5 1\n"
                              "annotate game.pgn x 1 0.5 1\n"
                              "annotate game.pgn Carlsen 1 0.5 1\n");
  EXPECT_NE(out.find("usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("unable to open missing.pgn for input\n"), std::string::npos) << out;
  EXPECT_NE(out.find("invalid color specification, retry\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Player name doesn't match any PGN name tag, retry\n"), std::string::npos);
  EXPECT_EQ(out.find("not available in this version"), std::string::npos) << out;
}

TEST_F(Annotation, PgnReadsBackInAStandardReader) {
  // The games directory is often not in PATH, so the full path is tried as well.
  if (!Installed("pgn-extract") && !Installed("/usr/games/pgn-extract"))
    GTEST_SKIP() << "pgn-extract is not installed";
  const std::string reader =
      Installed("pgn-extract") ? "pgn-extract" : "/usr/games/pgn-extract";
  dir.Write("game.pgn", kGame);
  // Every move of both sides gets its lines (negative margin, two each).
  const std::string out = Run("sd 2\nannotate game.pgn wb 1-999 -1 2 2\n");
  ASSERT_TRUE(dir.Exists("game.pgn.can")) << out;
  const std::string annotated = dir.Read("game.pgn.can");
  // Without this, a file with no annotations at all would pass the main line comparison below.
  EXPECT_NE(annotated.find("                ({2:"), std::string::npos) << annotated;

  // The reader takes every game, variation and comment without a complaint,
  // and the main line is the game's.
  std::string moves, original, complaints;
  // Comments, variations and tag lines are dropped, which leaves the main line in UCI notation.
  // The status is grep's: 0 means that at least one line was left, not that the reader was
  // content.
  EXPECT_EQ(Shell(reader + " -s -Wuci --nocomments --novars " + dir.File("game.pgn.can") +
                      " 2>&1 | grep -v '^\\[' ",
                  &moves),
            0);
  EXPECT_EQ(Shell(reader + " -s -Wuci --nocomments --novars " + dir.File("game.pgn") +
                      " 2>&1 | grep -v '^\\[' ",
                  &original),
            0);
  EXPECT_FALSE(moves.empty());
  EXPECT_EQ(moves, original);
  // The order of the redirections matters: stderr goes to the pipe first, then stdout to
  // /dev/null, so only messages are caught. There is no -s here because the closing count of games
  // is needed.
  Shell(reader + " -Wuci " + dir.File("game.pgn.can") + " 2>&1 >/dev/null", &complaints);
  // Leaving out the first letter matches both "Error" and "error"; the next check does the same
  // for "illegal".
  EXPECT_EQ(complaints.find("rror"), std::string::npos) << complaints;
  EXPECT_EQ(complaints.find("llegal"), std::string::npos) << complaints;
  EXPECT_NE(complaints.find("1 game matched out of 1"), std::string::npos) << complaints;
}

// Non-void elements must close in order.
void ExpectBalancedTags(const std::string& html) {
  // Names of elements still open, innermost last. A closing tag must match the last one.
  std::vector<std::string> open;
  for (size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at + 1)) {
    if (html[at + 1] == '!') continue;
    const bool closing = html[at + 1] == '/';
    // For "</B>" at 0 the name starts at 2 and ends at 3, giving "B"; for "<B>" it starts at 1.
    const size_t start = at + (closing ? 2 : 1);
    size_t end = start;
    while (end < html.size() && std::isalpha(static_cast<unsigned char>(html[end]))) end++;
    std::string name = html.substr(start, end - start);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "BR" || name == "IMG" || name == "LINK") continue;
    if (!closing) {
      open.push_back(name);
      continue;
    }
    // A failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_FALSE(open.empty()) << "</" << name << "> closes nothing";
    ASSERT_EQ(open.back(), name) << "at " << at;
    open.pop_back();
  }
  EXPECT_TRUE(open.empty());
}

TEST_F(Annotation, HtmlIsWellFormed) {
  dir.Write("game.pgn", kGame);
  Run("sd 2\nannotateh game.pgn w 20-25 -1 2 2\n");
  ASSERT_TRUE(dir.Exists("game.pgn.html"));
  const std::string html = dir.Read("game.pgn.html");
  ExpectBalancedTags(html);
  EXPECT_NE(html.find("<TITLE>game.pgn.html</TITLE>"), std::string::npos);
  EXPECT_NE(html.find("SRC=\"bitmaps/"), std::string::npos);
  // Skipping only here lets the checks above run even where xmllint is missing.
  if (!Installed("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  std::string complaints;
  EXPECT_EQ(Shell("xmllint --html --noout " + dir.File("game.pgn.html") + " 2>&1", &complaints),
            0);
  // stderr was merged in, so a mere warning fails the test too.
  EXPECT_EQ(complaints, "");
}

}  // namespace
