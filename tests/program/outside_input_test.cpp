// Numbers and paths from outside: odd values are refused with a message and
// change nothing, and a log directory gone bad ends no game.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/program/session.h"

namespace {

// Sends odd numbers and unusable paths to the running program and checks the text that comes back.
// The fixture starts one session in a scratch directory. Run sends a line and returns the output
// up to the next sync, and Clocks and Fen use it to read state back, so a test can compare the
// state around a refused command. Tables of Refusal pair a line with its message. The tests about
// log paths start sessions of their own, since those paths have to be given at startup.
class OutsideInput : public ::testing::Test {
 protected:
  // The first Sync takes the startup text, so the first Run returns the answer to its own line.
  OutsideInput() : session(SessionOptions{{}, {}, dir.path}) { session.Sync(); }
  std::string Run(const std::string& line) {
    session.Send(line);
    return session.Sync();
  }
  // The clock and time-control settings as the commands show them.
  std::string Clocks() {
    std::string seen = Run("clock");
    // The reply ends with a pong that belongs to the sync, not to the clocks. It is cut off so
    // that two readings can be compared as strings.
    seen.erase(seen.rfind("pong "));
    return seen;
  }
  std::string Fen() {
    const std::string seen = Run("savepos");
    const size_t at = seen.find("setboard ");
    // The 9 is the length of "setboard ", so the result runs from the board field to the end of
    // that line. Without a setboard line the whole reply is returned.
    return at == std::string::npos ? seen : seen.substr(at + 9, seen.find('\n', at) - at - 9);
  }
  // Must stay declared before session: members are built in this order and destroyed in reverse,
  // so the directory exists before the program starts and outlives it.
  ScratchDir dir;
  Session session;
};

// The message is looked for as a substring, so other output around it does not matter.
struct Refusal {
  const char* line;
  const char* message;
};

// Each line once overflowed a clock, a move count or a resignation limit,
// or was read as some other number.
TEST_F(OutsideInput, OddNumbersAreRefusedAndTheNextSearchIsSound) {
  // 4294967296 is 2^32, which becomes 0 when cut to 32 bits and would then pass a range check.
  // -2147483648 is the smallest 32-bit int and has no positive counterpart.
  const Refusal cases[] = {
      {"clock 8/8/8/8/8/8/8/8 3", "illegal character in time, please re-enter\n"},
      {"clock -deep 4294967296", "illegal character in time, please re-enter\n"},
      {"clock 4294967296", "ERROR, time 4294967296 is too long.\n"},
      {"clock 99999 5", "ERROR, time 99999 is out of range (0 to 60000).\n"},
      {"level -2147483648 5 x *", "ERROR, moves -2147483648 is out of range (0 to 10000).\n"},
      {"level x KQkq 99999999999", "ERROR, moves \"x\" is not a number.\n"},
      {"level 40 KQkq 0", "ERROR, time \"KQkq\" is not a number.\n"},
      {"level 40 5 99999999999", "ERROR, increment 99999999999 is out of range (0 to 3600).\n"},
      {"settc * x 2 3", "ERROR, moves \"*\" is not a number.\n"},
      {"settc 10 x 3", "illegal character in time, please re-enter\n"},
      {"operator x * 3 0:10", "illegal character in time, please re-enter\n"},
      {"operator 99999999", "ERROR, operator time 99999999 is out of range (0 to 3600).\n"},
      {"time 3 99999999999", "ERROR, minutes 99999999999 is out of range (0 to 60000).\n"},
      {"time 0 5", "ERROR, moves 0 is out of range (1 to 10000).\n"},
      {"time 40 90 x 30", "ERROR, secondary moves \"x\" is not a number.\n"},
      {"timeleft -2147483648 0:10",
       "ERROR, White's time -2147483648 is out of range (-3600000 to 3600000).\n"},
      {"timeleft 300 0:10", "ERROR, Black's time \"0:10\" is not a number.\n"},
      {"surplus 99999999999", "ERROR, surplus 99999999999 is out of range (0 to 60000).\n"},
      {"timebook x 5", "ERROR, factor \"x\" is not a number.\n"},
      {"usage 5%", "ERROR, percentage \"5%\" is not a number.\n"},
      {"st 1e300", "ERROR, search time \"1e300\" is not a number.\n"},
      {"st 99999999999", "ERROR, search time 99999999999 is out of range (0 to 3600000).\n"},
      {"otime 99999999999",
       "ERROR, opponent's time 99999999999 is out of range (-360000000 to 360000000).\n"},
  };
  // Read once before the loop, so a change made by one case also shows in those after it. "level
  // 40 5 99999999999" has two good fields before the bad one, and a half-applied command would
  // show here.
  const std::string clocks = Clocks();
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(Run(c.line).find(c.message), std::string::npos);
    EXPECT_EQ(Clocks(), clocks);
  }
  // The clocks as they were still allot a time: the engine moves.
  Run("sd 2");
  Run("go");
  // White moves first, so Black to move means the engine has played. The blanks keep the match off
  // the bishops in the board field.
  EXPECT_NE(Fen().find(" b "), std::string::npos);
}

TEST_F(OutsideInput, AFallenFlagReportedAsANegativeTimeIsNoTimeLeft) {
  // A fresh session has the engine playing Black, so otime is White's clock. The protocol counts
  // in hundredths of a second: -250 is 2.5 seconds past the flag.
  Run("xboard");
  Run("flag on");
  const std::string seen = Run("otime -250");
  EXPECT_EQ(seen.find("ERROR"), std::string::npos) << seen;
  EXPECT_NE(seen.find("0-1 {White ran out of time}\n"), std::string::npos) << seen;
  EXPECT_EQ(Run("time -100").find("ERROR"), std::string::npos);
}

TEST_F(OutsideInput, OddLimitsAreRefusedAndTheOldOnesKept) {
  // "resign 9 0" has a good threshold and a bad count. The 5 in the answer to the later "resign 9"
  // shows that the 0 was not stored.
  const Refusal cases[] = {
      {"resign -2147483648", "ERROR, resign threshold -2147483648 is out of range (0 to 300).\n"},
      {"resign 99999999999 GM",
       "ERROR, resign threshold 99999999999 is out of range (0 to 300).\n"},
      {"resign 9 0", "ERROR, resign count 0 is out of range (1 to 1000).\n"},
      {"sd 99999999999", "ERROR, depth 99999999999 is out of range (0 to 60).\n"},
      {"sd -1", "ERROR, depth -1 is out of range (0 to 60).\n"},
      {"sn 4294967296", "ERROR, nodes 4294967296 is out of range (0 to 2147483647).\n"},
      {"mn 5x", "ERROR, move number \"5x\" is not a number.\n"},
      {"reset 99999999999", "ERROR, move number 99999999999 is out of range (0 to 100000).\n"},
      {"rating 99999999999 2300", "ERROR, rating 99999999999 is out of range (0 to 5000).\n"},
      {"wild seven", "ERROR, wild variant \"seven\" is not a number.\n"},
      {"perft 99999999999", "usage:  perft <maxply>\n"},
      {"perft x", "ERROR, perft depth \"x\" is not a number.\n"},
      {"log 99999999999", "ERROR, log number 99999999999 is out of range (1 to 999999).\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(Run(c.line).find(c.message), std::string::npos);
  }
  // Nothing changed: the resign limits shown are the defaults, and a search
  // is still bounded by its usual depth.
  EXPECT_NE(Run("resign 9").find("resign after 5 consecutive moves with score < -9.\n"),
            std::string::npos);
  EXPECT_NE(Run("sd 3").find("search depth set to 3.\n"), std::string::npos);
}

TEST_F(OutsideInput, PathsThatCannotBeUsedKeepTheOldPath) {
  // One name is a file and the other a directory, so both exist but only books can serve as a
  // path.
  dir.Write("plain-file", "x");
  std::filesystem::create_directory(dir.File("books"));
  // One bad entry refuses a whole tbpath list, even though books exists. The text after "keeping"
  // is the path still in force, so a match proves both the refusal and the kept value.
  const Refusal cases[] = {
      {"logpath -1", "ERROR, no such directory: -1; keeping .\n"},
      {"bookpath missing", "ERROR, no such directory: missing; keeping .\n"},
      {"perspath plain-file", "ERROR, no such directory: plain-file; keeping .\n"},
      {"tbpath (books,missing)", "ERROR, no such directory: missing; keeping ./TB\n"},
      {"tbpath ()", "ERROR, no directory given; keeping ./TB\n"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_NE(Run(c.line).find(c.message), std::string::npos);
  }
  // A good directory is taken: the refusals above name the new one.
  Run("bookpath books");
  EXPECT_NE(Run("bookpath missing").find("keeping books\n"), std::string::npos);
  Run("tbpath (books;.)");
  EXPECT_NE(Run("tbpath missing").find("keeping books;.\n"), std::string::npos);

  // The refused log path leaves the next game's log where it was.
  Run("sd 2");
  // The first game takes game.001, so a second one is needed to see where a log opened after the
  // refusal goes.
  Run("e4");
  Run("new");
  Run("e4");
  EXPECT_TRUE(dir.Exists("game.002"));
  EXPECT_EQ(Run("history").find("ERROR"), std::string::npos);
}

TEST_F(OutsideInput, ALogDirectoryGoneBadEndsNoGame) {
  const std::string logs = dir.File("logs");
  std::filesystem::create_directory(logs);
  // Set before the first log opens, as on the command line.
  ScratchDir elsewhere;
  // This session runs in a directory of its own, apart from the fixture's program, which is still
  // running in dir.
  SessionOptions options{{"logpath=" + logs}, {}, elsewhere.path};
  Session s(options);
  s.Sync();
  s.Send("sd 2");
  s.Send("e4");
  s.Sync();
  // The Sync above ensures the first game's files were opened before their directory goes. The
  // failure then comes when "new" opens the next one.
  std::filesystem::remove_all(logs);
  s.Send("new");
  EXPECT_NE(s.Sync().find("ERROR, unable to open game history file " + logs +
                          "/game.002, using a temporary one\n"),
            std::string::npos);
  // The game is still recorded: moves can be listed and taken back.
  s.Send("xboard");
  // In force mode the engine does not reply, so the three moves are the whole game.
  s.Send("force");
  for (const char* move : {"e4", "e5", "Nf3"}) s.Send(move);
  s.Send("history");
  EXPECT_NE(s.Sync().find("  1  e4          e5        \n  2  Nf3"), std::string::npos);
  s.Send("undo");
  s.Send("savepos");
  // Undo takes back one half-move, Nf3, which leaves White to move after 1. e4 e5.
  EXPECT_NE(s.Sync().find("setboard rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq"),
            std::string::npos);
  s.CloseInput();
  EXPECT_EQ(s.Finish(), 0);
}

TEST_F(OutsideInput, AMissingLogPathOnTheCommandLineLeavesTheLogsHere) {
  ScratchDir here;
  Session s(SessionOptions{{"logpath=" + here.File("missing")}, {}, here.path});
  EXPECT_NE(s.Sync().find("ERROR, no such directory: " + here.File("missing") +
                          "; keeping .\n"),
            std::string::npos);
  // No move has been sent, so the game file is opened at startup, in the directory the program
  // runs in.
  EXPECT_TRUE(here.Exists("game.001"));
  s.CloseInput();
  EXPECT_EQ(s.Finish(), 0);
}

TEST_F(OutsideInput, ACommandFileThatCannotBeReadReturnsToTheConsole) {
  // The name exists, so a plain test for existence would let it through.
  std::filesystem::create_directory(dir.File("folder"));
  EXPECT_NE(Run("input folder").find("ERROR, folder is not a regular file\n"),
            std::string::npos);
  // An answer to a typed line shows that commands are being read from the console again.
  EXPECT_NE(Run("sd 4").find("search depth set to 4.\n"), std::string::npos);
}

}  // namespace
