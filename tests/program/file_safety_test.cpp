// Files named by the user: what is not a regular file is never read (it could
// be endless or block for ever), a line without an end is not followed for
// ever, and a write that fails is reported and harms no existing file.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "tests/program/session.h"
#include "tests/tiny_filesystem.h"

namespace {

// Points the program at devices, pipes, endless lines and full disks, then checks what it reports
// and what remains on disk. A test sets its files up before starting the session where startup or
// lack of space matters, then sends commands and searches the output that Sync returns. Asking for
// a later command's answer also shows that the program has not hung. The tests that need a full
// disk mount a small filesystem and are skipped where that is not possible.
class FileSafety : public ::testing::Test {
 protected:
  SessionOptions Options() { return {{}, {}, dir.path}; }
  ScratchDir dir;
};

// Replaces the first "%s" only. The form must contain one, or replace throws because the position
// is out of range.
std::string Fill(const std::string& form, const std::string& name) {
  std::string text = form;
  text.replace(text.find("%s"), 2, name);
  return text;
}

TEST_F(FileSafety, ReadersRefuseWhatIsNotARegularFile) {
  // Opening a pipe for reading normally blocks until a writer appears, and none ever does here.
  ASSERT_EQ(mkfifo(dir.File("pipe").c_str(), 0600), 0);
  std::filesystem::create_directory(dir.File("folder"));
  // The extra words complete each command's arguments, so that it gets as far as the file and not
  // just a usage message.
  const char* const forms[] = {
      "personality load %s", "input %s",       "load %s title",           "read %s",
      "reada %s",            "test %s",        "evtest %s",               "annotate %s w 1 0 1",
      "book create %s 20",   "books create %s 20",
  };
  Session session(Options());
  // One name for each kind of trouble: a device that never ends, a pipe that blocks and a
  // directory.
  for (const std::string& name : {std::string("/dev/zero"), dir.File("pipe"), dir.File("folder")}) {
    for (const char* form : forms) {
      const std::string command = Fill(form, name);
      session.Send(command);
      const std::string seen = session.Sync();
      EXPECT_NE(seen.find("ERROR, " + name + " is not a regular file\n"), std::string::npos)
          << command << "\n" << seen;
      // The name does exist, so a refusal must not be reported as a missing file.
      EXPECT_EQ(seen.find("does not exist"), std::string::npos) << command << "\n" << seen;
    }
  }
  // Still reading the console.
  session.Send("sd 4");
  EXPECT_NE(session.Sync().find("search depth set to 4.\n"), std::string::npos);
}

TEST_F(FileSafety, TheDefaultPersonalityAndHelpFileAreRefusedToo) {
  // Both pipes must be there before the session starts, because the personality file is read
  // without being asked for.
  ASSERT_EQ(mkfifo(dir.File("tavlin.cpf").c_str(), 0600), 0);
  ASSERT_EQ(mkfifo(dir.File("tavlin.hlp").c_str(), 0600), 0);
  Session session(Options());
  session.Send("help");
  // This is the first Sync, so it also returns what was printed at startup, where the personality
  // file is refused.
  const std::string seen = session.Sync();
  for (const char* text :
       {"ERROR, tavlin.cpf is not a regular file\n", "ERROR, tavlin.hlp is not a regular file\n"})
    EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << seen;
}

TEST_F(FileSafety, ALineWithoutAnEndIsNotFollowedForEver) {
  // 3 << 20 is 3145728 characters without a line feed.
  const std::string endless(3 << 20, 'x');
  dir.Write("long.cpf", std::string(600, 'y') + "\nevaluation 7 6\n" + endless);
  dir.Write("long.epd", "8/8/8/8/8/8/8/K1k5 w - - bm Kb2; id \"a\";\n" + endless);
  Session session(Options());
  session.Send("personality load long.cpf");
  const std::string seen = session.Sync();
  for (const char* text : {"ERROR.  ./long.cpf line 1 is too long, ignored\n",
                           "ERROR.  ./long.cpf line 3 has no end, the rest of the file is ignored\n"})
    EXPECT_NE(seen.find(text), std::string::npos) << text << "\n" << seen;
  session.Send("evaluation 7 5");
  EXPECT_NE(session.Sync().find("old:6  new:5"), std::string::npos);
  // Limits the search on the valid first position to one second.
  session.Send("st 1");
  session.Send("test long.epd");
  EXPECT_NE(session.Sync().find("ERROR.  a line without an end, the file is not read further\n"),
            std::string::npos);
  // Here the long line does end, but too far on to be followed. "sd 7" before it must run and "sd
  // 9" after it must not.
  dir.Write("long.txt", "sd 7\n" + endless + "\nsd 9\n");
  session.Send("input long.txt");
  std::string seen_input = session.Sync();
  // On failure only the first 2000 characters are shown, in case the long line was echoed.
  EXPECT_NE(seen_input.find("ERROR!  command file line without an end, back to standard input.\n"),
            std::string::npos)
      << seen_input.substr(0, 2000);
  EXPECT_NE(seen_input.find("search depth set to 7.\n"), std::string::npos);
  EXPECT_EQ(seen_input.find("search depth set to 9.\n"), std::string::npos);
  session.Send("load long.txt title");
  EXPECT_NE(session.Sync().find("ERROR.  long.txt holds a line without an end, not read further\n"),
            std::string::npos);
}

// Writers on a device: nothing is replaced, and a failed write is reported,
// never called complete.
TEST_F(FileSafety, AFailedWriteIsNeverCalledComplete) {
  // On Linux /dev/full opens normally but every write fails for lack of space, so an error may
  // only appear when buffered text is flushed.
  const std::string seen = RunThenQuit(Options(), "savegame /dev/full\nsavepos /dev/full\n");
  EXPECT_NE(seen.find("ERROR.  writing /dev/full failed\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("save complete"), std::string::npos) << seen;
}

// A tiny filesystem of our own, filled to the last byte; unmounted at the end.
struct FullFilesystem {
  // dir is declared before mounted, so its path exists by the time the mount uses it.
  FullFilesystem() : mounted(MountTinyFilesystem(dir.path)) {}
  void Fill() const { FillFilesystem(dir.File("filler")); }
  // Comparing the names before and after shows whether a failed write left a temporary file
  // behind.
  std::set<std::string> Names() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
      names.insert(entry.path().filename().string());
    return names;
  }
  // The body runs before dir is destroyed, so the filesystem is unmounted while its directory
  // still exists.
  ~FullFilesystem() {
    if (mounted) UnmountTinyFilesystem(dir.path);
  }
  ScratchDir dir;
  bool mounted = false;
};

TEST_F(FileSafety, AFullDiskLeavesEveryExistingFileWhole) {
  // Declared before the session, so it is destroyed after it; a working directory in use would
  // keep the filesystem busy.
  FullFilesystem full;
  if (!full.mounted) GTEST_SKIP() << "needs root to mount a small filesystem";
  const std::string old = "old contents\n";
  // The full filesystem is the working directory; the log goes elsewhere.
  struct Case {
    const char* command;
    const char* file;  // already there, and must stay as it was
    // The name as the program prints it, which can differ from the one typed: "personality save
    // mine" reports ./mine.cpf.
    const char* report;
  } const cases[] = {
      {"savegame game.pgn", "game.pgn", "game.pgn"},
      {"savepos position.fen", "position.fen", "position.fen"},
      {"personality save mine", "mine.cpf", "./mine.cpf"},
      {"evaluation save terms", "terms.cpf", "terms.cpf"},
      {"log +5 tail.txt", "tail.txt", "tail.txt"},
      {"annotate a.pgn w 1 0 1", "a.pgn.can", "a.pgn.can"},
  };
  // Input for the annotate case, whose output goes to a.pgn.can. This and the old files must be
  // written before the disk is filled.
  full.dir.Write("a.pgn", "[Result \"*\"]\n\n1. e4 e5 *\n");
  for (const Case& c : cases) full.dir.Write(c.file, old);
  full.Fill();
  const std::set<std::string> names = full.Names();
  Session session(SessionOptions{{"logpath=" + dir.path}, {}, full.dir.path});
  session.Send("sd 1");
  // Gives the game some moves, so that savegame has something to write.
  session.Send("e4");
  session.Sync();
  for (const Case& c : cases) {
    session.Send(c.command);
    const std::string seen = session.Sync();
    EXPECT_NE(seen.find(std::string("ERROR.  writing ") + c.report + " failed\n"),
              std::string::npos)
        << c.command << "\n" << seen;
    EXPECT_EQ(seen.find("save complete"), std::string::npos) << c.command << "\n" << seen;
    // Opening the target for writing directly would already have emptied it, so this fails unless
    // the old file is kept until the new one is complete.
    EXPECT_EQ(full.dir.Read(c.file), old) << c.command;
  }
  EXPECT_EQ(full.Names(), names);
}

TEST_F(FileSafety, AGameRecordThatCannotBeWrittenIsReported) {
  FullFilesystem full;
  if (!full.mounted) GTEST_SKIP() << "needs root to mount a small filesystem";
  full.Fill();
  // The reverse of the test above: the log and game record go to the full disk, while the working
  // directory has room.
  Session session(SessionOptions{{"logpath=" + full.dir.path}, {}, dir.path});
  session.Send("sd 1");
  session.Send("e4");
  const std::string seen = session.Sync();
  EXPECT_NE(seen.find("ERROR.  writing the game record " + full.dir.path + "/game.001 failed\n"),
            std::string::npos)
      << seen;
}

}  // namespace
