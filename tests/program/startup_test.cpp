// Start-up: command-line passes, the start-up file, environment, protocol
// start, books, log and game-record numbering.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/program/session.h"

namespace {

class Startup : public ::testing::Test {
 protected:
  SessionOptions Options(std::vector<std::string> arguments = {}) {
    return {std::move(arguments), {}, dir.path};
  }
  ScratchDir dir;
};

size_t Count(const std::string& text, const std::string& needle) {
  size_t n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
    n++;
  return n;
}

TEST_F(Startup, BannerAndMissingBooksWithoutAnything) {
  const Transcript t = RunSession(Options(), "");
  EXPECT_EQ(t.exit_code, 0);
  // After the memory layout report: the books, then the banner.
  const std::string expected =
      "unable to open book file [./book.bin].\n"
      "book is disabled\n"
      "unable to open book file [./books.bin].\n"
      "\nTavlin v22.0 (1 cpus)\n\n";
  const size_t at = t.output.find("unable to open book file");
  ASSERT_NE(at, std::string::npos) << t.output;
  EXPECT_EQ(t.output.substr(at, expected.size()), expected);
  EXPECT_TRUE(dir.Exists("log.001"));
  EXPECT_TRUE(dir.Exists("game.001"));
}

TEST_F(Startup, ProtocolStartComesBeforeAnything) {
  for (bool by_environment : {false, true}) {
    SCOPED_TRACE(by_environment ? "TAVLIN_XBOARD" : "first argument");
    SessionOptions options = Options(by_environment ? std::vector<std::string>{}
                                                    : std::vector<std::string>{"xboard"});
    if (by_environment) options.environment = {{"TAVLIN_XBOARD", "1"}};
    const Transcript t = RunSession(options, "");
    // The first protocol line, before anything but the memory layout report.
    const size_t at = t.output.find("feature done=0\n");
    ASSERT_NE(at, std::string::npos) << t.output;
    const std::string before = t.output.substr(0, at);
    for (const char* text : {"feature", "tellics", "Tavlin", "book"})
      EXPECT_EQ(before.find(text), std::string::npos) << text << " in " << before;
    // The game loop completes the start once xboard mode is on.
    if (!by_environment) {
      EXPECT_NE(t.output.find("feature done=1\n"), std::string::npos);
    }
  }
  // "xboard" anywhere but first is only the command.
  const Transcript t = RunSession(Options({"sd=3", "xboard"}), "");
  EXPECT_EQ(t.output.find("feature done=0"), std::string::npos);
  EXPECT_NE(t.output.find("tellicsnoalias set 1 Tavlin v22.0 (1 cpus)\n"), std::string::npos);
}

TEST_F(Startup, CommandLinePasses) {
  ScratchDir logs;
  // logpath runs in the first pass only (a second run would complain that the
  // log is open); a word with "log" runs in both; "c" never runs.
  const Transcript t =
      RunSession(Options({"logpath=" + logs.path, "xlogx", "c", "cc", "sd=7"}), "");
  EXPECT_EQ(t.output.find("this must be used on command line only"), std::string::npos);
  EXPECT_TRUE(logs.Exists("log.001"));
  EXPECT_TRUE(logs.Exists("game.001"));
  EXPECT_FALSE(dir.Exists("log.001"));
  EXPECT_EQ(Count(t.output, "ERROR \"xlogx\" is unknown command-line option\n"), 2u);
  EXPECT_EQ(Count(t.output, "ERROR \"cc\" is unknown command-line option\n"), 1u);
  EXPECT_EQ(t.output.find("\"c\""), std::string::npos);
  EXPECT_NE(t.output.find("search depth set to 7.\n"), std::string::npos);
}

TEST_F(Startup, EnvironmentDirectories) {
  ScratchDir logs, books;
  SessionOptions options = Options();
  options.environment = {{"TAVLIN_LOG_PATH", logs.path}, {"TAVLIN_BOOK_PATH", books.path}};
  const Transcript t = RunSession(options, "");
  EXPECT_NE(t.output.find("unable to open book file [" + books.path + "/book.bin].\n"),
            std::string::npos);
  EXPECT_TRUE(logs.Exists("log.001"));
}

TEST_F(Startup, StartupFilePasses) {
  ScratchDir books, rc;
  // The bookpath line runs before the books are opened; the line after
  // "exit" never runs; the others run after the command line's.
  for (const char* eol : {"\n", "\r\n"}) {
    SCOPED_TRACE(eol[1] ? "CRLF" : "LF");
    const std::string e = eol;
    rc.Write("tavlin.rc", "# a comment" + e + "bookpath " + books.path + e + "sd 5" + e +
                              "exit" + e + "ping 99" + e);
    SessionOptions options = Options({"sd=3"});
    options.environment = {{"TAVLIN_RC_PATH", rc.path}};
    Session session(options);
    const std::string seen = session.Sync();
    EXPECT_NE(seen.find("unable to open book file [" + books.path + "/book.bin].\n"),
              std::string::npos);
    const size_t three = seen.find("search depth set to 3.\n");
    const size_t five = seen.find("search depth set to 5.\n");
    ASSERT_NE(three, std::string::npos);
    ASSERT_NE(five, std::string::npos);
    EXPECT_LT(three, five);
    EXPECT_EQ(seen.find("pong 99"), std::string::npos);
    EXPECT_EQ(seen.find("unknown rc-file option"), std::string::npos);
    EXPECT_EQ(session.Finish(), 0);
  }
}

TEST_F(Startup, StartupFileLastLineWithoutLineFeed) {
  // Its last line is the file's own, never glued to the first typed line.
  dir.Write("tavlin.rc", "sd 4\nping 42");
  Session session(Options());
  session.Send("ping 43");
  EXPECT_TRUE(session.Expect("pong 42\n"));
  EXPECT_TRUE(session.Expect("pong 43\n"));
  EXPECT_EQ(session.output().find("42ping"), std::string::npos);
}

TEST_F(Startup, UnknownStartupFileLine) {
  dir.Write("tavlin.rc", "frobnicate 3\n");
  const Transcript t = RunSession(Options(), "");
  EXPECT_NE(t.output.find("ERROR \"frobnicate 3\" is unknown rc-file option\n"),
            std::string::npos);
}

TEST_F(Startup, LogNumbering) {
  for (int n = 1; n <= 5; n++) dir.Write("log.00" + std::to_string(n), "old");
  dir.Write("log.007", "old");
  dir.Write("game.007", "old");
  Session session(Options());
  session.Send("sd 1");  // the engine answers the move: at once
  session.Send("e2e4");
  session.Send("new");  // a game with moves: the next pair, existing or not
  session.Send("e2e4");
  session.Sync();
  EXPECT_NE(dir.Read("game.006"), "");
  EXPECT_EQ(dir.Read("log.007").find("old"), std::string::npos);
  EXPECT_EQ(dir.Read("game.007").substr(0, 10), "       e4\n");
  EXPECT_EQ(session.Finish(), 0);
  EXPECT_FALSE(dir.Exists("log.008"));
}

TEST_F(Startup, LogNumberAfterAllTaken) {
  for (int n = 1; n <= 299; n++) {
    char name[16];
    std::snprintf(name, sizeof name, "log.%03d", n);
    dir.Write(name, "");
  }
  RunSession(Options(), "");
  EXPECT_TRUE(dir.Exists("log.300"));
  EXPECT_TRUE(dir.Exists("game.300"));
}

TEST_F(Startup, LogNumberFromTheCommandLine) {
  RunSession(Options({"log=42"}), "");
  EXPECT_TRUE(dir.Exists("log.042"));
  EXPECT_FALSE(dir.Exists("log.001"));
}

TEST_F(Startup, GameRecordHoldsTenByteRecords) {
  // Under an interface in force mode the engine only records the moves.
  Session session(Options({"xboard"}));
  session.Send("force");
  for (const char* move : {"e2e4", "e7e5", "g1f3"}) session.Send(move);
  session.Sync();
  EXPECT_EQ(dir.Read("game.001"), "       e4\n       e5\n      Nf3\n");
  // Taking moves back and playing others rewrites records in place.
  session.Send("undo");
  session.Send("undo");
  session.Send("c7c5");
  session.Sync();
  EXPECT_EQ(dir.Read("game.001"), "       e4\n       c5\n      Nf3\n");
  // The log holds the lines read.
  EXPECT_NE(dir.Read("log.001").find("White(1): e2e4\n"), std::string::npos);
}

// A directory longer than a setting holds is refused from every source,
// and the setting keeps what it had: its first 127 characters would name
// another directory, here one that exists.
TEST_F(Startup, ADirectoryLongerThanASettingHoldsIsRefused) {
  const std::string cut = dir.File(std::string(126 - dir.path.size(), 'c'));
  ASSERT_EQ(cut.size(), 127u);
  const std::string full = cut + "/deeper";
  std::filesystem::create_directories(full);
  // What the cut directory would run as the start-up file.
  std::ofstream(cut + "/tavlin.rc") << "sd 9\n";
  struct Directory {
    const char* setting;
    const char* variable;  // in the environment
    const char* kept;
  } const directories[] = {{"logpath", "TAVLIN_LOG_PATH", "."},
                           {"bookpath", "TAVLIN_BOOK_PATH", "."},
                           {"tbpath", "TAVLIN_TB_PATH", "./TB"},
                           {"perspath", "TAVLIN_RC_PATH", "."}};  // perspath has none
  ScratchDir rc;
  std::string rc_lines;
  for (const Directory& d : directories) rc_lines += d.setting + (" " + full) + "\n";
  rc.Write("tavlin.rc", rc_lines);
  enum Source { kCommandLine, kStartupFile, kEnvironment, kTyped };
  for (const Source source : {kCommandLine, kStartupFile, kEnvironment, kTyped}) {
    SCOPED_TRACE(source);
    SessionOptions options = Options();
    if (source == kStartupFile) options.environment = {{"TAVLIN_RC_PATH", rc.path}};
    for (const Directory& d : directories) {
      if (source == kCommandLine) options.arguments.push_back(d.setting + ("=" + full));
      if (source == kEnvironment) options.environment.push_back({d.variable, full});
    }
    Session session(options);
    if (source == kTyped)
      for (const Directory& d : directories) session.Send(d.setting + (" " + full));
    session.Send("personality save p");
    const std::string seen = session.Sync();
    for (const Directory& d : directories) {
      const std::string refusal =
          "ERROR, " + std::string(source == kEnvironment ? d.variable : "directory name") +
          " longer than 127 characters: " + cut + "...; keeping " + d.kept + "\n";
      EXPECT_NE(seen.find(refusal), std::string::npos) << refusal << seen;
    }
    EXPECT_EQ(seen.find("search depth set to 9."), std::string::npos) << seen;
    EXPECT_NE(seen.find("saving personality to file \"./p.cpf\""), std::string::npos) << seen;
    if (source != kTyped) {
      EXPECT_NE(seen.find("unable to open book file [./book.bin].\n"), std::string::npos) << seen;
    }
    EXPECT_FALSE(std::filesystem::exists(cut + "/log.001"));
    EXPECT_FALSE(std::filesystem::exists(full + "/log.001"));
    EXPECT_TRUE(dir.Exists("log.001"));
    EXPECT_EQ(session.Finish(), 0);
    for (const char* name : {"log.001", "game.001", "p.cpf"})
      std::filesystem::remove(dir.File(name));
  }
}

struct BookCase {
  uint32_t version;
  bool accepted;
};

TEST_F(Startup, BookVersionCheck) {
  for (const BookCase c : {BookCase{20u << 16 | 16, false}, BookCase{20u << 16 | 17, true},
                           BookCase{19u << 16 | 99, false}, BookCase{22u << 16, true}}) {
    SCOPED_TRACE(c.version);
    // An empty index, then the version word.
    std::string book(131072, '\xFF');
    for (int i = 0; i < 4; i++) book += static_cast<char>(c.version >> (8 * i) & 0xFF);
    dir.Write("book.bin", book);
    const Transcript t = RunSession(Options(), "");
    const bool refused =
        t.output.find("\nERROR!  book.bin not made by version 20.17 or later\n") !=
        std::string::npos;
    EXPECT_EQ(refused, !c.accepted) << t.output;
    EXPECT_EQ(t.output.find("book is disabled"), std::string::npos);
  }
  dir.Write("book.bin", "ab");  // too short to hold a version
  EXPECT_NE(RunSession(Options(), "").output.find("not made by version 20.17"),
            std::string::npos);
}

TEST_F(Startup, ReadOnlyBookDisablesLearning) {
  if (getuid() == 0) GTEST_SKIP() << "root can write any file";
  std::string book(64, '\0');
  book += std::string("\0\0\x16\0", 4);
  dir.Write("book.bin", book);
  std::filesystem::permissions(dir.File("book.bin"), std::filesystem::perms::owner_read);
  const Transcript t = RunSession(Options(), "");
  EXPECT_NE(t.output.find("unable to open book file [./book.bin] for \"write\".\n"
                          "learning is disabled\n"),
            std::string::npos);
}

}  // namespace
