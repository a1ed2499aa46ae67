// The tablebase commands in-process: egtb set-up with and without tables,
// the line, the men limit and the busy answer; cache sizes and a failed
// allocation; a new tablebase path with tables loaded.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/tablebase.h"
#include "position/position.h"
#include "search/search.h"
#include "tests/gaviota_tables.h"
#include "tests/unit/test_support.h"

namespace {


// Has the signature of the egtb_cache_malloc hook. Returning null for every size reaches the
// allocation-failure path without using up real memory.
void* FailingMalloc(size_t) { return nullptr; }

// Sets up the 3-man tables through egtb; the test ends here without them.
#define SET_UP_TABLES()                          \
  do {                                           \
    SetUpTables();                               \
    if (IsSkipped() || HasFatalFailure()) return; \
  } while (0)

// Gives each test its own SharedState and search tree, feeds command lines to Option through the
// global command_buffer, and judges them by the captured stdout and the egtb_ globals. Those
// globals outlive a test, so SetUp puts them in a known state and TearDown undoes what a test
// changed.
class TablebaseCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_shared_ = shared;
    saved_tree0_ = tree0;
    // The braces value-initialise the object, so settings left in the block by the previous test
    // do not carry over.
    shared = new (block_) SharedState{};
    InitializeSharedData();
    // 4095 sets the low twelve bits. Among them is 64, which puts move numbers into a tablebase
    // line, so the expected "1. Qa4#" depends on it.
    shared->display_options = 4095;
    tree_ = NewTree();
    // tree0 only borrows the tree; tree_ owns it and frees it with the fixture.
    tree0 = tree_.get();
    shared->tree_blocks[0] = tree0;
    AllocateCommandWords();
    input_stream = stdin;
    initial_fen[0] = 0;
    InitializeChessBoard(&tree0->status[0]);
    wtm = WHITE;
    // Tests overwrite tb_path, directly or through tbpath, so the text itself is copied here for
    // TearDown.
    std::snprintf(saved_path_, sizeof saved_path_, "%s", tb_path);
    egtb_initialized = 0;
    egtb_pieces = 0;
    // With a cache left over from an earlier test, the later checks for a non-null egtb_cache
    // would prove nothing. The pointer is cleared at once so that it never refers to freed memory.
    std::free(egtb_cache);
    egtb_cache = nullptr;
    egtb_cache_size = EGTB_DEFAULT_CACHE_SIZE;
    // The process id and the test name keep test programs running at the same time, and tests
    // within one program, out of each other's directories.
    scratch_ = std::filesystem::temp_directory_path() /
               ("tavlin_tbcmd_" + std::to_string(getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(scratch_);
  }
  void TearDown() override {
    // TearDown also runs after a failed ASSERT in the test body, so a failing allocator never
    // reaches the next test.
    egtb_cache_malloc = std::malloc;
    std::snprintf(tb_path, PATH_SIZE, "%s", saved_path_);
    egtb_initialized = 0;
    egtb_pieces = 0;
    // The other tests expect the 3-man tables when they are there.
    if (HaveTables()) IInitializeTb(kTableDirectory);
    std::filesystem::remove_all(scratch_);
    // Both globals must leave this fixture's objects before tree_ is destroyed, or tree0 would
    // dangle.
    tree0 = saved_tree0_;
    shared = saved_shared_;
  }
  // Runs a command line; its answer, with what it printed in `out`.
  int Run(const std::string& line, std::string* out = nullptr) {
    CopyText(command_buffer, sizeof command_buffer, line.c_str());
    testing::internal::CaptureStdout();
    const int result = Option(tree0);
    // Collected even when the caller wants no text: gtest allows one stdout capture at a time, so
    // an open one would abort the next Run.
    const std::string text = testing::internal::GetCapturedStdout();
    if (out) *out = text;
    return result;
  }
  // GTEST_SKIP and ASSERT return from this function only, not from the test that calls it. Tests
  // therefore go through SET_UP_TABLES, which checks for both outcomes and returns from the test.
  void SetUpTables() {
    if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
    std::snprintf(tb_path, PATH_SIZE, "%s", kTableDirectory);
    std::string out;
    ASSERT_EQ(Run("egtb", &out), OPTION_HANDLED);
    ASSERT_EQ(egtb_initialized, 1) << out;
  }
  void SetPosition(const std::string& fen) {
    wtm = SetUpFen(tree0, fen);
  }

  // Raw aligned storage that SetUp builds the state in with placement new. It is one static block
  // for all tests, so nothing is deleted, and the old contents stay until the next SetUp builds
  // over them.
  alignas(SharedState) static inline unsigned char block_[sizeof(SharedState)];
  SharedState* saved_shared_ = nullptr;
  SearchTree* saved_tree0_ = nullptr;
  TreePtr tree_;
  char saved_path_[PATH_SIZE];
  std::filesystem::path scratch_;
};

}  // namespace

TEST_F(TablebaseCommands, EgtbWithoutTablesReportsNoneAndStaysOff) {
  std::snprintf(tb_path, PATH_SIZE, "%s", scratch_.c_str());
  std::string out;
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  // The whole output is compared, so an extra line, such as the one about RAM used, would fail
  // here.
  EXPECT_EQ(out, "EGTB access enabled\nusing tbpath=" + scratch_.string() +
                     "\n0 piece tablebase files found\n");
  EXPECT_EQ(egtb_initialized, 0);
  EXPECT_EQ(egtb_pieces, 0);
  // A directory that is not there either; each egtb tries the set-up again.
  std::snprintf(tb_path, PATH_SIZE, "%s", (scratch_ / "missing").c_str());
  EXPECT_EQ(Run("egtb 3", &out), OPTION_HANDLED);
  EXPECT_NE(out.find("0 piece tablebase files found\n"), std::string::npos) << out;
  EXPECT_EQ(egtb_initialized, 0);
}

TEST_F(TablebaseCommands, EgtbSetsUpTablesThenShowsTheLine) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  std::snprintf(tb_path, PATH_SIZE, "%s", kTableDirectory);
  std::string out;
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  // rfind with position 0 can match only at the start, so this is a prefix test. The rest holds a
  // memory figure that the test does not fix.
  EXPECT_EQ(out.rfind("EGTB access enabled\nusing tbpath=/usr/share/gaviotatb/gtb4\n"
                      "3 piece tablebase files found\n",
                      0),
            0u)
      << out;
  EXPECT_NE(out.find("kb of RAM used for TB indices and decompression tables\n"),
            std::string::npos);
  EXPECT_EQ(egtb_initialized, 1);
  EXPECT_EQ(egtb_pieces, 3);
  EXPECT_NE(egtb_cache, nullptr);

  SetPosition("8/8/8/8/8/8/8/k1KQ4 w - -");
  shared->move_number = 1;
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  EXPECT_EQ(out, "1. Qa4#\n");
  // King and rook against king is a material the tables hold; the castling right alone keeps the
  // line away.
  SetPosition("4k3/8/8/8/8/8/8/4K2R w K -");
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  EXPECT_EQ(out, "") << "castling rights: no line";
}

TEST_F(TablebaseCommands, RefusedTablesAreNamedAndTheRestUsed) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  CopySchemeTables(1, scratch_);
  // KQK's header ends at 0, KRK's data has a changed byte.
  for (size_t i = 0; i < 4; i++) SetByte(scratch_ / "kqk.gtb.cp1", 0x20 + i, 0);
  SetByte(scratch_ / "krk.gtb.cp1", 19874, 0x0d);
  std::snprintf(tb_path, PATH_SIZE, "%s", scratch_.c_str());
  std::string out;
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  const std::string dir = scratch_.string();
  EXPECT_NE(out.find("using tbpath=" + dir + "\n"), std::string::npos) << out;
  EXPECT_NE(out.find("ERROR  EGTB file " + dir + "/kqk.gtb.cp1 is damaged, not used\n"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("ERROR  EGTB file " + dir + "/krk.gtb.cp1 is damaged, not used\n"),
            std::string::npos)
      << out;
  // The number counts men, not files: KQK and KRK are refused, KPK, KBK and KNK remain, and it is
  // still 3.
  EXPECT_NE(out.find("3 piece tablebase files found\n"), std::string::npos) << out;
  EXPECT_EQ(egtb_initialized, 1);

  SetPosition("8/8/8/8/8/8/8/k1KQ4 w - -");
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  EXPECT_EQ(out, "") << "KQK is not used";
  SetPosition("8/8/8/8/3k4/8/8/KN6 w - -");
  // The probe below is made at ply 1, so the root status is copied to that ply first.
  tree0->status[1] = tree0->status[0];
  int score = 0;
  EXPECT_TRUE(EGTBProbe(tree0, 1, WHITE, &score));

  // A new path names the refusals again; good copies further on are used.
  EXPECT_EQ(Run("tbpath=(" + dir + ";" + SchemeDirectory(1) + ")", &out), OPTION_HANDLED);
  EXPECT_EQ(out, "ERROR  EGTB file " + dir + "/kqk.gtb.cp1 is damaged, not used\n" +
                     "ERROR  EGTB file " + dir + "/krk.gtb.cp1 is damaged, not used\n" +
                     "3 piece tablebase files found\n");
  // The same position gave no line above, so a line now shows that KQK comes from the second
  // directory.
  SetPosition("8/8/8/8/8/8/8/k1KQ4 w - -");
  shared->move_number = 1;
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  EXPECT_EQ(out, "1. Qa4#\n");
  EXPECT_EQ(Run(std::string("tbpath=") + kTableDirectory, &out), OPTION_HANDLED);
  // The exact match also shows that refusals from the previous path are not reported again.
  EXPECT_EQ(out, "3 piece tablebase files found\n");
}

TEST_F(TablebaseCommands, EgtbNumberLimitsTheMen) {
  SET_UP_TABLES();
  struct Case {
    const char* line;
    int pieces;
  };
  // The limit is clamped to 0 through 5, whatever the loaded tables hold: 6 and 99999999999 give
  // 5, -1 gives 0, and a word that is no number gives 5. Going from 2 back to 5 shows that a
  // lowered limit can be raised again.
  const Case cases[] = {{"egtb 6", 5}, {"egtb 2", 2}, {"egtb 5", 5}, {"egtb -1", 0},
                        {"egtb 99999999999", 5}, {"egtb four", 5}};
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Run(c.line, &out), OPTION_HANDLED) << c.line;
    EXPECT_EQ(egtb_pieces, c.pieces) << c.line;
    EXPECT_EQ(out, "") << c.line;
  }
}

TEST_F(TablebaseCommands, EgtbWhileASearchRunsIsBusy) {
  SET_UP_TABLES();
  SetPosition("8/8/8/8/8/8/8/k1KQ4 w - -");
  const Position before = tree0->position;
  // Each flag is cleared before the next is set, so either one alone must be enough for the busy
  // answer.
  for (int* flag : {&shared->thinking, &shared->pondering}) {
    *flag = 1;
    std::string out;
    EXPECT_EQ(Run("egtb", &out), OPTION_BUSY);
    EXPECT_EQ(out, "");
    EXPECT_EQ(Run("cache 2M", &out), OPTION_BUSY);
    *flag = 0;
  }
  EXPECT_EQ(std::memcmp(&before, &tree0->position, sizeof before), 0);
  // The refused command asked for 2M and the default is 1M, so a size that slipped through would
  // show.
  EXPECT_EQ(egtb_cache_size, EGTB_DEFAULT_CACHE_SIZE);
}

TEST_F(TablebaseCommands, CacheSizes) {
  struct Case {
    const char* line;
    uint64_t size;
    const char* shown;
  };
  // The order matters, because each command starts from the size the one before it left: the
  // second plain "cache" shows 0 only because "cache 0" ran just before. The display rounds down
  // while the stored size stays exact: 1500 / 1024 is shown as 1K, yet egtb_cache_size is 1500.
  const Case cases[] = {
      {"cache", EGTB_DEFAULT_CACHE_SIZE, "   1M"},  // no size: the current one stays
      {"cache 5k", 5120, "   5K"},
      {"cache 1", 1, "    1"},
      {"cache 0", 0, "    0"},
      {"cache", 0, "    0"},
      {"cache 1500", 1500, "   1K"},
      {"cache 32M", 32 * 1048576, "  32M"},
      {"cache=2m", 2 * 1048576, "   2M"},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_EQ(Run(c.line, &out), OPTION_HANDLED) << c.line;
    EXPECT_EQ(egtb_cache_size, c.size) << c.line;
    EXPECT_EQ(out, std::string("EGTB cache memory = ") + c.shown + " bytes.\n") << c.line;
  }
}

TEST_F(TablebaseCommands, FailedCacheAllocationKeepsTheOldCache) {
  std::string out;
  ASSERT_EQ(Run("cache 64k", &out), OPTION_HANDLED);
  void* const old = egtb_cache;
  // Without this check, two null pointers would compare equal below and the test would pass with
  // no cache at all.
  ASSERT_NE(old, nullptr);
  egtb_cache_malloc = FailingMalloc;
  EXPECT_EQ(Run("cache 16M", &out), OPTION_HANDLED);
  EXPECT_EQ(egtb_cache, old);
  // The size must stay with the block that was kept: 64 * 1024 = 65536, not the 16M asked for.
  EXPECT_EQ(egtb_cache_size, 64u * 1024);
  EXPECT_EQ(out,
            "ERROR:  unable to malloc specified cache size, keeping the current cache\n"
            "EGTB cache memory =   64K bytes.\n");
}

TEST_F(TablebaseCommands, FailedCacheAllocationAtSetUpFallsBackToTheDefault) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  std::snprintf(tb_path, PATH_SIZE, "%s", kTableDirectory);
  // Any size other than the default would do; the hook below tells the first request from the
  // fallback by size alone.
  egtb_cache_size = 512 * 1048576;
  // The first allocation fails, the default one works.
  egtb_cache_malloc = [](size_t size) -> void* {
    return size == EGTB_DEFAULT_CACHE_SIZE ? std::malloc(size) : nullptr;
  };
  std::string out;
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  EXPECT_NE(out.find("ERROR  EGTB cache malloc failed\n"), std::string::npos) << out;
  EXPECT_EQ(egtb_cache_size, EGTB_DEFAULT_CACHE_SIZE);
  EXPECT_NE(egtb_cache, nullptr);
  EXPECT_EQ(egtb_initialized, 1);
}

TEST(TablebaseCacheSize, ParsedWithUnitsAndClampedTo32Bits) {
  struct Case {
    const char* word;
    uint64_t size;
  };
  // 4096M is 4096 * 1048576 = 2^32, one more than UINT32_MAX, so it is clamped.
  // 9999999999999999999 still fits in 64 bits, but times 1024 it does not, so the limit has to
  // hold before the product can wrap. The number with 26 digits is too large for 64 bits even
  // before a unit applies.
  const Case cases[] = {
      {"1", 1},
      {"5k", 5120},
      {"5K", 5120},
      {"2m", 2097152},
      {"2M", 2097152},
      {"1km", uint64_t{1} << 30},  // both letters: both factors
      {"4096M", UINT32_MAX},
      {"4294967295", UINT32_MAX},
      {"4294967296", UINT32_MAX},
      {"99999999999999999999999999", UINT32_MAX},
      {"9999999999999999999k", UINT32_MAX},
      {"abc", 0},
      {"-5", 0},
      {"", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseCacheSize(c.word), c.size) << c.word;
}

TEST_F(TablebaseCommands, NewTablebasePathReloadsLoadedTables) {
  SET_UP_TABLES();
  std::string out;
  // A directory without tables: the tables go, and egtb sets up again.
  EXPECT_EQ(Run("tbpath " + scratch_.string(), &out), OPTION_HANDLED);
  EXPECT_EQ(out, "0 piece tablebase files found\n");
  // This cleared flag is what makes the next tbpath store its path without loading anything.
  EXPECT_EQ(egtb_initialized, 0);
  EXPECT_EQ(egtb_pieces, 0);
  // Not set up: the path is only stored.
  EXPECT_EQ(Run(std::string("tbpath=") + kTableDirectory, &out), OPTION_HANDLED);
  EXPECT_EQ(out, "");
  EXPECT_STREQ(tb_path, kTableDirectory);
  EXPECT_EQ(Run("egtb", &out), OPTION_HANDLED);
  EXPECT_EQ(egtb_initialized, 1);
  // Set up: a list of directories in parentheses reloads at once.
  EXPECT_EQ(Run("tbpath=(" + scratch_.string() + ";" + kTableDirectory + ")", &out),
            OPTION_HANDLED);
  // The first directory is empty, so the tables come from the second one in the list.
  EXPECT_EQ(out, "3 piece tablebase files found\n");
  EXPECT_EQ(egtb_pieces, 3);
  SetPosition("8/8/8/8/8/8/8/k1KQ4 w - -");
  int score = 0;
  tree0->status[1] = tree0->status[0];
  EXPECT_TRUE(EGTBProbe(tree0, 1, WHITE, &score));
}

TEST_F(TablebaseCommands, InfoLine) {
  testing::internal::CaptureStdout();
  PrintTablebaseInfo();
  // The 1M is the default size set in SetUp, so no tables are needed. The number field is wider
  // here than in the answer of the cache command.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "EGTB cache memory =         1M bytes.\n");
}
