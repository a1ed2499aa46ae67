// Tablebases: the component against direct Gaviota probes, the probe's
// scores, positions that are never probed, probes from several threads, the
// line of best play, and searches that play out tablebase mates.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <csignal>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/tablebase.h"
#include "tests/gaviota_tables.h"
#include "tests/unit/search_support.h"
#include "tests/unit/tablebase_support.h"

#if defined(TAVLIN_HAVE_GAVIOTA)
#include <gtb-probe.h>
#endif

namespace {

// No test reads or writes the user's tablebase verdicts: the process keeps
// its own, removed at the end.
class PrivateVerdictCache : public ::testing::Environment {
 public:
  void SetUp() override {
    char pattern[] = "/tmp/tavlin-unit-cache-XXXXXX";
    if (mkdtemp(pattern)) directory = pattern;
    setenv("XDG_CACHE_HOME", directory.empty() ? "/nonexistent" : directory.c_str(), 1);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!directory.empty()) std::filesystem::remove_all(directory, ignored);
  }
  std::string directory;
};
::testing::Environment* const private_verdict_cache =
    ::testing::AddGlobalTestEnvironment(new PrivateVerdictCache);

// The Debian 3-man tables, loaded afresh for each test that needs them.
bool LoadTables() {
  if (!HaveTables()) return false;
  const int men = IInitializeTb(kTableDirectory);
  egtb_pieces = men;
  egtb_initialized = men > 0;
  return men == 3;
}

#define REQUIRE_TABLES()                                                  \
  do {                                                                    \
    if (!LoadTables()) GTEST_SKIP() << "no Gaviota 3-man tables present"; \
  } while (0)

// One 3-man position: the strong side's king and man, the bare king.
struct Sample {
  int strong;  // colour of the side with the man
  int type;    // QUEEN, ROOK or PAWN
  int strong_king, man, weak_king;
  int side_to_move;
};

// Puts the sample on `tree` (no castling, no en passant).
void SetUp(SearchTree* tree, const Sample& s) {
  Position& p = tree->position;
  std::memset(p.board, 0, sizeof p.board);
  const int sign = s.strong == WHITE ? 1 : -1;
  p.board[s.strong_king] = static_cast<int8_t>(sign * KING);
  p.board[s.man] = static_cast<int8_t>(sign * s.type);
  p.board[s.weak_king] = static_cast<int8_t>(-sign * KING);
  tree->status[0] = tree->status[1] = PositionStatus{};
  RecomputePosition(p, tree->status[1]);
}

// A fixed pseudo-random sample of KQK, KRK and KPK positions of either
// colour with either side to move; kings apart, men on distinct squares.
std::vector<Sample> GenerateSample(int per_kind) {
  std::vector<Sample> sample;
  uint64_t x = 0x9E3779B97F4A7C15ull;
  auto next = [&x](int n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<int>(x % static_cast<uint64_t>(n));
  };
  for (int type : {QUEEN, ROOK, PAWN})
    for (int strong : {WHITE, BLACK})
      for (int n = 0; n < per_kind;) {
        Sample s{strong, type, next(64), next(64), next(64), next(2)};
        if (s.strong_king == s.man || s.weak_king == s.man || s.strong_king == s.weak_king) continue;
        if (std::abs(File(s.strong_king) - File(s.weak_king)) <= 1 &&
            std::abs(Rank(s.strong_king) - Rank(s.weak_king)) <= 1)
          continue;
        if (type == PAWN && (Rank(s.man) == 0 || Rank(s.man) == 7)) continue;
        sample.push_back(s);
        n++;
      }
  return sample;
}

#if defined(TAVLIN_HAVE_GAVIOTA)
// What Gaviota itself says: false when it cannot tell (or the position is
// illegal), else the result and the distance in plies.
bool DirectProbe(const Sample& s, unsigned* info, unsigned* plies) {
  const unsigned char man = static_cast<unsigned char>(
      s.type == QUEEN ? tb_QUEEN : s.type == ROOK ? tb_ROOK : tb_PAWN);
  unsigned strong_squares[] = {static_cast<unsigned>(s.strong_king), static_cast<unsigned>(s.man),
                               tb_NOSQUARE};
  unsigned char strong_types[] = {tb_KING, man, tb_NOPIECE};
  unsigned weak_squares[] = {static_cast<unsigned>(s.weak_king), tb_NOSQUARE};
  unsigned char weak_types[] = {tb_KING, tb_NOPIECE};
  const bool white_strong = s.strong == WHITE;
  const int ok = tb_probe_hard(
      s.side_to_move == WHITE ? tb_WHITE_TO_MOVE : tb_BLACK_TO_MOVE, tb_NOSQUARE, tb_NOCASTLE,
      white_strong ? strong_squares : weak_squares, white_strong ? weak_squares : strong_squares,
      white_strong ? strong_types : weak_types, white_strong ? weak_types : strong_types, info,
      plies);
  return ok && (*info == tb_DRAW || *info == tb_WMATE || *info == tb_BMATE);
}
#endif

// EGTBProbe's answer for each sample position: the score, or a marker for
// "not found".
constexpr int kNotFound = 99999;
std::vector<int> ProbeAll(SearchTree* tree, const std::vector<Sample>& sample) {
  std::vector<int> scores;
  scores.reserve(sample.size());
  for (const Sample& s : sample) {
    SetUp(tree, s);
    int score;
    scores.push_back(EGTBProbe(tree, 1, s.side_to_move, &score) ? score : kNotFound);
  }
  return scores;
}

}  // namespace

// ---- The scale of values --------------------------------------------------------

TEST(TablebaseValues, DistancesConvertToMateScores) {
  struct Case {
    bool mover_wins;
    unsigned plies;
    int value;
  };
  const Case cases[] = {
      {true, 1, 32766},    // mates with its first move
      {true, 3, 32765},    // mates with its second move
      {true, 19, 32757},   // the longest KQK win: mate in 10
      {true, 31, 32751},   // KRK: mate in 16
      {true, 55, 32739},   // KPK: mate in 28
      {false, 0, -32766},  // checkmated now
      {false, 2, -32765},  // mated after one move of its own
      {false, 20, -32756},
      {false, 32, -32750},
      {false, 56, -32738},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.mover_wins << " " << c.plies);
    EXPECT_EQ(TbMateValue(c.mover_wins, c.plies), c.value);
  }
  // Even absurd distances keep a win above 0 and a loss below.
  EXPECT_GT(TbMateValue(true, 0xFFFFFFFFu), 0);
  EXPECT_LT(TbMateValue(false, 0xFFFFFFFFu), 0);
}

TEST(TablebaseProbe, KnownPositionsScoreTheirMateDistance) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  struct Case {
    const char* fen;
    int score;
  };
  const Case cases[] = {
      {"8/8/8/8/8/8/8/kQK5 b - -", -MATE},          // checkmated: mated at ply 0
      {"8/8/8/8/8/8/8/k1KQ4 w - -", MATE - 2},      // mate in 1
      {"8/8/8/8/8/8/8/k1KQ4 b - -", -(MATE - 2)},   // mated in 1
      {"8/8/8/8/4k3/8/1Q6/K7 b - -", -(MATE - 20)},  // longest KQK
      {"8/8/8/8/8/8/1Rk5/K7 b - -", -(MATE - 32)},   // longest KRK
      {"8/8/8/k7/8/K7/6P1/8 b - -", -(MATE - 56)},   // longest KPK
      // The same three with the colours swapped.
      {"k7/1q6/8/4K3/8/8/8/8 w - -", -(MATE - 20)},
      {"k7/1rK5/8/8/8/8/8/8 w - -", -(MATE - 32)},
      {"8/6p1/k7/8/K7/8/8/8 w - -", -(MATE - 56)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fen);
    const int side = SetGamePosition(c.fen);
    int score = 0;
    ASSERT_TRUE(EGTBProbe(tree0, 1, side, &score));
    EXPECT_EQ(score, c.score);
  }
}

TEST(TablebaseProbe, DrawsScoreTheDrawScoreOfTheSideToMove) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  const int side = SetGamePosition("8/8/8/8/8/4k3/4P3/4K3 w - -");  // KPK, drawn
  shared->draw_score[WHITE] = 7;
  shared->draw_score[BLACK] = -7;
  int score = 0;
  ASSERT_TRUE(EGTBProbe(tree0, 1, side, &score));
  EXPECT_EQ(score, 7);
  SetGamePosition("8/8/8/8/8/4k3/8/2N1K3 b - -");  // KNK
  shared->draw_score[WHITE] = 7;
  shared->draw_score[BLACK] = -7;
  ASSERT_TRUE(EGTBProbe(tree0, 1, BLACK, &score));
  EXPECT_EQ(score, -7);
}

TEST(TablebaseProbe, SampleAgreesWithDirectGaviotaProbes) {
  REQUIRE_TABLES();
#if defined(TAVLIN_HAVE_GAVIOTA)
  PrepareSearchEngine();
  shared->draw_score[WHITE] = 3;
  shared->draw_score[BLACK] = -5;
  const std::vector<Sample> sample = GenerateSample(1500);
  TreePtr tree = NewTree();
  const std::vector<int> scores = ProbeAll(tree.get(), sample);
  int wins = 0, losses = 0, draws = 0, unknown = 0;
  for (size_t i = 0; i < sample.size(); i++) {
    const Sample& s = sample[i];
    SCOPED_TRACE(testing::Message() << "colour " << s.strong << " type " << s.type << " K"
                                    << s.strong_king << " man " << s.man << " k" << s.weak_king
                                    << " stm " << s.side_to_move);
    unsigned info = 0, plies = 0;
    if (!DirectProbe(s, &info, &plies)) {
      EXPECT_EQ(scores[i], kNotFound);
      unknown++;
      continue;
    }
    if (info == tb_DRAW) {
      EXPECT_EQ(scores[i], shared->draw_score[s.side_to_move]);
      draws++;
      continue;
    }
    const bool mover_wins = (info == tb_WMATE) == (s.side_to_move == WHITE);
    if (mover_wins) {
      // The side to move mates with its k-th move: 2k - 1 plies.
      ASSERT_EQ(plies % 2, 1u);
      EXPECT_EQ(scores[i], MATE - 1 - static_cast<int>(plies));
      wins++;
    } else {
      ASSERT_EQ(plies % 2, 0u);
      EXPECT_EQ(scores[i], static_cast<int>(plies) - MATE);
      losses++;
    }
  }
  // The sample reaches every kind of answer.
  EXPECT_GT(wins, 1000);
  EXPECT_GT(losses, 1000);
  EXPECT_GT(draws, 100);
  EXPECT_GT(unknown, 100);  // the side not to move in check
#endif
}

TEST(TablebaseProbe, ProbesFromEightThreadsMatchOneThread) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  const std::vector<Sample> sample = GenerateSample(300);
  TreePtr single = NewTree();
  const std::vector<int> expected = ProbeAll(single.get(), sample);
  constexpr int kThreads = 8;
  std::array<std::vector<int>, kThreads> results;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; t++)
    threads.emplace_back([&, t] {
      TreePtr tree = NewTree();
      // Each thread walks the sample from a different start.
      std::vector<Sample> rotated(sample.begin() + t * 7, sample.end());
      rotated.insert(rotated.end(), sample.begin(), sample.begin() + t * 7);
      std::vector<int> scores = ProbeAll(tree.get(), rotated);
      std::rotate(scores.rbegin(), scores.rbegin() + t * 7, scores.rend());
      results[t] = scores;
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; t++) {
    for (size_t i = 0; i < expected.size(); i++)
      if (results[t][i] != expected[i]) {
        const Sample& s = sample[i];
        ADD_FAILURE() << "thread " << t << " position " << i << " colour " << s.strong << " type "
                      << s.type << " K" << s.strong_king << " man " << s.man << " k"
                      << s.weak_king << " stm " << s.side_to_move << ": " << results[t][i]
                      << " instead of " << expected[i];
        break;
      }
  }
}

// ---- Positions that are never probed --------------------------------------------

TEST(TablebaseProbe, PositionsOutsideTheTablesAreNotFound) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  const char* fens[] = {
      "4k3/8/8/8/8/8/8/4K2R w K -",   // castling rights
      "r3k3/8/8/8/8/8/8/4K3 b q -",   // castling rights of the other side
      "4k3/8/8/8/8/8/8/3QK2R w - -",  // four men: more than the tables hold
      "4k3/8/8/8/8/8/r7/3QK3 w - -",
      "4k3/8/8/8/8/8/8/4K3 w - -",    // the bare kings have no table
      "4k3/8/8/8/8/8/8/NNNNK3 w - -",  // four of a kind fit no list
      "4k3/8/8/8/8/8/8/BBBBK3 b - -",
  };
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    const int side = SetGamePosition(fen);
    int score = 12345;
    EXPECT_FALSE(EGTBProbe(tree0, 1, side, &score));
    EXPECT_EQ(score, 12345);
  }
  // The component refuses counters no list can carry.
  const int four_knights[TB_COUNTERS] = {0, 4, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(IDescFindFromCounters(four_knights), 0);
  const int negative[TB_COUNTERS] = {0, 0, 0, 0, 1, -1, 0, 0, 0, 0};
  EXPECT_EQ(IDescFindFromCounters(negative), 0);
  EXPECT_EQ(FRegisteredFun(0, 0), 0);
  EXPECT_EQ(FRegisteredFun(100000, 0), 0);
  EXPECT_EQ(PfnIndCalcFun(-1, 0), nullptr);
  EXPECT_EQ(L_TbtProbeTable(100000, 0, 0), TB_UNKNOWN);
}

TEST(TablebaseComponent, DirectoriesWithoutUsableTablesGiveNone) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  PrepareSearchEngine();
  namespace fs = std::filesystem;
  const fs::path scratch = fs::temp_directory_path() / ("tavlin_tb_" + std::to_string(getpid()));
  fs::create_directories(scratch / "empty");
  fs::create_directories(scratch / "bad");
  // A cut-off table, a table of noise and an empty one; names that are not
  // tables at all.
  {
    std::ifstream real(std::string(kTableDirectory) + "/kqk.gtb.cp4", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
    std::ofstream(scratch / "bad/kqk.gtb.cp4", std::ios::binary) << bytes.substr(0, 3000);
    std::string noise(20000, '\0');
    for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<char>(i * 2654435761u >> 13);
    std::ofstream(scratch / "bad/krk.gtb.cp4", std::ios::binary) << noise;
    std::ofstream(scratch / "bad/kpk.gtb.cp4", std::ios::binary);
    // A whole table under the name of a much larger one.
    std::ofstream(scratch / "bad/kbbk.gtb.cp4", std::ios::binary) << bytes;
    std::ofstream(scratch / "bad/kqqqqk.gtb.cp4", std::ios::binary) << "x";
    std::ofstream(scratch / "bad/readme.txt") << "x";
    fs::create_directories(scratch / "bad/kbk.gtb.cp4");  // a directory
  }

  EXPECT_EQ(IInitializeTb((scratch / "missing").c_str()), 0);
  EXPECT_EQ(IInitializeTb((scratch / "empty").c_str()), 0);
  EXPECT_EQ(IInitializeTb(""), 0);
  SetGamePosition("8/8/8/8/4k3/8/1Q6/K7 b - -");
  int score;
  EXPECT_FALSE(EGTBProbe(tree0, 1, BLACK, &score));

  // Broken files are not used (the library would read outside its buffers).
  EXPECT_EQ(IInitializeTb((scratch / "bad").c_str()), 0);
  const char* fens[] = {"8/8/8/8/4k3/8/1Q6/K7 b - -", "8/8/8/8/8/8/1Rk5/K7 b - -",
                        "8/8/8/k7/8/K7/6P1/8 b - -", "8/8/8/8/8/8/8/k1KQ4 w - -",
                        "8/8/8/8/4k3/8/1BB5/K7 b - -"};
  for (const char* fen : fens) {
    SCOPED_TRACE(fen);
    const int side = SetGamePosition(fen);
    EXPECT_FALSE(EGTBProbe(tree0, 1, side, &score));
  }

  // Each broken file is named; the good tables of its directory stay.
  std::vector<std::string> refused = TbRefusedFiles();
  std::sort(refused.begin(), refused.end());
  const std::string bad = (scratch / "bad").string();
  EXPECT_EQ(refused, (std::vector<std::string>{bad + "/kbbk.gtb.cp4", bad + "/kbk.gtb.cp4",
                                               bad + "/kpk.gtb.cp4", bad + "/kqk.gtb.cp4",
                                               bad + "/krk.gtb.cp4"}));

  // A broken table and a good one of the same material: the good one is
  // used, wherever it is in the list.
  for (const std::string& both : {bad + "," + kTableDirectory, kTableDirectory + ("," + bad)}) {
    SCOPED_TRACE(both);
    EXPECT_EQ(IInitializeTb(both.c_str()), 3);
    SetGamePosition("8/8/8/8/4k3/8/1Q6/K7 b - -");
    EXPECT_TRUE(EGTBProbe(tree0, 1, BLACK, &score));  // KQK: broken in one place
    SetGamePosition("8/8/8/8/3k4/8/8/KB6 w - -");
    EXPECT_TRUE(EGTBProbe(tree0, 1, WHITE, &score));  // KBK: a directory of its name
    SetGamePosition("8/8/8/8/3k4/8/8/KN6 w - -");
    EXPECT_TRUE(EGTBProbe(tree0, 1, WHITE, &score));
  }

  // A list of directories, one of them missing: the tables are found again.
  const std::string list = (scratch / "missing").string() + ";" + kTableDirectory + "," +
                           (scratch / "empty").string();
  EXPECT_EQ(IInitializeTb(list.c_str()), 3);
  SetGamePosition("8/8/8/8/4k3/8/1Q6/K7 b - -");
  EXPECT_TRUE(EGTBProbe(tree0, 1, BLACK, &score));
  EXPECT_EQ(score, -(MATE - 20));
  fs::remove_all(scratch);
  // Leave the tables as the other tests expect them.
  EXPECT_EQ(IInitializeTb(kTableDirectory), 3);
}

// Gaviota sizes a file's block table from the end of its header when it
// opens the file. A table whose end is out of bounds is refused before the
// library ever opens it (under the sanitizer the library's request for
// nearly 2^64 bytes ends the test), so the block tables loaded are those of
// the good tables alone, and the good copy of the material is used.
TEST(TablebaseComponent, HeaderSizesOutOfBoundsAreRefusedBeforeTheLibraryOpensThem) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  PrepareSearchEngine();
  namespace fs = std::filesystem;
  const fs::path scratch =
      fs::temp_directory_path() / ("tavlin_tb_header_" + std::to_string(getpid()));
  std::ifstream real(std::string(kTableDirectory) + "/kqk.gtb.cp4", std::ios::binary);
  const std::string table((std::istreambuf_iterator<char>(real)), std::istreambuf_iterator<char>());
  ASSERT_GT(table.size(), 0x40u);
  ASSERT_EQ(IInitializeTb(kTableDirectory), 3);
  const size_t good_memory = TbIndexMemory();
  ASSERT_GT(good_memory, 0u);

  auto put32 = [](std::string* bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) (*bytes)[at + i] = static_cast<char>(v >> (8 * i));
  };
  auto with_end = [&](uint32_t end) {
    std::string bytes = table;
    put32(&bytes, 0x20, end);
    return bytes;
  };
  // A whole block table of 1000 one-byte blocks: far more than KQK's
  // positions could fill.
  std::string many_blocks = table.substr(0, 0x28);
  {
    const uint32_t blocks = 1000, end = 0x28 + 4 * (blocks + 1);
    many_blocks.resize(end + blocks, '\x5d');
    put32(&many_blocks, 0x20, end);
    for (uint32_t i = 0; i <= blocks; i++) put32(&many_blocks, 0x28 + 4 * i, end + i);
  }
  const uint32_t size = static_cast<uint32_t>(table.size());
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"end 0", with_end(0)},
      {"end 1", with_end(1)},
      {"end just before the block table", with_end(0x24)},
      {"end where the block table starts", with_end(0x28)},
      {"end inside the blocks", with_end(0x100)},
      {"end just past the end of the file", with_end(size + 4)},
      {"end at 16 MB", with_end(1u << 24)},
      {"end at 4 GB", with_end(0xFFFFFFFCu)},
      {"more blocks than the material has positions", many_blocks},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(scratch);
    fs::create_directories(scratch);
    std::ofstream(scratch / "kqk.gtb.cp4", std::ios::binary) << c.bytes;
    // The bad copy first, where the library would look for KQK first.
    const std::string paths = scratch.string() + "," + kTableDirectory;
    EXPECT_EQ(IInitializeTb(paths.c_str()), 3);
    EXPECT_EQ(TbIndexMemory(), good_memory);
    EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{(scratch / "kqk.gtb.cp4").string()});
    int score = 0;
    SetGamePosition("8/8/8/8/4k3/8/1Q6/K7 b - -");
    EXPECT_TRUE(EGTBProbe(tree0, 1, BLACK, &score));  // KQK: from the good copy
    EXPECT_EQ(score, -(MATE - 20));
    SetGamePosition("8/8/8/8/8/8/1Rk5/K7 b - -");
    EXPECT_TRUE(EGTBProbe(tree0, 1, BLACK, &score));
    EXPECT_EQ(score, -(MATE - 32));
  }
  fs::remove_all(scratch);
  EXPECT_EQ(IInitializeTb(kTableDirectory), 3);
}

// ---- Damaged tables ------------------------------------------------------------

namespace {

namespace fs = std::filesystem;

// A position of each 3-man material and its score.
struct MaterialCase {
  const char* table;
  const char* fen;
  int score;
};
constexpr int kDrawScore = 0;
const MaterialCase kMaterialCases[] = {
    {"kqk", "8/8/8/8/4k3/8/1Q6/K7 b - -", -(MATE - 20)},
    {"krk", "8/8/8/8/8/8/1Rk5/K7 b - -", -(MATE - 32)},
    {"kpk", "8/8/8/k7/8/K7/6P1/8 b - -", -(MATE - 56)},
    {"kbk", "8/8/8/8/3k4/8/8/KB6 w - -", kDrawScore},
    {"knk", "8/8/8/8/3k4/8/8/KN6 w - -", kDrawScore},
};

// Every table but `missing` answers its position as the Debian one does;
// `missing` answers none.
void ExpectTablesAnswer(const std::string& missing) {
  shared->draw_score[WHITE] = shared->draw_score[BLACK] = kDrawScore;
  for (const MaterialCase& c : kMaterialCases) {
    SCOPED_TRACE(c.fen);
    const int side = SetGamePosition(c.fen);
    int score = 12345;
    if (missing == c.table) {
      EXPECT_FALSE(EGTBProbe(tree0, 1, side, &score));
    } else {
      ASSERT_TRUE(EGTBProbe(tree0, 1, side, &score));
      EXPECT_EQ(score, c.score);
    }
  }
}

#if defined(TAVLIN_HAVE_GAVIOTA)
// Asks the library every position of `table` (White's king and man against
// Black's king), both sides to move: each block of the file is decoded.
void ProbeEveryPosition(const std::string& table) {
  const unsigned char man = table[1] == 'q'   ? tb_QUEEN
                            : table[1] == 'r' ? tb_ROOK
                            : table[1] == 'b' ? tb_BISHOP
                            : table[1] == 'n' ? tb_KNIGHT
                                              : tb_PAWN;
  for (unsigned stm : {unsigned{tb_WHITE_TO_MOVE}, unsigned{tb_BLACK_TO_MOVE}})
    for (unsigned wk = 0; wk < 64; wk++)
      for (unsigned sq = 0; sq < 64; sq++)
        for (unsigned bk = 0; bk < 64; bk++) {
          if (wk == sq || wk == bk || sq == bk) continue;
          unsigned white[] = {wk, sq, tb_NOSQUARE}, black[] = {bk, tb_NOSQUARE};
          unsigned char white_types[] = {tb_KING, man, tb_NOPIECE};
          unsigned char black_types[] = {tb_KING, tb_NOPIECE};
          unsigned info, plies;
          tb_probe_hard(stm, tb_NOSQUARE, tb_NOCASTLE, white, black, white_types, black_types,
                        &info, &plies);
        }
}
#endif

}  // namespace

// A byte of KRK's data changed (the header still sound): its Huffman
// decoder used to crash the program on the first probe of KRK.
TEST(TablebaseDamage, ChangedByteInTheDataIsRefusedAndNamed) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  CopySchemeTables(1, scratch.path);
  SetByte(scratch.path / "krk.gtb.cp1", 19874, 0x0d);
  EXPECT_EQ(IInitializeTb(scratch.path.c_str()), 3);
  EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{(scratch.path / "krk.gtb.cp1").string()});
  ExpectTablesAnswer("krk");
}

// One broken header beside four good tables: the broken one is named, the
// four are used.
TEST(TablebaseDamage, BrokenHeaderLeavesTheGoodTablesOfItsDirectory) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  CopySchemeTables(1, scratch.path);
  for (size_t i = 0; i < 4; i++) SetByte(scratch.path / "kqk.gtb.cp1", 0x20 + i, 0);
  EXPECT_EQ(IInitializeTb(scratch.path.c_str()), 3);
  EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{(scratch.path / "kqk.gtb.cp1").string()});
  ExpectTablesAnswer("kqk");
}

// Bytes of the data changed at random places (a fixed sample) in each
// scheme, half of them at the start of a block, where the decoder reads its
// own tables (the Huffman ones of .cp1 crashed it): a file is either
// refused, or every position of it can be probed; the other tables are
// never touched.
TEST(TablebaseDamage, RandomlyChangedBytesNeverCrashTheProbe) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man tables present";
#if defined(TAVLIN_HAVE_GAVIOTA)
  PrepareSearchEngine();
  DamageScratch scratch;
  uint64_t x = 4;  // a sample that crashed the library when nothing was refused
  auto next = [&x](uint64_t n) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x % n;
  };
  auto read32 = [](const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  int refused_count = 0, cases = 0;
  for (int scheme = 1; scheme <= 4; scheme++) {
    if (!HaveSchemeTables(scheme)) continue;
    const int rounds = scheme == 1 ? 12 : 4;
    for (int round = 0; round < rounds; round++, cases++) {
      const std::string table = kThreeManTables[next(5)];
      const std::string name = table + ".gtb.cp" + std::to_string(scheme);
      const fs::path dir = scratch.path / (std::to_string(scheme) + "_" + std::to_string(round));
      fs::create_directories(dir);
      CopySchemeTables(scheme, dir);
      const fs::path file = dir / name;
      std::ifstream in(file, std::ios::binary);
      const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      in.close();
      const uint32_t header_end = read32(bytes, 0x20);
      const uint32_t blocks = (header_end - 0x28) / 4 - 1;
      std::string changes;
      for (uint64_t n = 1 + next(3); n > 0; n--) {
        size_t at;
        if (round % 2 == 0) {
          const uint32_t block = static_cast<uint32_t>(next(blocks));
          const uint32_t start = read32(bytes, 0x28 + 4 * block);
          const uint32_t length = read32(bytes, 0x28 + 4 * (block + 1)) - start;
          at = start + next(std::min<uint32_t>(length, 32));
        } else {
          at = header_end + next(bytes.size() - header_end);
        }
        unsigned char value = static_cast<unsigned char>(next(256));
        if (value == static_cast<unsigned char>(bytes[at])) value ^= 0xFF;
        SetByte(file, at, value);
        changes += ' ';
        changes += std::to_string(at);
        changes += '=';
        changes += std::to_string(value);
      }
      SCOPED_TRACE(name + changes);
      EXPECT_EQ(IInitializeTb(dir.c_str()), 3);
      const std::vector<std::string> refused = TbRefusedFiles();
      if (refused.empty()) {
        ProbeEveryPosition(table);
      } else {
        EXPECT_EQ(refused, std::vector<std::string>{file.string()});
        refused_count++;
      }
      // Whatever the damaged table answers, the others answer as before.
      for (const MaterialCase& c : kMaterialCases) {
        if (c.table == table) continue;
        SCOPED_TRACE(c.fen);
        const int side = SetGamePosition(c.fen);
        int score = 12345;
        shared->draw_score[WHITE] = shared->draw_score[BLACK] = kDrawScore;
        ASSERT_TRUE(EGTBProbe(tree0, 1, side, &score));
        EXPECT_EQ(score, c.score);
      }
    }
  }
  std::printf("%d of %d damaged tables refused\n", refused_count, cases);
#endif
}

// The verdict on a file stands while it keeps its size and time, and is
// reached again when it changes.
TEST(TablebaseDamage, ChangedFileIsCheckedAgain) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  CopySchemeTables(1, scratch.path);
  const fs::path krk = scratch.path / "krk.gtb.cp1";
  ASSERT_EQ(IInitializeTb(scratch.path.c_str()), 3);
  EXPECT_TRUE(TbRefusedFiles().empty());
  ExpectTablesAnswer("");
  const fs::file_time_type time = fs::last_write_time(krk);
  SetByte(krk, 19874, 0x0d);
  fs::last_write_time(krk, time + std::chrono::seconds(10));
  EXPECT_EQ(IInitializeTb(scratch.path.c_str()), 3);
  EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{krk.string()});
  ExpectTablesAnswer("krk");
  // Mended, and back at its old time: it is checked again and used.
  SetByte(krk, 19874, 0x00);
  fs::last_write_time(krk, time);
  EXPECT_EQ(IInitializeTb(scratch.path.c_str()), 3);
  EXPECT_TRUE(TbRefusedFiles().empty());
  ExpectTablesAnswer("");
}

// A table rewritten in place with its modification time put back, as `cp
// -p` of a damaged backup leaves it, kept its old verdict, and the probes
// then crashed the engine: its change time, which no one can set back, is
// part of the verdict's key, in the run and in the verdict file.
TEST(TablebaseDamage, FileRewrittenWithItsTimePutBackIsCheckedAgain) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  VerdictCache cache(scratch.path);
  const fs::path tables = scratch.path / "tables", krk = tables / "krk.gtb.cp1";
  fs::create_directories(tables);
  CopySchemeTables(1, tables);
  ASSERT_EQ(cache.ChecksOfARun(tables), 5u);
  EXPECT_TRUE(TbRefusedFiles().empty());
  struct stat before {};
  ASSERT_EQ(stat(krk.c_str(), &before), 0);
  const fs::file_time_type time = fs::last_write_time(krk);
  SetByte(krk, 19874, 0x0d);
  fs::last_write_time(krk, time);
  MoveChangeTime(krk, before.st_ctim);
  const unsigned checks = tb_checks_forked;
  EXPECT_EQ(IInitializeTb(tables.c_str()), 3);
  EXPECT_EQ(tb_checks_forked - checks, 1u);
  EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{krk.string()});
  ExpectTablesAnswer("krk");
  // A new run takes the new verdict from the file.
  EXPECT_EQ(cache.ChecksOfARun(tables), 0u);
  EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{krk.string()});
  ExpectTablesAnswer("krk");
}

// ---- Verdicts kept across runs, and the checks themselves ----------------------

namespace {

ino_t InodeOf(const fs::path& file) {
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}


}  // namespace

// A second run takes the verdicts of the first from the file, the refusal
// of a damaged table too; a changed file is checked again; the file is
// only written when something changed, whole and private.
TEST(TablebaseVerdicts, KeptAcrossRunsAndCheckedAgainWhenAFileChanges) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  VerdictCache cache(scratch.path);
  const fs::path tables = scratch.path / "tables";
  fs::create_directories(tables);
  CopySchemeTables(1, tables);
  const fs::path krk = tables / "krk.gtb.cp1", kqk = tables / "kqk.gtb.cp1";
  SetByte(krk, 19874, 0x0d);
  const std::vector<std::string> damaged{krk.string()};

  const mode_t old_mask = umask(027);
  EXPECT_EQ(cache.ChecksOfARun(tables), 5u);
  umask(old_mask);
  EXPECT_EQ(TbRefusedFiles(), damaged);
  const std::string first = cache.Text();
  EXPECT_EQ(first.rfind("tavlin tablebase verdicts 2\n", 0), 0u) << first;
  EXPECT_EQ(CountLines(first, " sound " + tables.string() + "/"), 4) << first;
  EXPECT_EQ(CountLines(first, " damaged " + krk.string()), 1) << first;
  EXPECT_EQ(fs::status(cache.home / "tavlin").permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(cache.File()).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Nothing but the file itself is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(cache.home / "tavlin"), fs::directory_iterator()),
            1);

  // A new run: no child at all, the same verdicts, the file left as it is.
  const ino_t written = InodeOf(cache.File());
  EXPECT_EQ(cache.ChecksOfARun(tables), 0u);
  EXPECT_EQ(TbRefusedFiles(), damaged);
  ExpectTablesAnswer("krk");
  EXPECT_EQ(InodeOf(cache.File()), written);

  // KQK touched: only it is checked again, and its line replaced.
  fs::last_write_time(kqk, fs::last_write_time(kqk) + std::chrono::seconds(10));
  EXPECT_EQ(cache.ChecksOfARun(tables), 1u);
  EXPECT_EQ(TbRefusedFiles(), damaged);
  const std::string second = cache.Text();
  EXPECT_NE(second, first);
  EXPECT_EQ(CountLines(second, kqk.string()), 1) << second;
  EXPECT_EQ(cache.ChecksOfARun(tables), 0u);

  // A file gone is dropped from the verdicts.
  fs::remove(tables / "knk.gtb.cp1");
  EXPECT_EQ(cache.ChecksOfARun(tables), 0u);
  EXPECT_EQ(CountLines(cache.Text(), "knk.gtb.cp1"), 0) << cache.Text();
}

// Whatever stands in the verdict file's place, the tables are checked as
// without it and the engine carries on; a regular file is replaced by a
// sound one, anything else left alone.
TEST(TablebaseVerdicts, BrokenOrForeignVerdictFilesAreIgnored) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  const fs::path tables = scratch.path / "tables";
  fs::create_directories(tables);
  CopySchemeTables(1, tables);
  const fs::path krk = tables / "krk.gtb.cp1";
  SetByte(krk, 19874, 0x0d);
  struct stat st {};
  ASSERT_EQ(stat(krk.c_str(), &st), 0);
  const std::string header = "tavlin tablebase verdicts 2\n";
  // The damaged KRK called sound under another identity: it must not count.
  const long mtime = st.st_mtim.tv_nsec, ctime = st.st_ctim.tv_nsec;
  auto forged = [&](long long size_change, long nanoseconds, long change_nanoseconds) {
    return std::to_string(st.st_dev) + " " + std::to_string(st.st_ino) + " " +
           std::to_string(st.st_size + size_change) + " " + std::to_string(st.st_mtim.tv_sec) +
           " " + std::to_string(nanoseconds) + " " + std::to_string(st.st_ctim.tv_sec) + " " +
           std::to_string(change_nanoseconds) + " sound " + krk.string() + "\n";
  };
  // The line the first format had: no change time.
  const std::string first_format =
      "tavlin tablebase verdicts 1\n" + std::to_string(st.st_dev) + " " +
      std::to_string(st.st_ino) + " " + std::to_string(st.st_size) + " " +
      std::to_string(st.st_mtim.tv_sec) + " " + std::to_string(mtime) + " sound " + krk.string() +
      "\n";
  std::string noise(100000, '\0');
  for (size_t i = 0; i < noise.size(); i++) noise[i] = static_cast<char>(i * 2654435761u >> 11);
  struct Case {
    const char* what;
    std::string text;
    int kind;  // 0 a regular file with `text`, 1 a FIFO, 2 a directory
  };
  const std::vector<Case> cases = {
      {"noise", noise, 0},
      {"noise after the first line", header + noise, 0},
      {"one endless line", header + std::string(3 << 20, '7'), 0},
      {"a hundred thousand lines", header + [] {
         std::string lines;
         for (int i = 0; i < 100000; i++) lines += "1 2 3 4 5 sound /x" + std::to_string(i) + "\n";
         return lines;
       }(), 0},
      {"another size", header + forged(1, mtime, ctime), 0},
      {"another time", header + forged(0, (mtime + 1) % 1000000000, ctime), 0},
      {"another change time", header + forged(0, mtime, (ctime + 1) % 1000000000), 0},
      {"another format", "tavlin tablebase verdicts 0\n" + forged(0, mtime, ctime), 0},
      {"the first format", first_format, 0},
      {"cut numbers", header + "1 2 3\n12 x 1 1 1 sound /a\n-1 -1 -1 -1 -1 damaged /b\n", 0},
      {"a FIFO", "", 1},
      {"a directory", "", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path run = scratch.path / ("run" + std::to_string(&c - cases.data()));
    VerdictCache cache(run);
    fs::create_directories(cache.File().parent_path());
    if (c.kind == 0) std::ofstream(cache.File(), std::ios::binary) << c.text;
    if (c.kind == 1) {
      ASSERT_EQ(mkfifo(cache.File().c_str(), 0600), 0);
    }
    if (c.kind == 2) fs::create_directory(cache.File());
    EXPECT_EQ(cache.ChecksOfARun(tables), 5u);
    EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{krk.string()});
    ExpectTablesAnswer("krk");
    if (c.kind == 0) {
      EXPECT_EQ(cache.ChecksOfARun(tables), 0u) << "replaced by the verdicts reached";
      EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{krk.string()});
    } else {
      EXPECT_EQ(cache.ChecksOfARun(tables), 5u);
      EXPECT_EQ(fs::is_fifo(cache.File()), c.kind == 1);
      EXPECT_EQ(fs::is_directory(cache.File()), c.kind == 2);
    }
  }
}

// Files checked several at once give the verdicts of one at a time, in the
// same order, with a second file of a material checked only when the first
// is refused; a cache budget too small for two runs them one by one.
TEST(TablebaseChecks, ParallelChecksGiveTheVerdictsOfSerialOnes) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  const fs::path a = scratch.path / "a", b = scratch.path / "b";
  fs::create_directories(a);
  fs::create_directories(b);
  CopySchemeTables(1, a);
  CopySchemeTables(1, b);
  SetByte(a / "krk.gtb.cp1", 19874, 0x0d);                       // b's KRK is used
  for (int i = 0; i < 4; i++) SetByte(a / "kqk.gtb.cp1", 0x20 + i, 0);  // b's KQK is used
  SetByte(b / "kpk.gtb.cp1", 19874, 0x0d);  // never checked: a's KPK is good
  const std::string paths = a.string() + ";" + b.string();
  const std::vector<std::string> expected{(a / "kqk.gtb.cp1").string(),
                                          (a / "krk.gtb.cp1").string()};
  const unsigned processors = static_cast<unsigned>(std::max(1, PlatformProcessorCount()));
  for (uint64_t memory : {uint64_t{0}, uint64_t{1}}) {
    SCOPED_TRACE(memory ? "one at a time" : "in parallel");
    VerdictCache cache(scratch.path / std::to_string(memory));
    tb_check_memory_for_tests = memory;
    // a's KBK, KNK, KPK, KRK and b's KQK, then b's KRK.
    EXPECT_EQ(cache.ChecksOfARun(paths), 6u);
    EXPECT_EQ(tb_checks_at_once, memory ? 1u : std::min(5u, processors));
    EXPECT_EQ(TbRefusedFiles(), expected);
    ExpectTablesAnswer("");
  }
}

// A launcher may start the engine with SIGCHLD ignored: the children are
// then reaped unseen, and every table used to be refused.
TEST(TablebaseChecks, IgnoredSigchldStillAcceptsGoodTables) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  VerdictCache cache(scratch.path);
  CopySchemeTables(1, scratch.path);
  SetByte(scratch.path / "krk.gtb.cp1", 19874, 0x0d);
  const auto old = std::signal(SIGCHLD, SIG_IGN);
  EXPECT_EQ(cache.ChecksOfARun(scratch.path), 5u);
  EXPECT_EQ(std::signal(SIGCHLD, old), SIG_IGN) << "left as it was";
  EXPECT_EQ(TbRefusedFiles(), std::vector<std::string>{(scratch.path / "krk.gtb.cp1").string()});
  ExpectTablesAnswer("krk");
}

// A child that never ends is stopped once over its time and its file
// refused, for this run only: the next run checks it again.
TEST(TablebaseChecks, ChildOverItsTimeIsStoppedAndItsFileRefused) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  PrepareSearchEngine();
  DamageScratch scratch;
  VerdictCache cache(scratch.path);
  CopySchemeTables(1, scratch.path);
  tb_check_hangs_for_tests = "k";  // every table
  tb_check_budget_ms_for_tests = 300;
  EXPECT_EQ(cache.ChecksOfARun(scratch.path, 0), 5u);
  std::vector<std::string> all;
  for (const char* name : {"kbk", "knk", "kpk", "kqk", "krk"})
    all.push_back((scratch.path / (std::string(name) + ".gtb.cp1")).string());
  EXPECT_EQ(TbRefusedFiles(), all);
  for (const TbRefusal& r : TbRefusals()) EXPECT_EQ(r.unchecked, "its check ran past 0.3 s");
  // Within the run the refusal stands without a new child.
  const unsigned before = tb_checks_forked;
  EXPECT_EQ(IInitializeTb(scratch.path.c_str()), 0);
  EXPECT_EQ(tb_checks_forked, before);
  tb_check_hangs_for_tests.clear();
  tb_check_budget_ms_for_tests = 0;
  EXPECT_EQ(cache.ChecksOfARun(scratch.path), 5u);
  EXPECT_TRUE(TbRefusedFiles().empty());
  ExpectTablesAnswer("");
}

TEST(TablebaseComponent, CacheSizesKeepProbesWorking) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  for (uint32_t size : {0u, 1u, 100u, 5u * 1024, 1u << 20}) {
    SCOPED_TRACE(size);
    FTbSetCacheSize(nullptr, size);
    SetGamePosition("8/8/8/8/8/8/1Rk5/K7 b - -");
    int score = 0;
    ASSERT_TRUE(EGTBProbe(tree0, 1, BLACK, &score));
    EXPECT_EQ(score, -(MATE - 32));
  }
}

// ---- The line of best play ---------------------------------------------------------

namespace {

struct TreeSnapshot {
  Position position;
  PositionStatus status0;
  int rep_index[2];
  std::array<uint64_t, 2 * REP_LIST_SIZE> rep_list;
};
TreeSnapshot Snapshot(const SearchTree* tree) {
  TreeSnapshot s;
  std::memcpy(&s.position, &tree->position, sizeof s.position);
  s.status0 = tree->status[0];
  s.rep_index[0] = tree->rep_index[0];
  s.rep_index[1] = tree->rep_index[1];
  std::memcpy(s.rep_list.data(), tree->rep_list, sizeof tree->rep_list);
  return s;
}
void ExpectUnchanged(const TreeSnapshot& before, const SearchTree* tree) {
  const TreeSnapshot after = Snapshot(tree);
  EXPECT_EQ(std::memcmp(&before.position, &after.position, sizeof before.position), 0)
      << "the position came back changed";
  EXPECT_EQ(std::memcmp(&before.status0, &after.status0, sizeof before.status0), 0);
  EXPECT_EQ(before.rep_index[0], after.rep_index[0]);
  EXPECT_EQ(before.rep_index[1], after.rep_index[1]);
  EXPECT_EQ(before.rep_list, after.rep_list);
}

// Plays the blank-separated SAN moves of `line` from tree0's position at
// ply 1; the hash keys of the positions met (the first one included).
std::vector<uint64_t> Replay(int side, const std::string& line, int* played) {
  std::vector<uint64_t> keys{tree0->position.hash_key};
  std::vector<std::pair<Move, int>> made;
  tree0->status[1] = tree0->status[0];
  std::istringstream in(line);
  std::string word;
  while (in >> word) {
    if (std::isdigit(static_cast<unsigned char>(word[0]))) continue;  // a move number
    if (word == "...") continue;
    while (!word.empty() && word.back() == '!') word.pop_back();
    const Move m = InputMoveForTests(tree0, word, 1, side, 1);
    if (!m) break;
    MakeMove(tree0, 1, m, side);
    tree0->status[1] = tree0->status[2];
    made.push_back({m, side});
    keys.push_back(tree0->position.hash_key);
    side = 1 - side;
  }
  *played = static_cast<int>(made.size());
  return keys;
}

}  // namespace

TEST(TablebaseLine, WonLineEndsInMateAndLeavesTheTreeAsItWas) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  const int side = SetGamePosition("8/8/8/8/8/8/1Rk5/K7 b - -");
  shared->display_options &= ~64;
  // A long game behind it: the line's own positions overflow the
  // repetition lists, which must still come back as they were.
  for (int s = 0; s < 2; s++) {
    for (int i = 0; i < REP_LIST_SIZE - 4; i++) tree0->rep_list[s][i] = 1000 * s + i + 1;
    tree0->rep_index[s] = REP_LIST_SIZE - 4;
  }
  const TreeSnapshot before = Snapshot(tree0);
  const std::string line = TablebaseLine(tree0, side, EGTBProbe);
  ExpectUnchanged(before, tree0);
  SCOPED_TRACE(line);
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line[0], ' ');
  EXPECT_EQ(line.back(), '#') << "mate ends the line, and no ! follows it";
  EXPECT_EQ(line.find("  "), std::string::npos);
  EXPECT_EQ(line.find('.'), std::string::npos) << "no move numbers";
  // Black is mated after 16 moves of its own: 32 moves in all.
  int played = 0;
  Replay(side, line, &played);
  EXPECT_EQ(played, 32);
}

TEST(TablebaseLine, MoveNumbersWhenShown) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  const int side = SetGamePosition("8/8/8/8/8/8/8/k1KQ4 b - -");
  shared->display_options |= 64;
  shared->move_number = 40;
  EXPECT_EQ(TablebaseLine(tree0, side, EGTBProbe), "40. ... Ka2 41. Qa4#");
  const int white = SetGamePosition("8/8/8/8/8/8/8/k1KQ4 w - -");
  shared->display_options |= 64;
  shared->move_number = 40;
  EXPECT_EQ(TablebaseLine(tree0, white, EGTBProbe).substr(0, 4), "40. ");
  shared->display_options &= ~64;
}

TEST(TablebaseLine, DrawnLineStopsAtTheFirstRepetition) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  const int side = SetGamePosition("8/8/8/8/8/4k3/4P3/4K3 w - -");
  shared->display_options &= ~64;
  const TreeSnapshot before = Snapshot(tree0);
  const std::string line = TablebaseLine(tree0, side, EGTBProbe);
  ExpectUnchanged(before, tree0);
  SCOPED_TRACE(line);
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.find('#'), std::string::npos);
  int played = 0;
  const std::vector<uint64_t> keys = Replay(side, line, &played);
  ASSERT_EQ(played + 1, static_cast<int>(keys.size()));
  // The position before the last move repeats one with the same side to
  // move, and no earlier one does.
  auto repeats = [&keys](size_t i) {
    for (size_t j = i; j >= 2; j -= 2)
      if (keys[j - 2] == keys[i]) return true;
    return false;
  };
  const size_t last = keys.size() - 2;
  EXPECT_TRUE(repeats(last));
  for (size_t i = 0; i < last; i++) EXPECT_FALSE(repeats(i)) << "position " << i;
}

TEST(TablebaseLine, PositionsTheTablesDoNotKnowGiveNoLine) {
  REQUIRE_TABLES();
  PrepareSearchEngine();
  for (const char* fen : {"4k3/8/8/8/8/8/8/4K2R w K -", "4k3/8/8/8/8/8/8/3QK2R w - -"}) {
    const int side = SetGamePosition(fen);
    EXPECT_EQ(TablebaseLine(tree0, side, EGTBProbe), "") << fen;
  }
}

namespace {

// A made-up table for a pawn ending: e2-e4 is best for White, the en-passant
// capture dxe3 is best for Black, and after it nothing is known.
int EnPassantTable(SearchTree* tree, int ply, int wtm, int* score) {
  const Position& p = tree->position;
  if (ply == 1) {
    *score = 0;
    return 1;
  }
  const bool white_pawn_gone = !p.bitboards[WHITE][PAWN];
  if (white_pawn_gone && wtm == BLACK) return 0;
  *score = 0;
  if (white_pawn_gone && wtm == WHITE && p.board[Square(2, 4)] == -PAWN) *score = -100;
  if (p.board[Square(3, 4)] == PAWN && wtm == BLACK) *score = -100;
  return 1;
}

}  // namespace

TEST(TablebaseLine, EnPassantCaptureInTheLineIsTakenBack) {
  PrepareSearchEngine();
  const int side = SetGamePosition("4k3/8/8/8/3p4/8/4P3/4K3 w - -");
  shared->display_options &= ~64;
  const TreeSnapshot before = Snapshot(tree0);
  EXPECT_EQ(TablebaseLine(tree0, side, EnPassantTable), "e4! dxe3!");
  ExpectUnchanged(before, tree0);
  EXPECT_EQ(tree0->position.board[Square(3, 3)], -PAWN) << "Black's pawn is back on d4";
  EXPECT_EQ(tree0->position.board[Square(1, 4)], PAWN) << "White's pawn is back on e2";
}

TEST(TablebaseLine, WrappingCutsAtBlanksAndLosesNothing) {
  std::string words;
  for (int i = 1; i <= 40; i++) words += std::to_string(i) + ". Kb" + std::to_string(i % 8 + 1) + " ";
  words += "Qa8#";
  const std::string long_word(100, 'x');
  for (const std::string& text : {words, long_word, std::string("short line")}) {
    testing::internal::CaptureStdout();
    PrintWrappedLine(text);
    const std::string out = testing::internal::GetCapturedStdout();
    std::istringstream lines(out);
    std::string line, joined;
    while (std::getline(lines, line)) {
      EXPECT_LE(line.size(), 80u) << line;
      if (!joined.empty() && text != long_word) joined += " ";
      joined += line;
    }
    EXPECT_EQ(joined, text);
  }
}

// ---- Searches with the tables --------------------------------------------------------

TEST(TablebaseSearch, PlaysOutTheMateInExactlyTheTablebaseDistance) {
  REQUIRE_TABLES();
  struct Case {
    const char* fen;
    int moves;  // White's moves to mate
  };
  for (const Case& c : {Case{"8/8/8/8/4k3/8/1Q6/K7 b - -", 10},
                        Case{"8/8/8/8/8/8/1Rk5/K7 b - -", 16}}) {
    SCOPED_TRACE(c.fen);
    int side = SetGamePosition(c.fen);
    int white_moves = 0;
    bool mated = false;
    for (int half = 0; half < 2 * c.moves + 4 && !mated; half++) {
      tree0->status[1] = tree0->status[0];
      Move list[256];
      Move* end = GenerateCaptures(tree0, 1, side, list);
      end = GenerateNonCaptures(tree0, 1, side, end);
      int legal = 0;
      for (Move* m = list; m < end; m++) {
        MakeMove(tree0, 1, *m, side);
        legal += !Attacked(tree0, KingSquare(tree0->position, side), 1 - side);
        UnmakeMove(tree0, 1, *m, side);
      }
      if (!legal) {
        mated = Attacked(tree0, KingSquare(tree0->position, side), 1 - side);
        break;
      }
      SearchToDepth(side, 4);
      const Move best = BestMove();
      ASSERT_TRUE(VerifyMove(tree0, 1, side, best));
      MakeMoveRoot(tree0, best, side);
      if (side == WHITE) white_moves++;
      side = 1 - side;
    }
    EXPECT_TRUE(mated);
    EXPECT_EQ(side, BLACK);
    EXPECT_EQ(white_moves, c.moves);
  }
}

TEST(TablebaseSearch, StatisticsCountProbesAndHits) {
  REQUIRE_TABLES();
  const int side = SetGamePosition("8/8/8/8/8/8/1Rk5/K7 b - -");
  shared->display_options = 16;
  testing::internal::CaptureStdout();
  const int value = SearchToDepth(side, 4);
  const std::string out = testing::internal::GetCapturedStdout();
  shared->display_options = 0;
  EXPECT_EQ(value, -(MATE - 33)) << "mated at ply 33, the root being ply 1";
  EXPECT_GT(tree0->egtb_probes, 0u);
  EXPECT_GT(tree0->egtb_probes_successful, 0u);
  EXPECT_LE(tree0->egtb_probes_successful, tree0->egtb_probes);
  const size_t at = out.find("EGTBprobes=");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.compare(at, 13, "EGTBprobes=0 "), 0) << out;
  EXPECT_EQ(out.find("hits=0\n"), std::string::npos) << out;
}

TEST(TablebaseSearch, RootListKeepsOnlyTheShortestMates) {
  REQUIRE_TABLES();
  const int side = SetGamePosition("8/8/8/3k4/8/8/8/R3K3 w - -");  // mate in 14
  shared->draw_score[WHITE] = shared->draw_score[BLACK] = 0;
  tree0->status[1] = tree0->status[0];
  RootMoveList(side);
  const int kept = shared->n_root_moves;
  std::vector<Move> root(kept);
  for (int i = 0; i < kept; i++) root[i] = shared->root_moves[i].move;

  // The opponent's tablebase value after every legal move.
  Move list[256];
  Move* end = GenerateCaptures(tree0, 1, side, list);
  end = GenerateNonCaptures(tree0, 1, side, end);
  int legal = 0, shortest = MATE;
  std::vector<std::pair<Move, int>> after;
  for (Move* m = list; m < end; m++) {
    MakeMove(tree0, 1, *m, side);
    int v;
    if (!Attacked(tree0, KingSquare(tree0->position, side), 1 - side) &&
        EGTBProbe(tree0, 2, 1 - side, &v)) {
      legal++;
      after.push_back({*m, v});
      shortest = std::min(shortest, v);
    }
    UnmakeMove(tree0, 1, *m, side);
  }
  ASSERT_GT(kept, 0);
  EXPECT_LT(kept, legal);
  for (const auto& [move, v] : after) {
    const bool listed = std::find(root.begin(), root.end(), move) != root.end();
    EXPECT_EQ(listed, v == shortest) << MoveText(move) << " " << v;
  }
}

TEST(TablebaseSearch, DrawnRootWithMoreMaterialSearchesForASwindle) {
  REQUIRE_TABLES();
  const int side = SetGamePosition("8/8/8/8/8/4k3/4P3/4K3 w - -");  // KPK, drawn
  shared->display_options = 128;
  testing::internal::CaptureStdout();
  SearchToDepth(side, 4);
  const std::string out = testing::internal::GetCapturedStdout();
  shared->display_options = 0;
  EXPECT_EQ(root_swindle, 1);
  EXPECT_NE(out.find("Drawn at root, trying for swindle.\n"), std::string::npos) << out;
  EXPECT_EQ(tree0->egtb_probes, 0u) << "the swindle search runs without the tables";
}

TEST(TablebaseSearch, LinesEndingInTheTablesAreMarked) {
  REQUIRE_TABLES();
  const int side = SetGamePosition("8/8/8/8/8/8/1Rk5/K7 b - -");
  shared->display_options = 4;
  shared->noise_level = 0;
  testing::internal::CaptureStdout();
  SearchToDepth(side, 4);
  const std::string out = testing::internal::GetCapturedStdout();
  shared->display_options = 0;
  EXPECT_EQ(tree0->pv[0].path_end, 2);
  EXPECT_NE(out.find(" <EGTB>\n"), std::string::npos) << out;
}
