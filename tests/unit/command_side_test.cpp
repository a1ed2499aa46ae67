// The command side in-process: input buffering, interruption of a search,
// answers while busy, and the small parsers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

// Fixture that gives every test its own engine globals. SetUp points shared at a fresh SharedState
// and tree0 at a new tree, and TearDown puts the old shared pointer back. Tests then call the
// command code directly through Run, or set fields of shared to pretend that a search is running.
class CommandSide : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_shared_ = shared;
    // Placement new rebuilds the state in the same static block for each test, so values left by
    // the test before are gone. It must come before anything that writes through shared.
    shared = new (block_) SharedState{};
    InitializeSharedData();
    shared->display_options = 0;  // tests that read messages switch them on
    tree_ = NewTree();
    tree0 = tree_.get();
    shared->tree_blocks[0] = tree0;
    AllocateCommandWords();
    input_stream = stdin;
    // These globals live outside SharedState, so the rebuilt block does not reset them and they
    // are cleared by hand.
    xboard_mode = ics_mode = analyze_mode = force_mode = 0;
    new_game = 0;
    input_status = 0;
    search_depth = 0;
    pending_pings.clear();
    initial_fen[0] = 0;
    InitializeChessBoard(&tree0->status[0]);
  }
  void TearDown() override {
    xboard_mode = ics_mode = analyze_mode = force_mode = 0;
    tree0 = nullptr;
    shared = saved_shared_;
  }
  // Option takes its text from the global command_buffer, so the line is copied there first. This
  // goes past Read and the input stream; the result is the OPTION_ code that the search or game
  // loop would see.
  int Run(const std::string& line) {
    CopyText(command_buffer, sizeof command_buffer, line.c_str());
    return Option(tree0);
  }
  std::string Fen() {
    char fen[96];
    FormatFen(tree0, wtm, fen, sizeof fen);
    return fen;
  }
  // A plain byte array has an alignment of 1, so alignas is needed before a SharedState may be
  // built in it.
  alignas(SharedState) static inline unsigned char block_[sizeof(SharedState)];
  SharedState* saved_shared_ = nullptr;
  TreePtr tree_;
};

// ---- Answers while a search runs ---------------------------------------------

struct BusyCase {
  const char* line;
  int expected;
};

TEST_F(CommandSide, AnswersWhileBusy) {
  const BusyCase cases[] = {
      {"setboard 4k3/8/8/8/8/8/8/4K3 w - -", OPTION_BUSY},
      {"4k3/8/8/8/8/8/8/4K3 w - -", OPTION_BUSY},
      {"perft 3", OPTION_BUSY},
      {"perf", OPTION_BUSY},
      {"undo", OPTION_BUSY},
      {"remove", OPTION_BUSY},
      {"reset 1", OPTION_BUSY},
      {"read", OPTION_BUSY},
      {"flip", OPTION_BUSY},
      {"flop", OPTION_BUSY},
      {"go", OPTION_BUSY},
      {"white", OPTION_BUSY},
      {"whit", OPTION_BUSY},
      {"easy", OPTION_BUSY},
      {"hash 1m", OPTION_BUSY},
      {"input file", OPTION_BUSY},
      {"settc 1 2 3", OPTION_BUSY},
      {"time 5", OPTION_BUSY},  // the console form sets a time control
      {"force", OPTION_ABORT},
      {"new", OPTION_ABORT},
      {"sd 5", OPTION_HANDLED},
      {"ping 3", OPTION_HANDLED},
      {"level 40 5 0", OPTION_HANDLED},
      {"e4", OPTION_NOT_A_COMMAND},
  };
  // Exactly one of the two flags is set in each pass, and each line must give the same code in
  // both. The position is compared as well, so neither a refused setboard nor a move such as e4
  // may touch the board.
  for (int pondering : {0, 1}) {
    for (const BusyCase& c : cases) {
      SCOPED_TRACE(std::string(c.line) + (pondering ? " (pondering)" : " (thinking)"));
      shared->thinking = !pondering;
      shared->pondering = pondering;
      const std::string before = Fen();
      EXPECT_EQ(Run(c.line), c.expected);
      EXPECT_EQ(Fen(), before);
    }
  }
  EXPECT_EQ(new_game, 1);  // "new" is remembered for after the search
  // Without an interface, force during a search only answers OPTION_ABORT and leaves force_mode
  // alone; under xboard_mode, below, the same word sets it.
  EXPECT_EQ(force_mode, 0);
  shared->thinking = 1;
  xboard_mode = 1;
  EXPECT_EQ(Run("time 500"), OPTION_HANDLED);  // an interface's clock update
  EXPECT_EQ(shared->tc_time_remaining, 500);
  // The interface has left the game: the search stops without a move and
  // what follows is only recorded.
  EXPECT_EQ(Run("force"), OPTION_ABORT);
  EXPECT_EQ(force_mode, 1);
  force_mode = 0;
  // The loop above left pondering set, so both flags are cleared here. With no search running,
  // force still answers OPTION_ABORT and sets force_mode.
  shared->thinking = shared->pondering = 0;
  EXPECT_EQ(Run("force"), OPTION_ABORT);
  EXPECT_EQ(force_mode, 1);
}

// ---- Matching -----------------------------------------------------------------

TEST(OptionMatch, PrefixOfTheCommandWord) {
  // The first argument is the full command word, the second what was typed. A shortened word
  // matches, but a longer one, another case or an empty text does not, although an empty text is
  // formally a prefix of everything.
  EXPECT_TRUE(OptionMatch("perft", "perf"));
  EXPECT_TRUE(OptionMatch("perft", "perft"));
  EXPECT_FALSE(OptionMatch("perft", "perfts"));
  EXPECT_FALSE(OptionMatch("perft", "erft"));  // inside, not at the start
  EXPECT_FALSE(OptionMatch("perft", "Perft"));
  EXPECT_FALSE(OptionMatch("perft", ""));
}

TEST_F(CommandSide, BookCreationTakesAnyFirstWord) {
  // No command begins with "mybook"; "create" after it is book building.
  EXPECT_EQ(Run("mybook create games.pgn"), OPTION_HANDLED);
  // With a second word other than "create" the first word decides, and it is unknown.
  EXPECT_EQ(Run("mybook other"), OPTION_NOT_A_COMMAND);
}

// ---- Clock parsing --------------------------------------------------------------

TEST_F(CommandSide, ParseTimeMinutesAndColons) {
  // Each colon multiplies what came before by 60: 1:00:00 is (1 * 60 + 0) * 60 + 0 = 3600. A
  // number without a colon comes back as it is, so the caller decides its unit. Empty text gives 0
  // and a stray letter gives -1.
  const std::pair<const char*, int> cases[] = {
      {"5", 5}, {"1:30", 90}, {"1:00:00", 3600}, {"0:07", 7}, {"", 0}, {"1x:30", -1}};
  for (const auto& [text, value] : cases) EXPECT_EQ(ParseTime(text), value) << text;
}

// The argument is in hundredths of a second: 30000 is 300 seconds, or 5 minutes. 543000 is 90 and
// a half minutes, shown as 1:30 without the half. Hours are padded to three places.
TEST(DisplayHHMM, HoursAndMinutes) {
  EXPECT_STREQ(DisplayHHMM(0), "  0:00");
  EXPECT_STREQ(DisplayHHMM(30000), "  0:05");
  EXPECT_STREQ(DisplayHHMM(543000), "  1:30");
}

TEST_F(CommandSide, LevelTakesInterfaceClockTexts) {
  // Clock fields are kept in hundredths of a second: 0:30 gives 30 * 100 = 3000 and an increment
  // of 0.5 seconds gives 50. A move count of 0 means sudden death, stored as 1000 moves.
  Run("level 0 0:30 0.5");  // as an interface sends half a minute
  EXPECT_EQ(shared->tc_sudden_death, 1);
  EXPECT_EQ(shared->tc_moves, 1000);
  EXPECT_EQ(shared->tc_time, 3000);
  EXPECT_EQ(shared->tc_time_remaining, 3000);
  EXPECT_EQ(shared->tc_time_remaining_opponent, 3000);
  EXPECT_EQ(shared->tc_increment, 50);
  // A base time without a colon is in minutes: 120 * 60 * 100 = 720000. A real move count also
  // fills the secondary control, with the same moves and time.
  Run("level 40 120 0");
  EXPECT_EQ(shared->tc_sudden_death, 0);
  EXPECT_EQ(shared->tc_moves, 40);
  EXPECT_EQ(shared->tc_moves_remaining, 40);
  EXPECT_EQ(shared->tc_secondary_moves, 40);
  EXPECT_EQ(shared->tc_time, 720000);
  EXPECT_EQ(shared->tc_secondary_time, 720000);
  Run("level 0 5 3");
  EXPECT_EQ(shared->tc_time, 30000);
  EXPECT_EQ(shared->tc_increment, 300);
  // The bare word sets a default control: 60 moves in 30 minutes (180000) with a safety margin of
  // 5 minutes (30000).
  Run("time");
  EXPECT_EQ(shared->tc_time, 180000);
  EXPECT_EQ(shared->tc_safety_margin, 30000);
  Run("time 20");  // a lone number is no time control
  EXPECT_EQ(shared->tc_moves, 60);
  EXPECT_EQ(shared->tc_time, 180000);
  Run("time sd 5");
  EXPECT_EQ(shared->tc_sudden_death, 1);
  EXPECT_EQ(shared->tc_time, 30000);
  EXPECT_EQ(shared->tc_moves, 1000);
  Run("st 2.5");
  EXPECT_EQ(shared->search_time_limit, 250);
}

// ---- Input buffering -------------------------------------------------------------

struct FileCase {
  const char* name;
  std::string contents;
  std::vector<std::string> lines;  // as Read hands them out, in order
};

TEST_F(CommandSide, CommandFileLines) {
  // The trailing x lies beyond the cut. If the rest of a long line were kept instead of dropped,
  // it would turn up as an extra line before "next".
  const std::string long_line = "sd 4" + std::string(700, ' ') + "x";
  const std::string huge_line = "sd 5" + std::string(9000, 'y');
  // The first carriage return of a line becomes a space and later ones stay. A zero byte also
  // becomes a space while other control bytes pass; that case gives its length, 5, because the
  // literal would otherwise end at the zero. Lines are cut to COMMAND_SIZE - 1 characters, leaving
  // room for the terminator.
  const FileCase cases[] = {
      {"two lines", "a\nb\n", {"a", "b"}},
      {"no final line feed", "a\nb", {"a", "b"}},
      {"carriage returns", "a\r\nb\r\n", {"a ", "b "}},
      {"only the first carriage return", "a\rb\rc\n", {"a b\rc"}},
      {"binary bytes", std::string("a\0b\x01\n", 5), {"a b\x01"}},
      {"longer than a command line", long_line + "\nnext\n",
       {long_line.substr(0, COMMAND_SIZE - 1), "next"}},
      {"longer than the buffer", huge_line + "\nnext\n",
       {huge_line.substr(0, COMMAND_SIZE - 1), "next"}},
      {"empty", "", {}},
  };
  for (const FileCase& c : cases) {
    SCOPED_TRACE(c.name);
    FILE* file = std::tmpfile();
    std::fwrite(c.contents.data(), 1, c.contents.size(), file);
    // The stream was just written, so it must be repositioned before it can be read, and reading
    // has to begin at the first byte.
    std::rewind(file);
    SwitchInput(file);
    std::vector<std::string> lines;
    char line[COMMAND_SIZE];
    while (Read(1, line, sizeof line) > 0) {
      lines.emplace_back(line);
      // Input has fallen back to standard input by now, and another waiting Read would block on
      // whatever the test program was started with.
      if (input_stream == stdin) break;  // the file ended with that line
    }
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(input_stream, stdin);
  }
}

// Standard input replaced by a pipe that the test writes.
class PipedInput : public CommandSide {
 protected:
  void SetUp() override {
    CommandSide::SetUp();
    ASSERT_EQ(pipe(fds_), 0);
    saved_stdin_ = dup(0);
    // Descriptor 0 becomes the read end of the pipe, so code that reads stdin sees what Type
    // writes. The original is kept in saved_stdin_ for TearDown.
    dup2(fds_[0], 0);
    close(fds_[0]);
    xboard_mode = 1;  // piped input is polled only under an interface
  }
  void TearDown() override {
    char line[COMMAND_SIZE];
    // Lines that a test left unread are drained while descriptor 0 is still the pipe, so they
    // cannot leak into the next test. This has to precede CommandSide::TearDown, which clears
    // xboard_mode, since piped input is polled only while that is set. With the write end closed
    // there is nothing to drain.
    if (fds_[1] >= 0)
      while (Read(0, line, sizeof line) > 0) {
      }
    dup2(saved_stdin_, 0);
    close(saved_stdin_);
    if (fds_[1] >= 0) close(fds_[1]);
    CommandSide::TearDown();
  }
  // The text goes into the pipe at once and waits there until something reads it; the caller
  // supplies the line feeds. ASSERT_EQ requires a function that returns void.
  void Type(const std::string& text) {
    ASSERT_EQ(write(fds_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  // Lets Interrupt handle the waiting input, as a search would at this ply, and returns what it
  // printed. Call Type first.
  std::string InterruptOutput(int ply = 3) {
    ::testing::internal::CaptureStdout();
    Interrupt(ply);
    return ::testing::internal::GetCapturedStdout();
  }
  // A write end of -1 means closed, which TearDown checks before draining and closing.
  int fds_[2] = {-1, -1};
  int saved_stdin_ = -1;
};

TEST_F(PipedInput, PipedConsoleInputIsNotPolled) {
  xboard_mode = 0;
  Type("sd 3\n");
  EXPECT_EQ(CheckInput(), 0);
  // The same line is still waiting, so the changed answer comes from the mode and not from an
  // empty pipe.
  xboard_mode = 1;
  EXPECT_NE(CheckInput(), 0);
}

TEST_F(PipedInput, MoveNowWhileThinking) {
  shared->thinking = 1;
  Type("?\n");
  InterruptOutput();
  EXPECT_EQ(shared->time_abort, 1);
  EXPECT_EQ(shared->abort_search, 1);
}

TEST_F(PipedInput, MoveNowWhilePonderingChangesNothing) {
  shared->pondering = 1;
  Type("?\n");
  InterruptOutput();
  EXPECT_EQ(shared->time_abort, 0);
  EXPECT_EQ(shared->abort_search, 0);
}

// An interface's new lifts the depth limit, also when it stops a search; at
// the console the limit stays.
TEST_F(CommandSide, NewFromAnInterfaceLiftsTheDepthLimit) {
  shared->thinking = 1;
  for (int xboard : {1, 0}) {
    SCOPED_TRACE(xboard ? "xboard" : "console");
    xboard_mode = xboard;
    search_depth = 5;
    EXPECT_EQ(Run("new"), OPTION_ABORT);
    EXPECT_EQ(search_depth, xboard ? 0 : 5);
  }
}

TEST_F(PipedInput, RefusedCommandsLetTheSearchGoOn) {
  shared->thinking = 1;
  shared->display_options = 4095;
  // One call of Interrupt handles both lines: the refused hash does not end its reading, so sd 7
  // takes effect while the search goes on.
  Type("hash 1m\nsd 7\n");
  const std::string seen = InterruptOutput();
  EXPECT_NE(seen.find("command not legal now.\n"), std::string::npos);
  EXPECT_EQ(search_depth, 7);
  EXPECT_EQ(shared->abort_search, 0);
}

TEST_F(PipedInput, NewStopsTheSearchAndLaterLinesWait) {
  shared->thinking = 1;
  Type("new\nsd 8\n");
  InterruptOutput();
  EXPECT_EQ(shared->abort_search, 1);
  EXPECT_EQ(input_status, INPUT_ABORT);
  EXPECT_EQ(new_game, 1);
  // Once "new" has stopped the search, Interrupt reads no further. The sd 8 line is still there
  // for the next Read, which returns 1 without waiting.
  EXPECT_EQ(search_depth, 0);
  char line[COMMAND_SIZE];
  ASSERT_EQ(Read(0, line, sizeof line), 1);
  EXPECT_STREQ(line, "sd 8");
}

TEST_F(PipedInput, EmptyLineAnswersOk) {
  shared->thinking = 1;
  shared->display_options = 4095;
  Type("\nsd 9\n");
  EXPECT_NE(InterruptOutput().find("ok.\n"), std::string::npos);
  // An empty line ends the reading too, so sd 9 has not been carried out yet.
  EXPECT_EQ(search_depth, 0);
  char line[COMMAND_SIZE];
  ASSERT_EQ(Read(0, line, sizeof line), 1);
  EXPECT_STREQ(line, "sd 9");
}

TEST_F(PipedInput, StatusLineForAnInterface) {
  shared->thinking = 1;
  // Three root moves with one searched leave two, so the line ends in depth 6, 2 left, 3 in all.
  // display_options is still 0 here: the status line does not depend on it.
  shared->n_root_moves = 3;
  shared->root_moves[1].status = ROOT_SEARCHED;
  shared->iteration_depth = 6;
  Type(".\n");
  const std::string seen = InterruptOutput();
  EXPECT_EQ(seen.rfind("stat01: ", 0), 0u) << seen;
  EXPECT_NE(seen.find(" 6 2 3\n"), std::string::npos) << seen;
  EXPECT_EQ(shared->abort_search, 0);
}

TEST_F(PipedInput, UnknownWordWhileThinking) {
  shared->thinking = 1;
  shared->display_options = 4095;
  Type("frobnicate\n");
  EXPECT_NE(InterruptOutput().find("unrecognized/illegal command: frobnicate\n"),
            std::string::npos);
  EXPECT_EQ(shared->abort_search, 0);
}

TEST_F(PipedInput, PingWhilePonderingIsAnsweredAtOnce) {
  shared->pondering = 1;
  shared->display_options = 4095;
  Type("ping 0\n");
  EXPECT_NE(InterruptOutput().find("pong 0\n"), std::string::npos);
  // A ping answered at once must not also stay in the queue, or it could be answered twice.
  EXPECT_TRUE(pending_pings.empty());
}

// The end of input stops the search; the next waiting read reports it.
TEST_F(PipedInput, EndOfInputStopsTheSearch) {
  close(fds_[1]);  // in this process too, or the child never sees the end
  fds_[1] = -1;
  // The block runs in a child process, so its changes do not reach this one. Each condition adds
  // its own power of two, and 1 + 2 + 4 + 8 + 16 = 31 means that all five held; a code of 29 would
  // point at input_status.
  EXPECT_EXIT(
      {
        shared->pondering = 1;
        Interrupt(3);
        char line[COMMAND_SIZE];
        std::_Exit((shared->abort_search == 1) + 2 * (input_status == INPUT_ABORT) +
                   4 * InputEnded() + 8 * (CheckInput() != 0) +
                   16 * (Read(1, line, sizeof line) == -1));
      },
      ::testing::ExitedWithCode(31), "");
}

}  // namespace

namespace {

TEST_F(CommandSide, TreeStateShowsMovesLeftPerPly) {
  shared->n_root_moves = 3;
  shared->root_moves[0].status = ROOT_SEARCHED;
  Move* list = tree0->move_list;
  list[0] = 1;  // ply 2: one move left of two
  list[1] = 0;
  list[2] = 5;  // ply 3: three of three
  list[3] = 6;
  list[4] = 7;
  // The moves of a ply lie between last[ply - 1] and last[ply], and a zero entry counts as already
  // used. Ply 1 is counted from root_moves instead: one of three is searched, which gives 2/3.
  tree0->last[1] = list;
  tree0->last[2] = list + 2;
  tree0->last[3] = list + 5;
  ::testing::internal::CaptureStdout();
  DisplayTreeState(tree0, 1, 0, 3);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "1:2/3  2:1/2  3:3/3  \n");
}

}  // namespace

namespace {

// White, the opponent, is to move; the engine ponders on e4.
class Pondering : public PipedInput {
 protected:
  void SetUp() override {
    PipedInput::SetUp();
    InitializeTablesForTests();
    shared->pondering = 1;
    shared->root_wtm = BLACK;
    shared->display_options = 4095;
    // The generators work from the status of the ply they are given, so the game position is
    // copied to ply 65 first. Captures and then the other moves fill ponder_moves without a gap,
    // and the end pointer gives the count.
    tree0->status[65] = tree0->status[0];
    Move* end = GenerateCaptures(tree0, 65, WHITE, ponder_moves);
    end = GenerateNonCaptures(tree0, 65, WHITE, end);
    num_ponder_moves = static_cast<int>(end - ponder_moves);
    ponder_move = MakeMoveWord(Square(1, 4), Square(3, 4), PAWN);  // e2e4
  }
  // The ponder globals are not part of SharedState, so they would outlive the test if they were
  // not cleared here.
  void TearDown() override {
    ponder_move = 0;
    num_ponder_moves = 0;
    PipedInput::TearDown();
  }
};

TEST_F(Pondering, ThePredictedMoveTurnsTheSearchReal) {
  Type("e4\n");
  EXPECT_NE(InterruptOutput().find("predicted move made.\n"), std::string::npos);
  EXPECT_EQ(input_status, INPUT_PREDICTED);
  // The search is not restarted: the flags swap from pondering to thinking and abort_search stays
  // 0.
  EXPECT_EQ(shared->thinking, 1);
  EXPECT_EQ(shared->pondering, 0);
  EXPECT_EQ(shared->abort_search, 0);
}

TEST_F(Pondering, AnotherMoveStopsIt) {
  Type("d4\nsd 3\n");
  InterruptOutput();
  EXPECT_EQ(input_status, INPUT_ABORT);
  EXPECT_EQ(shared->abort_search, 1);
  EXPECT_STREQ(command_buffer, "d4");  // for the game loop to play
  // The sd 3 line was left unread, as after any input that stops the search here.
  EXPECT_EQ(search_depth, 0);
}

TEST_F(Pondering, SpEndsItAsIfFinished) {
  Type("SP\n");
  InterruptOutput();
  EXPECT_EQ(shared->abort_search, 1);
  // Unlike a move or a command, SP leaves no INPUT_ABORT behind, so no typed line is waiting to be
  // carried out.
  EXPECT_EQ(input_status, 0);
}

TEST_F(Pondering, NeitherMoveNorCommand) {
  Type("zz9\n");
  EXPECT_NE(InterruptOutput().find("Illegal move: zz9\n"), std::string::npos);
  EXPECT_EQ(shared->abort_search, 0);
}

// Option answers OPTION_BUSY to setboard, which a thinking search turns into a refusal. While
// pondering it stops the search instead, and the board is still the start position because the
// command has not been run yet.
TEST_F(Pondering, CommandsThatNeedAnIdleEngineStopIt) {
  Type("setboard 4k3/8/8/8/8/8/8/4K3 w - -\n");
  InterruptOutput();
  EXPECT_EQ(input_status, INPUT_ABORT);
  EXPECT_EQ(shared->abort_search, 1);
  EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq");
}

}  // namespace
