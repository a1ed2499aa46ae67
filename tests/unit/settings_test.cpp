// The command side's formatters and parsers for sizes and term tables, the
// score report against the evaluation the search uses, and what a changed
// piece value does to the game position.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/evaluation/evaluation.h"
#include "search/evaluation/parameters.h"
#include "search/search.h"
#include "tests/unit/test_support.h"

namespace {

// The text is at least five characters wide and grows when the number needs more, as 49152M does.
// 1000 stays plain in binary units because it is below 1024, and 2500000 prints as 2500K because
// it is not a whole number of millions. M is the largest unit, so 48 << 30 bytes comes out as
// 49152M.
TEST(PrintKM, UnitsOf1024And1000) {
  struct Case {
    uint64_t n;
    int binary;
    const char* text;
  } const cases[] = {
      {1024, 1, "   1K"},       {1048576, 1, "   1M"},    {1000, 1, " 1000"},
      {49152, 1, "  48K"},       {786432, 1, " 768K"},    {50331648, 1, "  48M"},
      {10240, 1, "  10K"},       {1000, 0, "   1K"},     {2500000, 0, "2500K"},
      {3000000, 0, "   3M"},     {999, 0, "  999"},     {0, 1, "    0"},
      {uint64_t{48} << 30, 1, "49152M"},
  };
  for (const Case& c : cases) EXPECT_STREQ(PrintKM(c.n, c.binary), c.text) << c.n;
}

// SetUp runs before each TEST_F, so a position left by one test does not reach the next. A test
// that changes a global such as pawn_value has to put it back itself.
class GamePosition : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeTablesForTests();
    ResetGameForTests();
    AllocateCommandWords();
    InitializeEvaluation();
  }
};

// Unit letters count in either case, and several multiply: 2km is 2 * 1024 * 1048576. A product
// past 64 bits is held at UINT64_MAX instead of wrapping, as with 100000000000000M. A word without
// digits, with a sign, a fraction or an unknown letter is refused.
TEST_F(GamePosition, SizesTakeUnitsAnywhereAndHaveLimits) {
  struct Case {
    const char* word;
    bool ok;
    uint64_t bytes;
  } const cases[] = {
      {"48K", true, 49152},
      {"48k", true, 49152},
      {"64M", true, 67108864},
      {"1m", true, 1048576},
      {"100000", true, 100000},
      {"2km", true, 2ull * 1024 * 1048576},  // both letters: both factors
      {"18446744073709551615", true, UINT64_MAX},
      {"99999999999999999999", true, UINT64_MAX},  // held at the largest
      {"100000000000000M", true, UINT64_MAX},
      {"", false, 0},
      {"M", false, 0},
      {"-5", false, 0},
      {"12q", false, 0},
      {"1.5M", false, 0},
  };
  for (const Case& c : cases) {
    uint64_t bytes = 0;
    ::testing::internal::CaptureStdout();
    const bool ok = ParseSizeWord(c.word, &bytes);
    // The capture ends before the checks, which keeps gtest's own failure output out of `said`.
    const std::string said = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(ok, c.ok) << c.word;
    // A refused size says so.
    if (ok) {
      EXPECT_EQ(bytes, c.bytes) << c.word;
    } else {
      // The byte count is not compared for a refused word; the 0 in those rows is a filler.
      EXPECT_NE(said.find("is not a size"), std::string::npos) << c.word;
    }
  }
}

// `count` also chooses the layout, so it is passed apart from the vector, which must hold as many
// values as that layout reads.
std::string ArrayText(const std::vector<int32_t>& values, int count) {
  ::testing::internal::CaptureStdout();
  DisplayArray(values.data(), count);
  return ::testing::internal::GetCapturedStdout();
}

// 20 values make two tens, 32 two sixteens and 24 three eights. At eight per line, 9 and 17 values
// would need 2 and 3 lines, so the expected 1 and 2 rule that width out for them.
TEST(DisplayArray, LinesOfTenSixteenOrEight) {
  auto count_lines = [](const std::string& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), '\n'));
  };
  struct Case {
    int count, lines;
  } const cases[] = {{20, 2}, {9, 1}, {32, 2}, {24, 3}, {5, 1}, {17, 2}, {0, 0}};
  for (const Case& c : cases) {
    // At least one element is kept so that data() points at real storage when the count is 0.
    std::vector<int32_t> values(static_cast<size_t>(c.count > 0 ? c.count : 1), 7);
    const std::string text = ArrayText(values, c.count);
    EXPECT_EQ(count_lines(text), c.lines) << c.count << "\n" << text;
    if (c.count) {
      // The eight characters are a four-blank indent, the value in three columns and the blank
      // after it.
      EXPECT_EQ(text.substr(0, 8), "      7 ") << c.count;
    }
  }
  std::vector<int32_t> nine(9);
  for (int i = 0; i < 9; i++) nine[static_cast<size_t>(i)] = i * 10;
  EXPECT_EQ(ArrayText(nine, 9), "      0  10  20  30  40  50  60  70  80 \n");
}

// Square 0 is a1 and 56 is a8, so the printed order starts with entries 56 to 63 and ends with 0
// to 7.
TEST(DisplayArray, BoardTableRankEightFirst) {
  std::vector<int32_t> board(64, 0);
  board[56] = 8;  // a8
  board[7] = 1;   // h1
  const std::string text = ArrayText(board, TERM_SQUARE_TABLE);
  EXPECT_EQ(text.substr(0, text.find('\n') + 1), "      8   0   0   0   0   0   0   0  | 8\n");
  EXPECT_NE(text.find("      0   0   0   0   0   0   0   1  | 1\n"
                      "    ---------------------------------\n"
                      "      a   b   c   d   e   f   g   h\n"),
            std::string::npos)
      << text;
}

// The path is built from this source's path as the compiler was given it, so the data is found
// without naming an absolute directory.
std::string DataFile(const char* name) {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../data/" + name;
}

// The search's view of a root position: the same preparation, and Evaluate
// with its open window.
int SearchRootEvaluation(int side) {
  shared->root_wtm = side;
  // The evaluation is asked for at ply 1, so the root's status has to be copied there first.
  tree0->status[1] = tree0->status[0];
  PreEvaluate(tree0);
  const int v = Evaluate(tree0, 1, side, -INFINITE_BOUND, INFINITE_BOUND);
  // The sign is flipped for Black so that the result can be compared with report.total: 30 for
  // Black becomes -30.
  return side ? v : -v;
}

TEST_F(GamePosition, ScoreTotalIsTheSearchsEvaluation) {
  std::ifstream file(DataFile("evtest_positions.txt"));
  ASSERT_TRUE(file);
  std::string line;
  int positions = 0;
  ::testing::internal::CaptureStdout();
  while (std::getline(file, line)) {
    if (line.empty() || line == "end") continue;
    SetBoardForTests(line);
    const int side = wtm;
    // The report runs before the search's evaluation, so anything it left altered in the tree
    // would show up as a difference.
    const ScoreReport report = ComputeScoreReport(tree0, side);
    // Once more as a search would see it: the report changed nothing.
    const int search = SearchRootEvaluation(side);
    EXPECT_EQ(report.total, search) << line;
    positions++;
  }
  ::testing::internal::GetCapturedStdout();
  // Without this count an empty or cut-off data file would pass with hardly a comparison made.
  EXPECT_GT(positions, 2000);
}

// Both sides have the same men on mirrored squares, so their terms cancel and the bonus for moving
// first is what remains.
TEST_F(GamePosition, ScoreOfTheStartIsTheSideToMoveBonus) {
  const ScoreReport r = ComputeScoreReport(tree0, WHITE);
  EXPECT_EQ(r.material, 0);
  EXPECT_EQ(r.total, wtm_bonus);
  EXPECT_EQ(r.knights + r.bishops + r.rooks + r.queens + r.kings + r.mobility + r.combined, 0);
}

// Adds the material afresh from the board, White positive and Black negative, as a check on the
// stored total. Empty squares take the second branch, so PieceValue(0) must be 0.
int BoardMaterial() {
  int m = 0;
  for (int sq = 0; sq < 64; sq++) {
    const int p = tree0->position.board[sq];
    m += p > 0 ? PieceValue(p) : -PieceValue(-p);
  }
  return m;
}

TEST_F(GamePosition, ChangedPieceValueRebuildsTheGameMaterial) {
  const int32_t saved_pawn = pawn_value, saved_knight = knight_value;
  ::testing::internal::CaptureStdout();
  // White has a knight and three pawns against four pawns. The uneven material makes the total
  // depend on both values; with equal pawns a changed pawn value would cancel out.
  SetBoardForTests("4k3/pppp4/8/8/8/8/PPP5/1N2K3 w - -");
  OptionCommand(tree0, "evaluation 1 130");
  EXPECT_EQ(pawn_value, 130);
  EXPECT_EQ(tree0->position.material_evaluation, BoardMaterial());

  // During a search the position belongs to it: the rebuild waits.
  shared->thinking = 1;
  OptionCommand(tree0, "evaluation 2 400");
  const int during = tree0->position.material_evaluation;
  // With `thinking` set this call must leave the total alone; the same call after the flag is
  // cleared does the rebuild.
  RebuildPendingMaterial();
  EXPECT_EQ(tree0->position.material_evaluation, during);
  shared->thinking = 0;
  RebuildPendingMaterial();
  EXPECT_EQ(tree0->position.material_evaluation, BoardMaterial());
  EXPECT_EQ(material_rebuild_pending, 0);
  ::testing::internal::GetCapturedStdout();
  // The piece values are globals that outlive the fixture, so later tests would otherwise evaluate
  // with 130.
  pawn_value = saved_pawn;
  knight_value = saved_knight;
}

}  // namespace

namespace {

TEST(HelpFile, MissingEverywhere) {
  ResetGameForTests();
  AllocateCommandWords();
  // Neither here nor beside the test program.
  char here[4096];
  // The working directory belongs to the whole process, so it is remembered here and restored
  // before the text is compared.
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(::testing::TempDir().c_str()), 0);
  // The result is ignored because the file is normally absent already.
  std::remove("tavlin.hlp");
  nargs = 1;
  ::testing::internal::CaptureStdout();
  CommandHelp(tree0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(chdir(here), 0);
  EXPECT_EQ(said, "ERROR.  Unable to open \"tavlin.hlp\" -- help unavailable\n");
}

}  // namespace
