// The book from the outside: building it with the book command, games that
// open from it at the console and under xboard, the book commands' texts,
// and a build killed part-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/program/session.h"

namespace {

// Ten games that all open 1. e4 e5 2. Nf3, won by either side.
std::string OpeningGames() {
  std::string pgn;
  for (int i = 0; i < 10; i++) {
    const char* result = i % 2 ? "1-0" : "0-1";
    pgn += std::string("[Event \"e\"]\n[Site \"s\"]\n[Result \"") + result +
           "\"]\n\n1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 " + result + "\n\n";
  }
  return pgn;
}

class BookProgram : public ::testing::Test {
 protected:
  SessionOptions Options(std::vector<std::string> arguments = {}) {
    return {std::move(arguments), {}, dir.path};
  }
  // Builds book.bin in the scratch directory from `pgn`.
  void BuildBook(const std::string& pgn) {
    dir.Write("games.pgn", pgn);
    const Transcript t = RunSession(Options(), "book create games.pgn 20\nquit\n");
    ASSERT_EQ(t.exit_code, 0) << t.output;
    ASSERT_NE(t.output.find("book contains"), std::string::npos) << t.output;
    ASSERT_TRUE(dir.Exists("book.bin"));
  }
  ScratchDir dir;
};

TEST_F(BookProgram, ConsoleGameOpensFromTheBook) {
  BuildBook(OpeningGames());
  Session s(Options());
  s.Send("sd 2");
  s.Send("e4");
  ASSERT_TRUE(s.Expect("               book moves {e5}\n")) << s.output();
  ASSERT_TRUE(s.Expect("Black(1): e5")) << s.output();
  s.Send("Nf3");
  ASSERT_TRUE(s.Expect("Black(2): Nc6")) << s.output();
  s.Send("quit");
  EXPECT_EQ(s.Finish(), 0);
}

TEST_F(BookProgram, XboardGameOpensFromTheBook) {
  BuildBook(OpeningGames());
  Session s(Options({"xboard"}));
  s.Send("protover 2");
  ASSERT_TRUE(s.Expect("feature done=1"));
  s.Send("new");
  s.Send("sd 2");
  s.Send("e2e4");
  ASSERT_TRUE(s.Expect("move e5\n")) << s.output();
  s.Send("g1f3");
  ASSERT_TRUE(s.Expect("move Nc6\n")) << s.output();
  s.Send("quit");
  EXPECT_EQ(s.Finish(), 0);
}

// With random choice off, a search over the book moves picks among them.
TEST_F(BookProgram, SearchOverTheBookMoves) {
  std::string pgn = OpeningGames();
  for (int i = 0; i < 6; i++)
    pgn += "[Site \"s\"]\n[Result \"0-1\"]\n\n1. e4 c5 2. Nf3 d6 0-1\n\n";
  BuildBook(pgn);
  Session s(Options());
  s.Send("book random 0");
  s.Send("sd 4");
  s.Send("e4");
  ASSERT_TRUE(s.Expect("               book moves {")) << s.output();
  ASSERT_TRUE(s.Expect("Black(1): ")) << s.output();
  const std::string rest = s.Sync();
  EXPECT_TRUE(rest.rfind("e5", 0) == 0 || rest.rfind("c5", 0) == 0) << rest;
  s.Send("quit");
  EXPECT_EQ(s.Finish(), 0);
}

TEST_F(BookProgram, BookCommandTexts) {
  BuildBook(OpeningGames());
  const Transcript t = RunSession(
      Options(),
      "book random 2\nbook random 0\nbook width 3\nbook trigger 7\nbook mask accept\n"
      "book mask other !\nbook frob\nbook create\nbookw freq 0.5\nbookw\nlearn 1\n"
      "book off\nbook on\nquit\n");
  // info ends with the weights; mode match and normal set them.
  const Transcript modes =
      RunSession(Options(), "mode match\nbookw\nmode normal\ninfo\nquit\n");
  for (const char* text : {"frequency (freq)..............0.20\n",
                           "static evaluation (eval)......0.50\n"})
    EXPECT_NE(modes.output.find(text), std::string::npos) << text << "\n" << modes.output;
  for (const char* text :
       {"valid options are 0-1.\n", "play best book line after search.\n",
        "choose from 3 best moves.\n",
        "search book moves if the most popular was not played\nat least 7 times.\n",
        "usage:  book mask accept|reject value\n",
        "usage:  book [option] [filename] [maxply] [minplay]\n",
        "usage:  <binfile> create <pgn-filename> maxply [minplay] [win/lose %]\n",
        "frequency (freq)..............0.50\n", "static evaluation (eval)......0.10\n",
        "learning (learn)..............1.00\n", "book learning enabled\n",
        "result learning disabled\n", "book file disabled.\n", "book file enabled.\n"})
    EXPECT_NE(t.output.find(text), std::string::npos) << text << "\n" << t.output;
}

TEST_F(BookProgram, MissingPgnChangesNothing) {
  BuildBook(OpeningGames());
  const std::string old = dir.Read("book.bin");
  const Transcript t = RunSession(Options(), "book create nothing.pgn 20\nquit\n");
  EXPECT_NE(t.output.find("file nothing.pgn does not exist.\n"), std::string::npos) << t.output;
  EXPECT_EQ(dir.Read("book.bin"), old);
}

// The PGN is large enough that the kill lands part-way: the old book stays,
// and nothing of the new one is left.
TEST_F(BookProgram, KilledBuildLeavesTheOldBookWhole) {
  BuildBook(OpeningGames());
  const std::string old = dir.Read("book.bin");
  std::string pgn;
  for (int i = 0; i < 100000; i++)
    pgn += "[Site \"s\"]\n[Result \"0-1\"]\n\n1. d4 d5 2. c4 e6 3. Nc3 Nf6 4. Bg5 Be7 0-1\n\n";
  dir.Write("slow.pgn", pgn);
  Session s(Options());
  s.Send("book create slow.pgn 20");
  ASSERT_TRUE(s.Expect("parsing pgn move file")) << s.output();
  s.Kill();
  if (s.output().find("book contains") != std::string::npos)
    GTEST_SKIP() << "the build finished before the kill";
  EXPECT_EQ(dir.Read("book.bin"), old);
  for (const auto& entry : std::filesystem::directory_iterator(dir.path)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "book.bin" || name == "games.pgn" || name == "slow.pgn" ||
                name.rfind("log.", 0) == 0 || name.rfind("game.", 0) == 0)
        << "left behind: " << name;
  }
}

// A build killed between naming its finished book and the rename leaves
// "book.bin.tavlin-tmp-<pid>-XXXXXX"; the next build removes it once that
// process is gone, and nothing that only looks like one.
TEST_F(BookProgram, ABuildRemovesTheLeftoverOfAKilledOne) {
  const pid_t child = fork();
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  waitpid(child, nullptr, 0);
  const std::string leftover = "book.bin.tavlin-tmp-" + std::to_string(child) + "-L00000";
  const std::string running = "book.bin.tavlin-tmp-" + std::to_string(getpid()) + "-L00000";
  const std::string users = "book.bin.tmp-" + std::to_string(child);
  dir.Write(leftover, "a complete book");
  dir.Write(running, "a build still running");
  dir.Write(users, "the user's own");
  BuildBook(OpeningGames());
  EXPECT_FALSE(dir.Exists(leftover));
  EXPECT_TRUE(dir.Exists(running));
  EXPECT_EQ(dir.Read(users), "the user's own");
}

// A book name that is a link (to a book kept elsewhere, or to one not yet
// made) has its own file rebuilt; the link stays.
TEST_F(BookProgram, ABuildThroughALinkWritesTheLinkedFile) {
  std::filesystem::create_directory(dir.File("books"));
  dir.Write("books/kept.bin", "old");
  ASSERT_EQ(symlink("books/kept.bin", dir.File("kept.bin").c_str()), 0);
  ASSERT_EQ(symlink("books/new.bin", dir.File("new.bin").c_str()), 0);
  dir.Write("games.pgn", OpeningGames());
  const Transcript t =
      RunSession(Options(), "kept create games.pgn 20\nnew create games.pgn 20\nquit\n");
  EXPECT_EQ(t.exit_code, 0) << t.output;
  for (const char* name : {"kept.bin", "new.bin"}) {
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File(name))) << name << "\n" << t.output;
    std::error_code error;
    EXPECT_GT(std::filesystem::file_size(dir.File(std::string("books/") + name), error), 3u)
        << name;
  }
}

}  // namespace
