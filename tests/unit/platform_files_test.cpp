// Files named from outside: reading only regular files, line by line with a
// bound, and writing beside a file so that a failure never harms it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/tiny_filesystem.h"

namespace {

struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/tavlin-files-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string File(const std::string& name) const { return path + "/" + name; }
  void Write(const std::string& name, const std::string& text) const {
    std::ofstream(File(name), std::ios::binary) << text;
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(File(name), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(path))
      names.insert(entry.path().filename().string());
    return names;
  }
  std::string path;
};

TEST(ReadLine, CutsAndSkipsWithABound) {
  const std::string endless(LINE_SKIP_LIMIT + 100, 'x');
  struct Case {
    std::string text;
    std::vector<std::pair<int, std::string>> lines;  // then LINE_END
  } const cases[] = {
      {"abc\ndef", {{LINE_READ, "abc"}, {LINE_READ, "def"}}},
      {"\n\n", {{LINE_READ, ""}, {LINE_READ, ""}}},
      {"1234567\nz\n", {{LINE_READ, "1234567"}, {LINE_READ, "z"}}},  // just fits
      {"12345678\nz\n", {{LINE_CUT, "1234567"}, {LINE_READ, "z"}}},
      {"123456789abc", {{LINE_CUT, "1234567"}}},
      {std::string("a\0b\n", 4), {{LINE_READ, "a b"}}},
      {"12345678" + endless + "\nnever\n", {{LINE_ENDLESS, "1234567"}}},
  };
  for (const Case& c : cases) {
    FILE* file = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
    ASSERT_NE(file, nullptr);
    char line[8];
    for (const auto& [result, text] : c.lines) {
      EXPECT_EQ(PlatformReadLine(file, line, sizeof line), result) << c.text.substr(0, 20);
      EXPECT_EQ(std::string(line), text) << c.text.substr(0, 20);
    }
    if (c.lines.back().first != LINE_ENDLESS) {
      EXPECT_EQ(PlatformReadLine(file, line, sizeof line), LINE_END) << c.text.substr(0, 20);
    }
    std::fclose(file);
  }
}

TEST(OpenRegular, RefusesDevicesPipesAndDirectoriesWithoutWaiting) {
  TempDir dir;
  dir.Write("plain", "text\n");
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder"));
  struct Case {
    std::string name;
    bool opens;
    int not_regular;
  } const cases[] = {
      {dir.File("plain"), true, 0},     {dir.File("missing"), false, 0},
      {"/dev/zero", false, 1},          {dir.File("pipe"), false, 1},  // no writer: no wait
      {dir.File("folder"), false, 1},
  };
  for (const Case& c : cases) {
    int not_regular = -1;
    FILE* file = PlatformOpenRegular(c.name.c_str(), "r", &not_regular);
    EXPECT_EQ(file != nullptr, c.opens) << c.name;
    EXPECT_EQ(not_regular, c.not_regular) << c.name;
    if (file) {
      // Reads block again as usual.
      EXPECT_EQ(fcntl(fileno(file), F_GETFL) & O_NONBLOCK, 0);
      char line[16];
      EXPECT_EQ(PlatformReadLine(file, line, sizeof line), LINE_READ);
      EXPECT_STREQ(line, "text");
      std::fclose(file);
    }
  }
}

bool WriteOutput(const std::string& name, const std::string& text) {
  OutputFile out;
  if (!PlatformCreateOutput(name.c_str(), &out)) return false;
  std::fputs(text.c_str(), out.file);
  return PlatformFinishOutput(&out);
}

TEST(OutputFile, ReplacesAFileOnlyWhenComplete) {
  TempDir dir;
  dir.Write("game.pgn", "old\n");
  chmod(dir.File("game.pgn").c_str(), 0600);
  {
    // Until it is finished the old file is what the name shows.
    OutputFile out;
    ASSERT_TRUE(PlatformCreateOutput(dir.File("game.pgn").c_str(), &out));
    std::fputs("new\n", out.file);
    std::fflush(out.file);
    EXPECT_EQ(dir.Read("game.pgn"), "old\n");
    PlatformAbandonOutput(&out);
    EXPECT_EQ(dir.Read("game.pgn"), "old\n");
  }
  ASSERT_TRUE(WriteOutput(dir.File("game.pgn"), "new\n"));
  EXPECT_EQ(dir.Read("game.pgn"), "new\n");
  struct stat info {};
  ASSERT_EQ(stat(dir.File("game.pgn").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A new file gets what the umask leaves.
  const mode_t mask = umask(027);
  ASSERT_TRUE(WriteOutput(dir.File("fresh.pgn"), "new\n"));
  umask(mask);
  ASSERT_EQ(stat(dir.File("fresh.pgn").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  std::filesystem::remove(dir.File("fresh.pgn"));
  // A link stays a link; the file it names is replaced.
  dir.Write("real.pgn", "old\n");
  ASSERT_EQ(symlink("real.pgn", dir.File("link.pgn").c_str()), 0);
  ASSERT_TRUE(WriteOutput(dir.File("link.pgn"), "through\n"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.pgn")));
  EXPECT_EQ(dir.Read("real.pgn"), "through\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"game.pgn", "link.pgn", "real.pgn"}));
  // A file we may not write is not replaced either (root may write anything).
  if (geteuid() != 0) {
    chmod(dir.File("game.pgn").c_str(), 0400);
    EXPECT_FALSE(WriteOutput(dir.File("game.pgn"), "newer\n"));
    EXPECT_EQ(dir.Read("game.pgn"), "new\n");
  }
}

TEST(OutputFile, WritesWhatIsNotARegularFileDirectly) {
  TempDir dir;
  // /dev/full takes the open but fails the write: reported, and the device
  // is still a device.
  EXPECT_FALSE(WriteOutput("/dev/full", "text\n"));
  struct stat info {};
  ASSERT_EQ(stat("/dev/full", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
  EXPECT_TRUE(WriteOutput("/dev/null", "text\n"));
  // A FIFO without a reader fails at once rather than blocking; a directory
  // or a missing directory fails too.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder"));
  for (const std::string& name : {dir.File("pipe"), dir.File("folder"), dir.File("no/file")})
    EXPECT_FALSE(WriteOutput(name, "text\n")) << name;
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"folder", "pipe"}));
}

// A tiny filesystem, filled to the last byte.
struct FullFilesystem {
  FullFilesystem() : mounted(MountTinyFilesystem(dir.path)) {
    if (!mounted) return;
    dir.Write("old.txt", "old contents\n");
    FillFilesystem(dir.File("filler"));
  }
  ~FullFilesystem() {
    if (mounted) UnmountTinyFilesystem(dir.path);
  }
  TempDir dir;
  bool mounted = false;
};

TEST(OutputFile, AFullDiskKeepsTheOldFileWhole) {
  FullFilesystem full;
  if (!full.mounted) GTEST_SKIP() << "needs root to mount a small filesystem";
  EXPECT_FALSE(WriteOutput(full.dir.File("old.txt"), std::string(20000, 'n')));
  EXPECT_FALSE(WriteOutput(full.dir.File("new.txt"), "short\n"));
  EXPECT_EQ(full.dir.Read("old.txt"), "old contents\n");
  EXPECT_EQ(full.dir.Names(), (std::set<std::string>{"filler", "old.txt"}));
}

// A pid that no process has: a child that has ended and been reaped.
long DeadPid() {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  waitpid(child, nullptr, 0);
  return child;
}

TEST(PrivateFile, RemovesOnlyItsOwnLeftoversOfEndedProcesses) {
  TempDir dir;
  const std::string dead = std::to_string(DeadPid());
  const std::string live = std::to_string(getppid());
  const std::vector<std::string> removed = {"book.bin.tmp-" + dead,
                                            "book.bin.tmp-" + dead + "-aZ09xQ"};
  const std::vector<std::string> kept = {
      "book.bin",
      "book.bin.tmp-" + live,          // its process still runs
      "books.bin.tmp-" + dead,         // another target's
      "xbook.bin.tmp-" + dead,
      "book.bin.tmp-" + dead + "x",    // not our pattern
      "book.bin.tmp-" + dead + "-abc",
      "book.bin.tmp-0" + dead,
      "book.bin.tmp-",
  };
  for (const auto& name : removed) dir.Write(name, "a complete old book");
  for (const auto& name : kept) dir.Write(name, "something");
  PrivateFile file;
  ASSERT_TRUE(PlatformCreatePrivate(dir.File("book.bin").c_str(), &file));
  std::fputs("new book", file.file);
  ASSERT_TRUE(PlatformCommitPrivate(&file, dir.File("book.bin").c_str()));
  EXPECT_EQ(dir.Names(), std::set<std::string>(kept.begin(), kept.end()));
  EXPECT_EQ(dir.Read("book.bin"), "new book");
}

}  // namespace
