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
  const std::string ours = "book.bin.tavlin-tmp-";
  const std::vector<std::string> removed = {ours + dead + "-aZ09xQ", ours + dead + "-L00003"};
  std::vector<std::string> kept = {
      "book.bin",
      ours + live + "-aZ09xQ",                   // its process still runs
      "books.bin.tavlin-tmp-" + dead + "-aZ09xQ",  // another target's
      "xbook.bin.tavlin-tmp-" + dead + "-aZ09xQ",
      ours + dead,  // not a name we make
      ours + dead + "-abc",
      ours + dead + "-aZ09xQx",
      ours + "0" + dead + "-aZ09xQ",
      ours,
      // The user's own files, whatever number they hold.
      "book.bin.tmp-" + dead,
      "book.bin.tmp-" + dead + "-aZ09xQ",
      "book.bin.tmp-20240101",
      "book.bin.tmp-2024-old",
      "book.bin.tmp-2024-backup",
  };
  for (const auto& name : removed) dir.Write(name, "a complete old book");
  for (const auto& name : kept) dir.Write(name, "something");
  // One of our names that another user's file has is not ours to remove.
  if (geteuid() == 0) {
    const std::string theirs = ours + dead + "-zzzzzz";
    dir.Write(theirs, "someone else's");
    ASSERT_EQ(chown(dir.File(theirs).c_str(), 65534, 65534), 0);
    kept.push_back(theirs);
  }
  PrivateFile file;
  ASSERT_TRUE(PlatformCreatePrivate(dir.File("book.bin").c_str(), &file));
  std::fputs("new book", file.file);
  ASSERT_TRUE(PlatformCommitPrivate(&file, dir.File("book.bin").c_str()));
  EXPECT_EQ(dir.Names(), std::set<std::string>(kept.begin(), kept.end()));
  EXPECT_EQ(dir.Read("book.bin"), "new book");
}

// Points the writers at a directory of descriptor names that is not there,
// as in a mount namespace without /proc; restored at the end.
struct NoDescriptorNames {
  NoDescriptorNames() { platform_descriptor_directory = "/nonexistent/fd"; }
  ~NoDescriptorNames() { platform_descriptor_directory = saved; }
  const char* saved = platform_descriptor_directory;
};

TEST(PrivateFile, WithoutDescriptorNamesANamedTemporaryTakesThePlace) {
  TempDir dir;
  dir.Write("game.pgn", "old\n");
  chmod(dir.File("game.pgn").c_str(), 0640);
  {
    NoDescriptorNames none;
    // Named from the start: while it is written its name is one of ours.
    OutputFile out;
    ASSERT_TRUE(PlatformCreateOutput(dir.File("game.pgn").c_str(), &out));
    std::fputs("new\n", out.file);
    std::fflush(out.file);
    const std::set<std::string> names = dir.Names();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names.rbegin()->rfind("game.pgn.tavlin-tmp-" + std::to_string(getpid()) + "-", 0),
              0u)
        << *names.rbegin();
    ASSERT_TRUE(PlatformFinishOutput(&out));
    EXPECT_EQ(dir.Read("game.pgn"), "new\n");
    ASSERT_TRUE(WriteOutput(dir.File("fresh.pgn"), "fresh\n"));
    EXPECT_EQ(dir.Read("fresh.pgn"), "fresh\n");
    // Thrown away, it leaves nothing.
    ASSERT_TRUE(PlatformCreateOutput(dir.File("game.pgn").c_str(), &out));
    std::fputs("abandoned\n", out.file);
    PlatformAbandonOutput(&out);
  }
  // Begun unnamed, and the link fails at the end: a named copy replaces it.
  PrivateFile file;
  ASSERT_TRUE(PlatformCreatePrivate(dir.File("game.pgn").c_str(), &file));
  const std::string big(200000, 'b');
  std::fputs(big.c_str(), file.file);
  {
    NoDescriptorNames none;
    ASSERT_TRUE(PlatformCommitPrivate(&file, dir.File("game.pgn").c_str()));
  }
  EXPECT_EQ(dir.Read("game.pgn"), big);
  struct stat info {};
  ASSERT_EQ(stat(dir.File("game.pgn").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(dir.Names(), (std::set<std::string>{"fresh.pgn", "game.pgn"}));
}

TEST(OutputFile, FollowsDanglingLinksAndRefusesLoops) {
  TempDir dir;
  std::filesystem::create_directory(dir.File("sub"));
  ASSERT_EQ(symlink("target.pgn", dir.File("dangling.pgn").c_str()), 0);
  // A chain, relative to each link's own directory, ending nowhere.
  ASSERT_EQ(symlink("sub/step", dir.File("chain.pgn").c_str()), 0);
  ASSERT_EQ(symlink("../end.pgn", dir.File("sub/step").c_str()), 0);
  ASSERT_EQ(symlink(dir.File("absolute.pgn").c_str(), dir.File("to-absolute.pgn").c_str()), 0);
  struct Case {
    const char* name;
    const char* created;
  } const followed[] = {
      {"dangling.pgn", "target.pgn"},
      {"chain.pgn", "end.pgn"},
      {"to-absolute.pgn", "absolute.pgn"},
  };
  for (const Case& c : followed) {
    EXPECT_TRUE(WriteOutput(dir.File(c.name), c.name)) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File(c.name))) << c.name;
    EXPECT_EQ(dir.Read(c.created), c.name);
  }
  ASSERT_EQ(symlink("loop-b", dir.File("loop-a").c_str()), 0);
  ASSERT_EQ(symlink("loop-a", dir.File("loop-b").c_str()), 0);
  ASSERT_EQ(symlink("self", dir.File("self").c_str()), 0);
  for (const char* name : {"loop-a", "self"}) {
    errno = 0;
    EXPECT_FALSE(WriteOutput(dir.File(name), "text\n")) << name;
    EXPECT_EQ(errno, ELOOP) << name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File(name))) << name;
  }
  EXPECT_EQ(dir.Names(),
            (std::set<std::string>{"absolute.pgn", "chain.pgn", "dangling.pgn", "end.pgn",
                                   "loop-a", "loop-b", "self", "sub", "target.pgn",
                                   "to-absolute.pgn"}));
}

TEST(OutputFile, ALongNameStillHasRoomForItsTemporary) {
  // The temporary repeats only the start of a name near the longest one.
  TempDir dir;
  const std::string name(250, 'n');
  EXPECT_TRUE(WriteOutput(dir.File(name), "long\n"));
  EXPECT_EQ(dir.Read(name), "long\n");
  EXPECT_EQ(dir.Names(), (std::set<std::string>{name}));
  // Longer than any path: refused as such.
  errno = 0;
  EXPECT_FALSE(WriteOutput(dir.File(std::string(5000, 'x')), "text\n"));
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(OutputFile, KnowsTheSameFileUnderAnyName) {
  TempDir dir;
  dir.Write("log.001", "log\n");
  FILE* log = std::fopen(dir.File("log.001").c_str(), "a");
  ASSERT_NE(log, nullptr);
  ASSERT_EQ(link(dir.File("log.001").c_str(), dir.File("hard").c_str()), 0);
  ASSERT_EQ(symlink("log.001", dir.File("soft").c_str()), 0);
  dir.Write("other", "log\n");
  for (const char* name : {"log.001", "hard", "soft"})
    EXPECT_TRUE(PlatformSameFile(dir.File(name).c_str(), log)) << name;
  for (const char* name : {"other", "missing"})
    EXPECT_FALSE(PlatformSameFile(dir.File(name).c_str(), log)) << name;
  EXPECT_FALSE(PlatformSameFile(dir.File("log.001").c_str(), nullptr));
  std::fclose(log);
}

}  // namespace
