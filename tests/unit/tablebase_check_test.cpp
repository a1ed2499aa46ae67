// The tablebase check on tables of every index layout, as the draw-table
// generator writes them: every block of each decoded about once, and a
// damaged block found wherever it stands.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/tablebase.h"
#include "tests/gaviota_tables.h"
#include "tests/unit/tablebase_support.h"

namespace fs = std::filesystem;

namespace {

// Of the 5-man layouts, the ones small enough to check in every test run
// (the benchmark checks all 145 materials): a triple, a pair before a
// single man and after one, a pair against a man, three men, three pawns,
// a pawn against a pair, and a pair of pawns with a man.
const std::vector<std::string> kFiveMen = {"kqqqk", "kqqrk", "kqrrk", "kqqkr",
                                           "kqrbk", "kpppk", "kppkp", "kqppk"};
// In kppkp some blocks hold no position (Black's pawn and White's pair
// leave no square for the kings), so no probe reads them.
constexpr const char* kWithEmptyBlocks = "kppkp";

#define REQUIRE_DRAW_TABLES(tool)                                                     \
  const std::string tool = DrawTablesTool();                                          \
  do {                                                                                \
    if (!HaveTables()) GTEST_SKIP() << "no Gaviota library or tables here";          \
    if (tool.empty()) GTEST_SKIP() << "gaviota-draw-tables not found (shared/tools)"; \
  } while (0)

std::vector<std::string> EveryLayout(const std::string& tool) {
  std::vector<std::string> materials;
  for (const auto& [name, blocks] : DrawTableMaterials(tool))
    if (name.size() <= 4) materials.push_back(name);
  materials.insert(materials.end(), kFiveMen.begin(), kFiveMen.end());
  return materials;
}

std::map<std::string, TbCheckCost> CostsByTable() {
  std::map<std::string, TbCheckCost> costs;
  for (const TbCheckCost& cost : TbCheckCostsForTests())
    costs[cost.name.substr(0, cost.name.find('.'))] = cost;
  return costs;
}

}  // namespace

// Every layout is accepted, and with the small cache of a check each block
// is decoded about once: the check costs what decoding the file costs.
// With room for the whole file, the blocks decoded are every block of it.
// The walks used to stop only once every block was read, which never came
// for pawns or like men, and kppk was refused.
TEST(TablebaseLayouts, EveryLayoutIsAcceptedWithEachBlockDecodedOnce) {
  REQUIRE_DRAW_TABLES(tool);
  DamageScratch scratch;
  const fs::path tables = scratch.path / "tables";
  const std::vector<std::string> materials = EveryLayout(tool);
  ASSERT_TRUE(WriteDrawTables(tool, tables, materials));

  for (uint64_t whole_file : {uint64_t{0}, uint64_t{1} << 30}) {
    SCOPED_TRACE(whole_file ? "room for every block" : "the usual cache");
    VerdictCache cache(scratch.path / std::to_string(whole_file));
    tb_check_cache_for_tests = whole_file;
    EXPECT_EQ(cache.ChecksOfARun(tables, 5), materials.size());
    EXPECT_TRUE(TbRefusedFiles().empty()) << TbRefusedFiles()[0];
    const std::map<std::string, TbCheckCost> costs = CostsByTable();
    ASSERT_EQ(costs.size(), materials.size());
    for (const auto& [name, cost] : costs) {
      SCOPED_TRACE(name);
      EXPECT_LE(cost.decoded, cost.blocks + cost.blocks / 10);
      if (whole_file && name != kWithEmptyBlocks) {
        EXPECT_EQ(cost.decoded, cost.blocks);
      }
    }
  }
}

// A block whose LZMA header is broken makes the library fail the probes
// that read it. Broken at the start, the middle and the end of each side's
// blocks, and in between, it is found in every layout.
TEST(TablebaseLayouts, DamagedBlockIsFoundWhereverItStands) {
  REQUIRE_DRAW_TABLES(tool);
  DamageScratch scratch;
  VerdictCache cache(scratch.path);
  const std::vector<std::string> materials = {"kqk",   "kpk",   "kqrk",  "kqqk", "kqkp",
                                              "kppk",  "kpkp",  "kqqqk", "kqqrk", "kpppk"};
  const fs::path sound = scratch.path / "sound";
  ASSERT_TRUE(WriteDrawTables(tool, sound, materials));
  std::string paths;
  std::vector<std::string> damaged;
  for (const std::string& m : materials) {
    const std::string name = m + ".gtb.cp4";
    const std::vector<uint32_t> offsets = BlockOffsets(sound / name);
    ASSERT_GE(offsets.size(), 5u) << name;
    const size_t blocks = offsets.size() - 1, side = blocks / 2;
    for (size_t block : std::set<size_t>{0, side / 3, side - 1, side, side + 2 * side / 3, blocks - 1}) {
      const fs::path directory = scratch.path / (m + "-" + std::to_string(block));
      fs::create_directories(directory);
      fs::copy_file(sound / name, directory / name);
      // The stream's properties byte, after the block's own two bytes.
      SetByte(directory / name, offsets[block] + 2, 0xFF);
      paths += directory.string() + ";";
      damaged.push_back((directory / name).string());
    }
  }
  EXPECT_EQ(IInitializeTb(paths.c_str()), 0);
  std::vector<std::string> refused = TbRefusedFiles();
  std::sort(refused.begin(), refused.end());
  std::sort(damaged.begin(), damaged.end());
  EXPECT_EQ(refused, damaged);
}

// ---- Checks that could not be made ------------------------------------------------

namespace {

std::vector<std::string> ThreeManFiles(const fs::path& directory, int scheme) {
  std::vector<std::string> files;
  for (const char* name : {"kbk", "knk", "kpk", "kqk", "krk"})
    files.push_back((directory / (std::string(name) + ".gtb.cp" + std::to_string(scheme))).string());
  return files;
}

}  // namespace

// Under a limit on processes the system refuses a check's child. While
// other checks run, it is started again once one of them ends; with none
// running, the file is refused as not checked, not as damaged, and is
// checked again at the next set-up.
TEST(TablebaseChecks, RefusedProcessIsStartedAgainOnceASlotFrees) {
  if (!HaveSchemeTables(4)) GTEST_SKIP() << "no Gaviota 3-man tables present";
  DamageScratch scratch;
  VerdictCache cache(scratch.path);
  CopySchemeTables(4, scratch.path);
  tb_check_children_allowed_for_tests = 1;
  EXPECT_EQ(cache.ChecksOfARun(scratch.path), 5u);
  EXPECT_EQ(tb_checks_at_once, 1u);
  EXPECT_TRUE(TbRefusedFiles().empty()) << TbRefusedFiles()[0];

  fs::remove(cache.File());
  tb_check_children_allowed_for_tests = 0;
  EXPECT_EQ(cache.ChecksOfARun(scratch.path, 0), 0u);
  EXPECT_EQ(TbRefusedFiles(), ThreeManFiles(scratch.path, 4));
  for (const TbRefusal& r : TbRefusals())
    EXPECT_EQ(r.unchecked, "cannot start a process (Resource temporarily unavailable)");
  tb_check_children_allowed_for_tests = -1;
  const unsigned before = tb_checks_forked;
  EXPECT_EQ(IInitializeTb(scratch.path.c_str()), 3);
  EXPECT_EQ(tb_checks_forked - before, 5u);
  EXPECT_TRUE(TbRefusedFiles().empty());
}

// A child that crashes in the decoder tells of the data; one ended by a
// signal from outside (the system's SIGKILL when memory runs out, a
// user's SIGTERM) tells nothing of it, and its file is not called damaged.
TEST(TablebaseChecks, ChildEndedFromOutsideIsNotCalledDamaged) {
  if (!HaveSchemeTables(4)) GTEST_SKIP() << "no Gaviota 3-man tables present";
  DamageScratch scratch;
  CopySchemeTables(4, scratch.path);
  const struct {
    int signal_number;
    const char* unchecked;
  } cases[] = {
      {SIGKILL, "its check was ended by signal 9 (Killed)"},
      {SIGTERM, "its check was ended by signal 15 (Terminated)"},
      {SIGSEGV, ""},
      {SIGABRT, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal_number);
    fs::create_directories(scratch.path / std::to_string(c.signal_number));
    VerdictCache cache(scratch.path / std::to_string(c.signal_number));
    tb_check_signal_for_tests = c.signal_number;
    EXPECT_EQ(cache.ChecksOfARun(scratch.path, 0), 5u);
    EXPECT_EQ(TbRefusedFiles(), ThreeManFiles(scratch.path, 4));
    for (const TbRefusal& r : TbRefusals()) EXPECT_EQ(r.unchecked, c.unchecked);
    // Only a verdict on the data is kept for the next run.
    tb_check_signal_for_tests = 0;
    EXPECT_EQ(cache.ChecksOfARun(scratch.path, *c.unchecked ? 3 : 0), *c.unchecked ? 5u : 0u);
  }
}

// ---- Verdicts kept as they are reached ------------------------------------------------

// While one check still runs, the verdict file already holds those of the
// others: an engine ended then (an interface that gave up waiting, a
// Ctrl-C) keeps what was done. They used to be written once all had ended.
TEST(TablebaseVerdicts, EachVerdictIsKeptAsSoonAsItIsReached) {
  if (!HaveSchemeTables(4)) GTEST_SKIP() << "no Gaviota 3-man tables present";
  DamageScratch scratch;
  VerdictCache cache(scratch.path);
  const fs::path tables = scratch.path / "tables", release = scratch.path / "release";
  fs::create_directories(tables);
  CopySchemeTables(4, tables);
  tb_check_hangs_for_tests = "krk";
  tb_check_release_for_tests = release.string();
  tb_check_budget_ms_for_tests = 600000;
  std::atomic<bool> ended{false};
  bool kept_before_the_end = false;
  std::thread watcher([&] {
    // A minute at most; KRK's check goes on only once this is over.
    for (int i = 0; i < 6000 && !ended; i++) {
      if (CountLines(cache.Text(), " sound ") == 4) {
        kept_before_the_end = !ended;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ofstream(release.string()) << "go on\n";
  });
  EXPECT_EQ(cache.ChecksOfARun(tables.string()), 5u);
  ended = true;
  watcher.join();
  EXPECT_TRUE(kept_before_the_end) << cache.Text();
  EXPECT_EQ(CountLines(cache.Text(), " sound "), 5) << cache.Text();
  EXPECT_TRUE(TbRefusedFiles().empty());
}
