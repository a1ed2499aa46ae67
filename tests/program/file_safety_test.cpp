// Files named by the user: what is not a regular file is never read (it could
// be endless or block for ever), a line without an end is not followed for
// ever, and a write that fails is reported and harms no existing file.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

// ---- Saves: where they write and what they leave ------------------------------

bool Contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

ino_t Inode(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// Without /proc (a mount namespace of its own, /proc unmounted in it) a
// save still writes its file, beside the old one and renamed into place.
TEST_F(FileSafety, SavesWithoutProc) {
  if (geteuid() != 0 ||
      std::system("unshare -m --propagation private /bin/sh -c "
                  "'umount -l /proc && test ! -e /proc/self/fd' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root and a mount namespace of its own";
  dir.Write("old.pgn", "old\n");
  SessionOptions options = Options();
  options.launcher = {"unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                      "umount -l /proc && exec \"$0\" \"$@\""};
  Session session(options);
  session.Send("savegame x.pgn");
  session.Send("savegame old.pgn");
  session.Send("savepos x.fen");
  const std::string seen = session.Sync();
  EXPECT_EQ(LinesWith(seen, "save complete").size(), 3u) << seen;
  EXPECT_FALSE(Contains(seen, "ERROR")) << seen;
  EXPECT_TRUE(Contains(dir.Read("x.pgn"), "[Event ")) << dir.Read("x.pgn");
  EXPECT_TRUE(Contains(dir.Read("old.pgn"), "[Event ")) << dir.Read("old.pgn");
  EXPECT_TRUE(Contains(dir.Read("x.fen"), "setboard "));
  for (const auto& entry : std::filesystem::directory_iterator(dir.path))
    EXPECT_EQ(entry.path().filename().string().find("tmp"), std::string::npos)
        << "left behind: " << entry.path();
}

// A file that the user may write, in a directory where the user may create
// nothing, is written over.
TEST_F(FileSafety, AWritableFileInADirectoryThatIsNotIsWrittenOver) {
  if (geteuid() != 0 || std::system("setpriv --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root and setpriv to run as nobody";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);  // root's
  std::filesystem::create_directory(dir.File("logs"));
  ASSERT_EQ(chown(dir.File("logs").c_str(), kNobody, kNobody), 0);
  for (const char* name : {"out.pgn", "out.fen", "root.pgn"}) {
    dir.Write(name, "old\n");
    chmod(dir.File(name).c_str(), 0644);
    if (std::string(name) != "root.pgn") {
      ASSERT_EQ(chown(dir.File(name).c_str(), kNobody, kNobody), 0);
    }
  }
  SessionOptions options = Options();
  options.arguments = {"logpath=" + dir.File("logs")};
  options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  Session session(options);
  session.Send("savegame " + dir.File("out.pgn"));
  session.Send("savepos " + dir.File("out.fen"));
  std::string seen = session.Sync();
  EXPECT_EQ(LinesWith(seen, "save complete").size(), 2u) << seen;
  EXPECT_TRUE(Contains(dir.Read("out.pgn"), "[Event ")) << dir.Read("out.pgn");
  EXPECT_TRUE(Contains(dir.Read("out.fen"), "setboard ")) << dir.Read("out.fen");
  // What nobody may not write, or may not create, is refused as before.
  session.Send("savegame " + dir.File("root.pgn"));
  session.Send("savegame " + dir.File("new.pgn"));
  seen = session.Sync();
  EXPECT_EQ(LinesWith(seen, "unable to open").size(), 2u) << seen;
  EXPECT_EQ(dir.Read("root.pgn"), "old\n");
  EXPECT_FALSE(dir.Exists("new.pgn"));
}

// The same file on a full disk: a save that needs more room than the old
// file had fails, is said to, and leaves the old file whole; one that needs
// less is written, and cut to its own length.
TEST_F(FileSafety, AFileWrittenOverOnAFullDiskStaysWhole) {
  if (std::system("setpriv --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs setpriv to run as nobody";
  FullFilesystem full;
  if (!full.mounted) GTEST_SKIP() << "needs root to mount a small filesystem";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(chmod(full.dir.path.c_str(), 0755), 0);  // root's: nobody creates nothing
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  std::filesystem::create_directory(dir.File("logs"));
  ASSERT_EQ(chown(dir.File("logs").c_str(), kNobody, kNobody), 0);
  // A personality is over 5,000 bytes: more than the old file's one block.
  const std::string old_personality = "# old\nevaluation 7 6\n", old_game(9000, '#');
  full.dir.Write("pers.cpf", old_personality);
  full.dir.Write("game.pgn", old_game);
  for (const char* name : {"pers.cpf", "game.pgn"}) {
    ASSERT_EQ(chown(full.dir.File(name).c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chmod(full.dir.File(name).c_str(), 0644), 0);
  }
  full.Fill();
  SessionOptions options{{"logpath=" + dir.File("logs")}, {}, full.dir.path};
  options.launcher = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
  Session session(options);
  session.Send("personality save pers");
  std::string seen = session.Sync();
  EXPECT_TRUE(Contains(seen, "ERROR.  writing ./pers.cpf failed\n")) << seen;
  EXPECT_EQ(full.dir.Read("pers.cpf"), old_personality);
  session.Send("savegame game.pgn");
  seen = session.Sync();
  EXPECT_TRUE(Contains(seen, "PGN save complete.\n")) << seen;
  const std::string game = full.dir.Read("game.pgn");
  EXPECT_EQ(game.find("[Event "), 0u) << game.substr(0, 200);
  EXPECT_EQ(game.find('#'), std::string::npos) << game.substr(0, 200);
}

TEST_F(FileSafety, ASaveFollowsADanglingLinkAndRefusesALoop) {
  ASSERT_EQ(symlink("target.pgn", dir.File("dang.pgn").c_str()), 0);
  ASSERT_EQ(symlink("loop.pgn", dir.File("loop.pgn").c_str()), 0);
  Session session(Options());
  session.Send("savegame dang.pgn");
  std::string seen = session.Sync();
  EXPECT_TRUE(Contains(seen, "PGN save complete.\n")) << seen;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("dang.pgn")));
  EXPECT_TRUE(Contains(dir.Read("target.pgn"), "[Event ")) << dir.Read("target.pgn");
  session.Send("savegame loop.pgn");
  seen = session.Sync();
  EXPECT_TRUE(Contains(seen, "ERROR.  loop.pgn is a loop of symbolic links\n")) << seen;
  EXPECT_FALSE(Contains(seen, "save complete")) << seen;
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("loop.pgn")));
}

TEST_F(FileSafety, ASaveLeavesFilesThatOnlyLookLikeItsTemporaries) {
  const char* const users[] = {"game.pgn.tmp-20240101", "game.pgn.tmp-2024-old",
                               "game.pgn.tmp-2024-backup", "game.pgn.tmp-99999999"};
  for (const char* name : users) dir.Write(name, "the user's own\n");
  Session session(Options());
  session.Send("savegame game.pgn");
  EXPECT_TRUE(Contains(session.Sync(), "PGN save complete.\n"));
  for (const char* name : users) EXPECT_EQ(dir.Read(name), "the user's own\n") << name;
}

// The log and the game record in use stay the files that their names show:
// a save or a book onto them, under any name, is refused.
TEST_F(FileSafety, ASaveOrBookOntoTheLogOrGameRecordInUseIsRefused) {
  dir.Write("g.pgn", "[Result \"1-0\"]\n\n1. e4 e5 2. Nf3 Nc6 1-0\n");
  Session session(Options());
  session.Send("sd 1");
  session.Send("e4");
  session.Sync();
  ASSERT_TRUE(dir.Exists("log.001") && dir.Exists("game.001"));
  const ino_t log = Inode(dir.File("log.001")), game = Inode(dir.File("game.001"));
  const std::string record = dir.Read("game.001"), logged = dir.Read("log.001");
  ASSERT_EQ(link(dir.File("log.001").c_str(), dir.File("hard-log").c_str()), 0);
  ASSERT_EQ(symlink("game.001", dir.File("soft-game").c_str()), 0);
  ASSERT_EQ(symlink("log.001", dir.File("mine.bin").c_str()), 0);
  ASSERT_EQ(symlink("game.001", dir.File("other.bin").c_str()), 0);
  ASSERT_EQ(symlink("log.001", dir.File("books.bin").c_str()), 0);
  ASSERT_EQ(link(dir.File("game.001").c_str(), dir.File("book.bin").c_str()), 0);
  struct Case {
    const char* command;
    const char* refusal;
  } const cases[] = {
      {"log +3 log.001", "ERROR.  log.001 is the log file in use, it is not written over\n"},
      {"log +3 hard-log", "ERROR.  hard-log is the log file in use, it is not written over\n"},
      {"savegame game.001",
       "ERROR.  game.001 is the game record in use, it is not written over\n"},
      {"savepos soft-game",
       "ERROR.  soft-game is the game record in use, it is not written over\n"},
      {"mine create g.pgn 10", "ERROR.  mine.bin is the log file in use, it is not written over\n"},
      {"other create g.pgn 10",
       "ERROR.  other.bin is the game record in use, it is not written over\n"},
      {"books create g.pgn 10",
       "ERROR.  books.bin is the log file in use, it is not written over\n"},
      {"book create g.pgn 10",
       "ERROR.  book.bin is the game record in use, it is not written over\n"},
      {"evaluation save game", "ERROR.  game.cpf"},  // not the record: saved
  };
  for (const Case& c : cases) {
    session.Send(c.command);
    const std::string seen = session.Sync();
    if (std::string(c.command).find("evaluation") == 0) {
      EXPECT_FALSE(Contains(seen, c.refusal)) << seen;
      continue;
    }
    EXPECT_TRUE(Contains(seen, c.refusal)) << c.command << "\n" << seen;
    EXPECT_FALSE(Contains(seen, "complete") || Contains(seen, "parsing pgn"))
        << c.command << "\n" << seen;
  }
  // Both go on in their own files, the links as they were.
  session.Send("sd 3");
  session.Sync();
  EXPECT_EQ(Inode(dir.File("log.001")), log);
  EXPECT_EQ(Inode(dir.File("game.001")), game);
  EXPECT_TRUE(std::filesystem::is_symlink(dir.File("mine.bin")));
  EXPECT_EQ(dir.Read("log.001").substr(0, logged.size()), logged);
  EXPECT_TRUE(Contains(dir.Read("log.001"), "search depth set to 3.")) << dir.Read("log.001");
  EXPECT_EQ(dir.Read("game.001").substr(0, record.size()), record);
  // The tail of the log and the book still go anywhere else.
  session.Send("log +20 tail.txt");
  session.Send("new create g.pgn 10");
  EXPECT_TRUE(Contains(session.Sync(), "parsed 4 moves (1 games)."));
  EXPECT_TRUE(Contains(dir.Read("tail.txt"), "search depth set to 3.")) << dir.Read("tail.txt");
}

// A name longer than a word of the command line holds is refused whole
// rather than saved under its first 127 characters.
TEST_F(FileSafety, ALongFileNameIsRefusedNotCut) {
  const std::string base(140, 'n');
  const std::string held(127, 'h');
  dir.Write(base + ".pgn", "[Result \"*\"]\n\n1. e4 e5 *\n");
  const std::string forms[] = {
      "savegame %s",         "savegame %sX",          "savepos %s",
      "log +3 %s",           "personality save %s",   "evaluation save %s",
      "annotate %s w 1 0 1",
  };
  Session session(Options());
  const auto names_before = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path))
      names.insert(entry.path().filename().string());
    return names;
  };
  session.Sync();
  const std::set<std::string> before = names_before();
  for (const std::string& form : forms) {
    const std::string command = Fill(form, base + ".pgn");
    session.Send(command);
    const std::string seen = session.Sync();
    EXPECT_TRUE(Contains(seen, "ERROR.  file name longer than 127 characters: " +
                                   (base + ".pgn").substr(0, 127) + "...\n"))
        << form << "\n" << seen;
    EXPECT_FALSE(Contains(seen, "complete")) << form << "\n" << seen;
  }
  // A book's name had its own refusal already.
  session.Send(base + ".pgn create " + base + ".pgn 20");
  EXPECT_TRUE(Contains(session.Sync(), "ERROR!  book name too long: "));
  EXPECT_EQ(names_before(), before);
  // 127 characters fit.
  session.Send("savegame " + held);
  EXPECT_TRUE(Contains(session.Sync(), "PGN save complete.\n"));
  EXPECT_TRUE(Contains(dir.Read(held), "[Event "));
}

// A name is measured where its own command ends it: 127 characters and then
// a character that the command splits at is a whole name; one that the
// command keeps in names makes it longer than a word holds.
TEST_F(FileSafety, ANameIsMeasuredWhereItsCommandEndsIt) {
  const std::string held(127, 'h');
  dir.Write(held, "[Result \"*\"]\n\n1. e4 e5 *\n");
  struct Case {
    std::string command;
    bool refused;
  } const cases[] = {
      {"mine create " + held + ";10", false},  // ';' ends it
      {"mine create " + held + "=10 10", true},  // '=' is a part of it
      {"savegame " + held + "=x", false},
      {"savegame " + held + ";x", true},
      {"personality save " + held + ";x", false},
      {"personality save " + held + "x;", true},
  };
  Session session(Options());
  session.Sync();
  for (const Case& c : cases) {
    session.Send(c.command);
    const std::string seen = session.Sync();
    EXPECT_EQ(Contains(seen, "ERROR.  file name longer than 127 characters: " + held + "...\n"),
              c.refused)
        << c.command << "\n" << seen;
    EXPECT_EQ(Contains(seen, "complete.\n") || Contains(seen, "parsed 2 moves") ||
                  Contains(seen, "saving personality"),
              !c.refused)
        << c.command << "\n" << seen;
  }
}

// The log tail and the evaluation terms go to the file named, directories
// and all, and a long name in a directory is as refused as one without.
TEST_F(FileSafety, SavesKeepTheDirectoriesOfTheirNames) {
  std::filesystem::create_directory(dir.path + "/d");
  Session session(Options());
  session.Sync();
  session.Send("log +3 d/tail.txt");
  session.Send("evaluation save d/terms");
  session.Sync();
  EXPECT_TRUE(std::filesystem::is_regular_file(dir.path + "/d/tail.txt"));
  EXPECT_TRUE(Contains(dir.Read("d/terms.cpf"), "evaluation "));
  const std::string long_name = "d/" + std::string(140, 'n');
  for (const char* form : {"log +3 %s", "evaluation save %s"}) {
    session.Send(Fill(form, long_name));
    const std::string seen = session.Sync();
    EXPECT_TRUE(Contains(seen, "ERROR.  file name longer than 127 characters: " +
                                   long_name.substr(0, 127) + "...\n"))
        << form << "\n" << seen;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path + "/d"),
                          std::filesystem::directory_iterator()),
            2);
}

// A reader given a name longer than a word holds refuses it rather than
// read the file that its first 127 characters happen to name.
TEST_F(FileSafety, AReaderRefusesALongNameRatherThanReadAnother) {
  const std::string name(140, 'r');
  const std::string prefix = name.substr(0, 127);
  // What the cut name would read: a position that shows it was read.
  dir.Write(prefix, "[FEN \"4k3/8/8/8/8/8/8/4K2R w K - 0 1\"]\n\n1. Kf1 *\n");
  const std::string forms[] = {
      "input %s",  "load %s title", "read %s",           "reada %s",
      "test %s",   "evtest %s",     "personality load %s", "mine create %s 10",
  };
  Session session(Options());
  session.Sync();
  for (const std::string& form : forms) {
    session.Send(Fill(form, name));
    const std::string seen = session.Sync();
    EXPECT_TRUE(Contains(seen, "ERROR.  file name longer than 127 characters: " + prefix +
                                   "...\n"))
        << form << "\n" << seen;
  }
  session.Send("savepos");
  EXPECT_TRUE(Contains(session.Sync(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq"));
  EXPECT_FALSE(std::filesystem::exists(dir.path + "/mine.bin"));
}

}  // namespace
