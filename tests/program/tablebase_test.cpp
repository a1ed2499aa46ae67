// Tablebases as a user meets them: set up from the command line or typed,
// the line of best play, a search that announces the tablebase distance,
// and odd paths and cache sizes that leave the engine working.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/gaviota_tables.h"
#include "tests/program/session.h"

namespace {


class Tablebases : public ::testing::Test {
 protected:
  SessionOptions Options(std::vector<std::string> arguments = {}) {
    return {std::move(arguments), {}, dir.path};
  }
  ScratchDir dir;
};

std::string ScratchDirText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(Tablebases, LineAndSearchWithTheDebianTables) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  Session session(Options({std::string("tbpath=") + kTableDirectory, "egtb"}));
  std::string seen = session.Sync();
  EXPECT_NE(seen.find("EGTB access enabled\nusing tbpath=/usr/share/gaviotatb/gtb4\n"
                      "3 piece tablebase files found\n"),
            std::string::npos)
      << seen;

  // Black, to move, is mated after 16 moves of its own.
  session.Send("setboard 8/8/8/8/8/8/1Rk5/K7 b - -");
  session.Send("egtb");
  seen = session.Sync();
  const size_t start = seen.find("1. ... ");
  ASSERT_NE(start, std::string::npos) << seen;
  const std::string line = seen.substr(start);
  EXPECT_NE(line.find("17. R"), std::string::npos) << line;  // the 16th White move mates
  EXPECT_NE(line.find("#\n"), std::string::npos) << line;
  EXPECT_EQ(line.find("#!"), std::string::npos) << line;

  session.Send("sd 6");
  session.Send("go");
  EXPECT_TRUE(session.Expect("mated in 16 moves.")) << session.output();
  session.Sync();
  EXPECT_FALSE(HasRuntimeError(session.output() + session.errors()));
}

TEST_F(Tablebases, OddPathsAndCacheSizesLeaveTheEngineWorking) {
  Session session(Options({"tbpath=" + dir.File("nothing-here")}));
  session.Send("egtb");
  std::string seen = session.Sync();
  EXPECT_NE(seen.find("0 piece tablebase files found\n"), std::string::npos) << seen;
  session.Send("egtb");  // still not set up: it tries again
  seen = session.Sync();
  EXPECT_NE(seen.find("EGTB access enabled\n"), std::string::npos) << seen;

  for (const char* size : {"0", "1", "3", "7k", "99999999999", "4096M", "x"}) {
    session.Send(std::string("cache ") + size);
    seen = session.Sync();
    EXPECT_NE(seen.find("EGTB cache memory = "), std::string::npos) << size << ": " << seen;
  }
  session.Send("cache");
  seen = session.Sync();
  EXPECT_NE(seen.find("EGTB cache memory =     0 bytes.\n"), std::string::npos) << seen;
  // A search afterwards is an ordinary one.
  session.Send("setboard 8/8/8/8/8/8/1Rk5/K7 b - -");
  session.Send("sd 3");
  session.Send("go");
  session.Sync();
  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_FALSE(HasRuntimeError(session.output() + session.errors()));
}

// A changed byte in KRK's data used to crash the engine at the line's first
// probe; a broken header beside good tables used to leave none in use.
TEST_F(Tablebases, DamagedTablesAreNamedAndTheGoodOnesUsed) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  namespace fs = std::filesystem;
  const fs::path tables = dir.File("gtb1"), temporary = dir.File("tmp");
  fs::create_directories(tables);
  fs::create_directories(temporary);
  CopySchemeTables(1, tables);
  SetByte(tables / "krk.gtb.cp1", 19874, 0x0d);
  SessionOptions options = Options();
  options.environment = {{"TMPDIR", temporary.string()}};
  Session session(options);
  session.Send("tbpath=" + tables.string());
  session.Send("egtb");
  std::string seen = session.Sync();
  EXPECT_NE(seen.find("ERROR  EGTB file " + tables.string() + "/krk.gtb.cp1 is damaged, not used\n"
                      "3 piece tablebase files found\n"),
            std::string::npos)
      << seen;
  session.Send("setboard 8/8/8/4k3/8/8/8/KR6 b - -");
  session.Send("egtb");
  seen = session.Sync();
  EXPECT_EQ(seen.find("1. ... K"), std::string::npos) << "KRK is not used: " << seen;

  // The library reads a private directory of links to the accepted files.
  std::vector<fs::path> made;
  for (const auto& entry : fs::directory_iterator(temporary)) made.push_back(entry.path());
  ASSERT_EQ(made.size(), 1u);
  EXPECT_EQ(made[0].filename().string().rfind("tavlin-tb-", 0), 0u) << made[0];
  EXPECT_EQ(fs::status(made[0]).permissions() & fs::perms::all, fs::perms::owner_all);
  std::vector<std::string> links;
  for (const auto& entry : fs::directory_iterator(made[0])) {
    EXPECT_TRUE(entry.is_symlink()) << entry.path();
    links.push_back(entry.path().filename().string());
  }
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links, (std::vector<std::string>{"kbk.gtb.cp1", "knk.gtb.cp1", "kpk.gtb.cp1",
                                             "kqk.gtb.cp1"}));

  // KQK's header ends at 0 as well: named, and the other three stay.
  for (int i = 0; i < 4; i++) SetByte(tables / "kqk.gtb.cp1", 0x20 + i, 0);
  session.Send("tbpath=" + tables.string());
  seen = session.Sync();
  EXPECT_NE(seen.find("ERROR  EGTB file " + tables.string() + "/kqk.gtb.cp1 is damaged, not used\n" +
                      "ERROR  EGTB file " + tables.string() + "/krk.gtb.cp1 is damaged, not used\n" +
                      "3 piece tablebase files found\n"),
            std::string::npos)
      << seen;
  session.Send("setboard 8/8/8/8/8/8/8/k1KN4 w - -");
  session.Send("egtb");
  seen = session.Sync();
  EXPECT_NE(seen.find("1. N"), std::string::npos) << "KNK is used: " << seen;

  session.Send("quit");
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_FALSE(HasRuntimeError(session.output() + session.errors()));
  EXPECT_TRUE(fs::is_empty(temporary)) << "the links are removed at exit";
}

// The verdicts of one run are the next run's: the second engine takes them
// from the file without checking (a good KQK marked damaged there is
// refused unchecked), and the file is left alone when nothing changed.
TEST_F(Tablebases, VerdictsOfOneRunServeTheNext) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  namespace fs = std::filesystem;
  const fs::path tables = dir.File("gtb1"), cache = dir.File("cache");
  fs::create_directories(tables);
  CopySchemeTables(1, tables);
  SetByte(tables / "krk.gtb.cp1", 19874, 0x0d);
  SessionOptions options = Options({"tbpath=" + tables.string(), "egtb"});
  options.environment = {{"XDG_CACHE_HOME", cache.string()}};
  const std::string kqk = "ERROR  EGTB file " + tables.string() + "/kqk.gtb.cp1 is damaged, not used\n";
  const std::string krk = "ERROR  EGTB file " + tables.string() + "/krk.gtb.cp1 is damaged, not used\n";
  std::string seen = RunThenQuit(options, "");
  EXPECT_NE(seen.find(krk + "3 piece tablebase files found\n"), std::string::npos) << seen;

  const fs::path verdicts = cache / "tavlin" / "tablebase-verdicts";
  std::string text = ScratchDirText(verdicts);
  const std::string good = " sound " + tables.string() + "/kqk.gtb.cp1\n";
  const size_t at = text.find(good);
  ASSERT_NE(at, std::string::npos) << text;
  text.replace(at, good.size(), " damaged " + tables.string() + "/kqk.gtb.cp1\n");
  { std::ofstream(verdicts, std::ios::binary) << text; }
  const fs::file_time_type written = fs::last_write_time(verdicts);
  seen = RunThenQuit(options, "");
  EXPECT_NE(seen.find(kqk + krk + "3 piece tablebase files found\n"), std::string::npos) << seen;
  EXPECT_EQ(fs::last_write_time(verdicts), written) << "nothing new to write";
}

// Started with SIGCHLD ignored, as some launchers leave it: the checks'
// children are still waited for, and the good tables used.
TEST_F(Tablebases, IgnoredSigchldStillLoadsTheTables) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  SessionOptions options = Options({std::string("tbpath=") + kTableDirectory, "egtb"});
  options.launcher = {"env", "--ignore-signal=CHLD"};
  const std::string seen = RunThenQuit(options, "");
  EXPECT_NE(seen.find("3 piece tablebase files found\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("is damaged"), std::string::npos) << seen;
}

// No private directory of links can be made where TMPDIR points: the
// tables are used all the same (the links stand in /tmp). They used to be
// refused, every one.
TEST_F(Tablebases, TablesAreUsedWhenTmpdirIsUnusable) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  namespace fs = std::filesystem;
  // Root may write anywhere a directory allows; /proc takes no new names.
  std::string temporary = "/proc";
  if (geteuid() != 0) {
    temporary = dir.File("closed");
    fs::create_directory(temporary);
    fs::permissions(temporary, fs::perms::owner_read | fs::perms::owner_exec);
  }
  for (const std::string& tmpdir : {temporary, dir.File("missing")}) {
    SCOPED_TRACE(tmpdir);
    SessionOptions options = Options({std::string("tbpath=") + kTableDirectory, "egtb"});
    options.environment = {{"TMPDIR", tmpdir}};
    const std::string seen = RunThenQuit(options, "setboard 8/8/8/8/8/8/8/k1KN4 w - -\negtb\n");
    EXPECT_TRUE(LinesWith(seen, "ERROR").empty()) << seen;
    EXPECT_NE(seen.find("3 piece tablebase files found\n"), std::string::npos) << seen;
    EXPECT_NE(seen.find("1. N"), std::string::npos) << "KNK is used: " << seen;
  }
  if (geteuid() != 0) fs::permissions(temporary, fs::perms::owner_all);
}

// With /tmp read-only too, the links stand in the verdicts' directory; when
// that cannot be written either, the directories whose every file passed
// are given to the library as they are, and only a directory beside a
// refused file is left out, and named.
TEST_F(Tablebases, WithoutAnyTemporaryDirectoryTheDirectoriesThatPassedAreUsed) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  if (geteuid() != 0 ||
      std::system("unshare -m --propagation private /bin/sh -c 'mount --bind /tmp /tmp && "
                  "mount -o remount,bind,ro /tmp' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root and a mount namespace of its own";
  namespace fs = std::filesystem;
  // Beside the tests, outside /tmp: the logs, and a cache that can be written.
  struct Outside {
    Outside() : path(fs::current_path() / ("tablebase-outside-" + std::to_string(getpid()))) {
      fs::create_directories(path);
    }
    ~Outside() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
    fs::path path;
  } outside;
  const fs::path a = dir.File("a"), b = dir.File("b");
  fs::create_directories(a);
  fs::create_directories(b);
  CopySchemeTables(1, a);
  for (const char* table : {"kbk", "knk", "kpk"}) fs::remove(a / (std::string(table) + ".gtb.cp1"));
  CopySchemeTables(1, b);
  for (const char* table : {"kqk", "krk"}) fs::remove(b / (std::string(table) + ".gtb.cp1"));
  SetByte(a / "krk.gtb.cp1", 19874, 0x0d);
  const std::string damaged = "ERROR  EGTB file " + (a / "krk.gtb.cp1").string() +
                              " is damaged, not used\n";
  for (const fs::path& cache : {outside.path / "cache", fs::path(dir.File("cache"))}) {
    const bool writable = cache.string().rfind("/tmp/", 0) != 0;
    SCOPED_TRACE(cache);
    SessionOptions options = Options({"logpath=" + outside.path.string(),
                                      "tbpath=(" + a.string() + ";" + b.string() + ")"});
    options.environment = {{"TMPDIR", dir.File("missing")}, {"XDG_CACHE_HOME", cache.string()}};
    options.launcher = {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                        "mount --bind /tmp /tmp && mount -o remount,bind,ro /tmp && "
                        "exec \"$0\" \"$@\""};
    Session session(options);
    session.Send("egtb");
    std::string seen = session.Sync();
    EXPECT_NE(seen.find(damaged), std::string::npos) << seen;
    EXPECT_NE(seen.find("3 piece tablebase files found\n"), std::string::npos) << seen;
    const std::vector<std::string> problems = LinesWith(seen, "ERROR  EGTB cannot");
    if (writable) {
      EXPECT_TRUE(problems.empty()) << seen;
      std::vector<std::string> links;
      for (const auto& entry : fs::directory_iterator(cache / "tavlin"))
        if (entry.path().filename().string().rfind("tavlin-tb-", 0) == 0)
          links.push_back(entry.path().string());
      EXPECT_EQ(links.size(), 1u);
    } else {
      ASSERT_EQ(problems.size(), 1u) << seen;
      EXPECT_NE(problems[0].find(" /tmp/tavlin-tb-XXXXXX: Read-only file system"),
                std::string::npos)
          << problems[0];
      EXPECT_NE(problems[0].find("; no tables of " + a.string() + " used"), std::string::npos)
          << problems[0];
    }
    // KNK stands beside nothing refused; KQK beside the damaged KRK.
    session.Send("setboard 8/8/8/8/8/8/8/k1KN4 w - -");
    session.Send("egtb");
    seen = session.Sync();
    EXPECT_NE(seen.find("1. N"), std::string::npos) << "KNK is used: " << seen;
    session.Send("setboard 8/8/8/8/4k3/8/1Q6/K7 b - -");
    session.Send("egtb");
    seen = session.Sync();
    EXPECT_EQ(seen.find("1. ... K") != std::string::npos, writable) << seen;
    session.Send("quit");
    EXPECT_EQ(session.Finish(), 0);
    EXPECT_FALSE(HasRuntimeError(session.output() + session.errors()));
  }
}

// Under a limit on processes, as for a user with few left: with room for
// one child the checks run one after another and every table is used; with
// none, each file is named as not checked (not as damaged) and not used.
TEST_F(Tablebases, ChecksUnderAProcessLimitAreMadeInTurnOrNamedAsNotChecked) {
  if (!HaveSchemeTables(4)) GTEST_SKIP() << "no Gaviota 3-man tables present";
  if (geteuid() != 0 || std::system("setpriv --version >/dev/null 2>&1") != 0 ||
      std::system("prlimit --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, setpriv and prlimit (the limit binds users other than root)";
  namespace fs = std::filesystem;
  // A user of its own, so that no other program counts against the limit.
  const std::string user = std::to_string(61000 + getpid() % 4000);
  const fs::path tables = dir.File("gtb4"), home = dir.File("home");
  fs::create_directories(tables);
  fs::create_directories(home);
  CopySchemeTables(4, tables);
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(home.c_str(), 0777), 0);
  for (const char* limit : {"2", "1"}) {
    SCOPED_TRACE(std::string("processes ") + limit);
    SessionOptions options = Options({"tbpath=" + tables.string(), "logpath=" + home.string()});
    // The leak checker of a sanitizer build needs a process of its own at exit.
    options.environment = {{"XDG_CACHE_HOME", (home / limit).string()},
                           {"TMPDIR", home.string()},
                           {"ASAN_OPTIONS", "detect_leaks=0"}};
    options.launcher = {"setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups",
                        "prlimit", std::string("--nproc=") + limit, "--"};
    const std::string seen = RunThenQuit(options, "egtb\n");
    EXPECT_EQ(seen.find("is damaged"), std::string::npos) << seen;
    if (std::string(limit) == "2") {
      EXPECT_NE(seen.find("3 piece tablebase files found\n"), std::string::npos) << seen;
      EXPECT_TRUE(LinesWith(seen, "ERROR").empty()) << seen;
    } else {
      EXPECT_NE(seen.find("0 piece tablebase files found\n"), std::string::npos) << seen;
      for (const char* table : kThreeManTables)
        EXPECT_EQ(LinesWith(seen, "ERROR  EGTB file " + tables.string() + "/" + table +
                                      ".gtb.cp4 could not be checked: cannot start a process "
                                      "(Resource temporarily unavailable), not used")
                      .size(),
                  1u)
            << seen;
    }
  }
}

// A first egtb whose checks take more than a moment says what it checks,
// then how far it has gone; checks that are over at once, or verdicts
// already kept, say nothing.
TEST_F(Tablebases, LongChecksSayWhatIsCheckedAndHowFarTheyHaveGone) {
  if (!HaveSchemeTables(4)) GTEST_SKIP() << "no Gaviota 3-man tables present";
  const std::string tool = DrawTablesTool();
  if (tool.empty()) GTEST_SKIP() << "gaviota-draw-tables not found (shared/tools)";
  namespace fs = std::filesystem;
  const fs::path tables = dir.File("tables"), three = dir.File("three");
  fs::create_directories(three);
  CopySchemeTables(4, three);
  ASSERT_TRUE(WriteDrawTables(tool, tables, {"kqqpk"}));  // 24,192 blocks
  CopySchemeTables(4, tables);
  SessionOptions options = Options({"tbpath=" + tables.string(), "egtb"});
  options.environment = {{"XDG_CACHE_HOME", dir.File("cache")}};
  std::string seen = RunThenQuit(options, "");
  const size_t announced = seen.find("EGTB checking 6 files (");
  ASSERT_NE(announced, std::string::npos) << seen;
  const size_t size_end = seen.find(" MB) before use\n", announced);
  const size_t done = seen.find("EGTB checked 6 of 6 files (100%)\n", announced);
  const size_t found = seen.find("5 piece tablebase files found\n", announced);
  EXPECT_NE(size_end, std::string::npos) << seen;
  EXPECT_LT(size_end, done) << seen;
  EXPECT_LT(done, found) << seen;
  // The verdicts are kept: nothing to check, nothing said.
  seen = RunThenQuit(options, "");
  EXPECT_EQ(seen.find("EGTB check"), std::string::npos) << seen;
  EXPECT_NE(seen.find("5 piece tablebase files found\n"), std::string::npos) << seen;
  options.arguments = {"tbpath=" + three.string(), "egtb"};
  seen = RunThenQuit(options, "");
  EXPECT_EQ(seen.find("EGTB check"), std::string::npos) << seen;
  EXPECT_NE(seen.find("3 piece tablebase files found\n"), std::string::npos) << seen;
}

// KRK rewritten in place with a damaged byte and its modification time put
// back, between two runs: the second run used to trust the first one's
// verdict and die at the first probe of KRK. It checks the file again and
// leaves it out.
TEST_F(Tablebases, TableRewrittenWithItsTimePutBackIsCheckedAgain) {
  if (!HaveSchemeTables(1)) GTEST_SKIP() << "no Gaviota 3-man .cp1 tables present";
  namespace fs = std::filesystem;
  const fs::path tables = dir.File("gtb1"), krk = tables / "krk.gtb.cp1";
  fs::create_directories(tables);
  CopySchemeTables(1, tables);
  SessionOptions options = Options({"tbpath=" + tables.string(), "egtb"});
  options.environment = {{"XDG_CACHE_HOME", dir.File("cache")}};
  std::string seen = RunThenQuit(options, "");
  EXPECT_NE(seen.find("3 piece tablebase files found\n"), std::string::npos) << seen;
  EXPECT_TRUE(LinesWith(seen, "ERROR").empty()) << seen;

  struct stat before {};
  ASSERT_EQ(stat(krk.c_str(), &before), 0);
  const fs::file_time_type time = fs::last_write_time(krk);
  SetByte(krk, 19874, 0x0d);
  fs::last_write_time(krk, time);  // as cp -p leaves it
  MoveChangeTime(krk, before.st_ctim);
  seen = RunThenQuit(options, "setboard 8/8/8/4k3/8/8/8/KR6 b - -\negtb\n");
  EXPECT_NE(seen.find("ERROR  EGTB file " + krk.string() + " is damaged, not used\n"
                      "3 piece tablebase files found\n"),
            std::string::npos)
      << seen;
  EXPECT_EQ(seen.find("1. ... K"), std::string::npos) << "KRK is not used: " << seen;
}

namespace {

// The children of process `pid`, from each of its threads' lists.
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::error_code error;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  for (std::filesystem::directory_iterator it(tasks, error), end; !error && it != end;
       it.increment(error)) {
    std::ifstream in(it->path() / "children");
    for (pid_t child; in >> child;) children.push_back(child);
  }
  return children;
}

// Whether process `pid` has a file open whose name holds `part`.
bool HasOpen(pid_t pid, const std::string& part) {
  std::error_code error;
  const std::string descriptors = "/proc/" + std::to_string(pid) + "/fd";
  for (std::filesystem::directory_iterator it(descriptors, error), end; !error && it != end;
       it.increment(error)) {
    std::error_code unreadable;
    const std::filesystem::path target = std::filesystem::read_symlink(it->path(), unreadable);
    if (!unreadable && target.string().find(part) != std::string::npos) return true;
  }
  return false;
}

// Whether `pid` is still a live process (a zombie is not).
bool Alive(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t paren = text.rfind(')');
  return paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] != 'Z' &&
         text[paren + 2] != 'X';
}

}  // namespace

// A check child ends with its engine, however the engine ends: one held
// still (so that it cannot end by itself) goes when the engine is killed.
// Children used to run on for their whole time, at full processor.
TEST_F(Tablebases, CheckChildrenEndWithTheEngine) {
  const std::string tool = DrawTablesTool();
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota library or tables here";
  if (tool.empty()) GTEST_SKIP() << "gaviota-draw-tables not found (shared/tools)";
  const std::string tables = dir.File("tables");
  ASSERT_TRUE(WriteDrawTables(tool, tables, {"kqrpk"}));  // 49,152 blocks: seconds
  for (int signal_number : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    Session session(Options({"tbpath=" + tables}));
    session.Send("egtb");
    // A child that has the table open: past its start, in the check.
    std::vector<pid_t> children;
    for (int i = 0; i < 60000 && (children.empty() || !HasOpen(children[0], "kqrpk")); i++) {
      children = ChildrenOf(session.pid());
      usleep(1000);
    }
    ASSERT_EQ(children.size(), 1u) << "no check was seen running";
    ASSERT_TRUE(HasOpen(children[0], "kqrpk")) << "no check was seen running";
    kill(children[0], SIGSTOP);
    kill(session.pid(), signal_number);
    session.Finish();
    bool gone = false;
    for (int i = 0; i < 3000 && !gone; i++) {
      gone = !Alive(children[0]);
      if (!gone) usleep(10000);
    }
    EXPECT_TRUE(gone) << "the check outlived its engine";
    if (!gone) kill(children[0], SIGKILL);
  }
}

// An engine ended by SIGTERM (what an interface sends one that does not
// quit at once) or SIGHUP (a closed terminal) leaves its links directory
// behind; the next engine removes it. Directories of a process still
// running, of another shape, of another user, or that are no directories
// are left alone.
TEST_F(Tablebases, LinksDirectoriesOfEnginesThatAreGoneAreRemoved) {
  if (!HaveTables()) GTEST_SKIP() << "no Gaviota 3-man tables present";
  namespace fs = std::filesystem;
  const fs::path temporary = dir.File("tmp");
  fs::create_directories(temporary);
  // A process that has ended: its number names no one now.
  const pid_t ended = fork();
  if (ended == 0) _exit(0);
  waitpid(ended, nullptr, 0);
  const std::string dead = std::to_string(ended);
  std::vector<fs::path> kept = {temporary / ("tavlin-tb-" + std::to_string(getpid()) + "-abcdef"),
                                temporary / "tavlin-tb-abcdef",
                                temporary / ("tavlin-tb-" + dead + "-abcdefg")};
  for (const fs::path& path : kept) fs::create_directory(path);
  kept.push_back(temporary / ("tavlin-tb-" + dead + "-abcdeh"));
  std::ofstream(kept.back()) << "a file\n";
  if (geteuid() == 0) {
    kept.push_back(temporary / ("tavlin-tb-" + dead + "-abcdei"));
    fs::create_directory(kept.back());
    ASSERT_EQ(chown(kept.back().c_str(), 65534, 65534), 0);
  }
  SessionOptions options = Options({std::string("tbpath=") + kTableDirectory});
  options.environment = {{"TMPDIR", temporary.string()}};
  auto ours = [&](pid_t pid) {
    std::vector<fs::path> found;
    const std::string prefix = "tavlin-tb-" + std::to_string(pid) + "-";
    for (const auto& entry : fs::directory_iterator(temporary))
      if (entry.path().filename().string().rfind(prefix, 0) == 0) found.push_back(entry.path());
    return found;
  };
  for (int signal_number : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal_number);
    Session first(options);
    first.Send("egtb");
    EXPECT_NE(first.Sync().find("3 piece tablebase files found\n"), std::string::npos);
    const pid_t gone = first.pid();
    ASSERT_EQ(ours(gone).size(), 1u);
    kill(gone, signal_number);
    first.Finish();
    ASSERT_EQ(ours(gone).size(), 1u) << "left behind";

    Session next(options);
    next.Send("egtb");
    EXPECT_NE(next.Sync().find("3 piece tablebase files found\n"), std::string::npos);
    EXPECT_TRUE(ours(gone).empty()) << "swept by the next engine";
    EXPECT_EQ(ours(next.pid()).size(), 1u);
    next.Send("quit");
    EXPECT_EQ(next.Finish(), 0);
    EXPECT_TRUE(ours(next.pid()).empty()) << "removed at exit";
    for (const fs::path& path : kept) EXPECT_TRUE(fs::exists(path)) << path;
  }
}
