// The evaluation symmetry test, and a file of varied positions that it must
// pass: openings, middle games and endings of many material classes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "interface/interface.h"
#include "position/position.h"
#include "search/evaluation/parameters.h"
#include "tests/unit/evaluation_support.h"
#include "tests/unit/test_support.h"

namespace {

std::string DataFile(const char* name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../data/" + name;
}

std::string WriteFile(const char* name, const std::string& text) {
  std::string path = ::testing::TempDir() + name;
  std::FILE* f = std::fopen(path.c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
  return path;
}

class EvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGameForTests();
    AllocateCommandWords();  // the mirrorings run through the interpreter
  }
  // Runs the test, returning what it wrote.
  std::string Run(const std::string& path, int* reported) {
    ::testing::internal::CaptureStdout();
    *reported = EVTest(path.c_str());
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(EvTest, VariedPositionsAreSymmetric) {
  int reported = 0;
  std::string out = Run(DataFile("evtest_positions.txt"), &reported);
  size_t positions = 0;
  for (size_t at = out.find("score="); at != std::string::npos; at = out.find("score=", at + 1))
    positions++;
  EXPECT_GE(positions, 1000u);
  EXPECT_EQ(reported, 0) << out.substr(out.find("FEN = ") == std::string::npos ? 0 : out.find("FEN = "), 4000);
}

TEST_F(EvTest, ReportsAnAsymmetryAndRestoresThePosition) {
  // A knight table that favours b1 alone breaks the mirror symmetry.
  const int32_t saved = knight_pst[Sq("b1")];
  knight_pst[Sq("b1")] += 50;
  std::string path = WriteFile("evtest_asym.txt",
                               "4k3/pppp4/8/8/8/8/PPPP4/1N2K3 b - - id lopsided\n"
                               "4k3/8/8/8/8/8/8/4K3 w - -\n");
  int reported = 0;
  std::string out = Run(path, &reported);
  knight_pst[Sq("b1")] = saved;
  EXPECT_EQ(reported, 1);
  EXPECT_NE(out.find("FEN = 4k3/pppp4/8/8/8/8/PPPP4/1N2K3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("id=lopsided  wtm=0  score="), std::string::npos) << out;
  EXPECT_NE(out.find("(flop)"), std::string::npos);

  // Stopped at the reported line: its position is set up again.
  path = WriteFile("evtest_asym_last.txt", "4k3/pppp4/8/8/8/8/PPPP4/1N2K3 b - - id lopsided\n");
  knight_pst[Sq("b1")] += 50;
  Run(path, &reported);
  knight_pst[Sq("b1")] = saved;
  EXPECT_EQ(tree0->position.board[Sq("b1")], KNIGHT);
  EXPECT_EQ(tree0->position.board[Sq("e8")], -KING);
  EXPECT_EQ(wtm, BLACK);
}

TEST_F(EvTest, SymmetricLinesPrintOnlyTheirScoresAndEndStops) {
  std::string path = WriteFile("evtest_end.txt",
                               "r3k2r/pppppppp/8/8/8/8/PPPPPPPP/R3K2R w KQkq -\n"
                               "8/8/4k3/8/8/3K4/3P4/8 b - -\n"
                               "end\n"
                               "8/8/8/8/8/8/8/8 w - -\n");
  int reported = 0;
  std::string out = Run(path, &reported);
  EXPECT_EQ(reported, 0);
  int lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 2) << out;
  EXPECT_EQ(out.rfind("score=", 0), 0u) << out;
  // The last position read (after its three mirrorings) has no castling.
  EXPECT_EQ(tree0->status[0].castle[WHITE], 0);
  EXPECT_EQ(tree0->status[0].castle[BLACK], 0);
}

// Some position files end their lines with a NUL byte: the next line is
// still a position of its own.
TEST_F(EvTest, ANulByteEndsNoMoreThanItsOwnLine) {
  const std::string text = std::string("8/8/4k3/8/8/3K4/3P4/8 b - -") + '\0' +
                           "\n8/8/4k3/8/8/3K4/8/3R4 w - -\n";
  const std::string path = ::testing::TempDir() + "evtest_nul.txt";
  std::FILE* f = std::fopen(path.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  int reported = 0;
  const std::string out = Run(path, &reported);
  EXPECT_EQ(reported, 0);
  int lines = 0;
  for (char c : out) lines += c == '\n';
  EXPECT_EQ(lines, 2) << out;
  // The last position read is the second one: a white rook, no pawn.
  EXPECT_EQ(tree0->position.white_pawns, 0);
}

TEST_F(EvTest, TheEnginesDrawScoreDoesNotCount) {
  // After a search the draw score leans to one colour; bare kings must
  // still read alike, and the setting is kept.
  shared->draw_score[WHITE] = 1;
  shared->draw_score[BLACK] = -1;
  std::string path = WriteFile("evtest_draw.txt", "4k3/8/8/8/8/8/8/4K3 w - -\n");
  int reported = 0;
  std::string out = Run(path, &reported);
  EXPECT_EQ(reported, 0) << out;
  EXPECT_EQ(out, "score=0\n");
  EXPECT_EQ(shared->draw_score[WHITE], 1);
  EXPECT_EQ(shared->draw_score[BLACK], -1);
  shared->draw_score[WHITE] = shared->draw_score[BLACK] = 0;
}

TEST_F(EvTest, MissingFile) {
  int reported = 0;
  std::string out = Run(::testing::TempDir() + "no-such-evtest-file", &reported);
  EXPECT_EQ(reported, -1);
  EXPECT_NE(out.find("does not exist.\n"), std::string::npos);
}

}  // namespace
