// Positions, the game record, clocks, perft and bad input, through the
// binary's own commands.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

constexpr const char* kStart = "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq";

class Game : public ::testing::Test {
 protected:
  Game() : session(SessionOptions{{}, {}, dir.path}) { session.Sync(); }
  // The position as savepos writes it.
  std::string Fen() {
    session.Send("savepos");
    const std::string seen = session.Sync();
    const size_t at = seen.find("setboard ");
    if (at == std::string::npos) return "<no savepos line in: " + seen + ">";
    return seen.substr(at + 9, seen.find('\n', at) - at - 9);
  }
  // The engine answers moves typed at the console; under an interface in
  // force mode it only records them, so a test can play both sides.
  void RecordOnly() {
    Run("xboard");
    Run("force");
  }
  std::string Run(const std::string& line) {
    session.Send(line);
    return session.Sync();
  }
  // What a command printed, without the prompts and the pong after it.
  std::string Answer(const std::string& line) {
    std::string seen = Run(line);
    seen.erase(seen.rfind("pong "));
    for (size_t at; (at = seen.find("White(")) != std::string::npos ||
                    (at = seen.find("Black(")) != std::string::npos;)
      seen.erase(at, seen.find(": ", at) + 2 - at);
    return seen;
  }
  ScratchDir dir;
  Session session;
};

struct FenCase {
  const char* given;
  const char* saved;
};

TEST_F(Game, SetUpAndSavePosition) {
  const FenCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1", kStart},
      {"4k3/8/8/8/8/8/8/4K3 w - -", "4k3/8/8/8/8/8/8/4K3 w  -"},
      {"rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq",
       "rnbqkbnr/ppp1pppp/8/8/3pP3/8/PPPP1PPP/RNBQKBNR b KQkq"},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -",
       "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq"},
      {"r3k3/8/8/8/8/8/8/4K2R w Kq -", "r3k3/8/8/8/8/8/8/4K2R w Kq"},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w  -"},
  };
  for (const FenCase& c : cases) {
    SCOPED_TRACE(c.given);
    for (const std::string prefix : {"setboard ", ""}) {  // command and bare FEN line
      Run(prefix + c.given);
      EXPECT_EQ(Fen(), c.saved);
      // What savepos writes sets the same position up again.
      Run(std::string("setboard ") + c.saved);
      EXPECT_EQ(Fen(), c.saved);
    }
  }
}

TEST_F(Game, SavePositionToAFile) {
  Run("setboard 4k3/8/8/8/8/8/8/4K3 b - -");
  EXPECT_NE(Run("savepos " + dir.File("pos.txt")).find("FEN save complete.\n"),
            std::string::npos);
  EXPECT_EQ(dir.Read("pos.txt"), "setboard 4k3/8/8/8/8/8/8/4K3 b  -\nexit\n");
  Run("new");
  Run("input " + dir.File("pos.txt"));
  EXPECT_EQ(Fen(), "4k3/8/8/8/8/8/8/4K3 b  -");
}

TEST_F(Game, BlackToMoveStartsWithAPass) {
  RecordOnly();
  Run("setboard 4k3/8/8/8/8/8/8/4K3 b - -");
  EXPECT_EQ(dir.Read("game.001").substr(0, 10), "     pass\n");
  EXPECT_NE(Run("history").find("    white       black\n  1  pass        ...\n"),
            std::string::npos);
  Run("e8d8");
  const std::string pgn = Run("savegame");
  EXPECT_NE(pgn.find("[FEN \"4k3/8/8/8/8/8/8/4K3 b  -\"]\n[SetUp \"1\"]\n\n1... Kd8 *\n"),
            std::string::npos)
      << pgn;
}

// A new game leaves the set-up's pass in the record file, but it is not the
// new game's: that starts from the standard position, White to move.
TEST_F(Game, ANewGameDoesNotReadTheOldGamesPass) {
  Run("setboard 4k3/8/8/8/8/8/8/R3K3 b - -");
  Run("new");
  EXPECT_EQ(dir.Read("game.001").substr(0, 10), "     pass\n");
  const std::string pgn = Run("savegame");
  EXPECT_EQ(pgn.find("[FEN"), std::string::npos) << pgn;
  EXPECT_EQ(pgn.find("[SetUp"), std::string::npos) << pgn;
  EXPECT_NE(pgn.find("\n\n*\n"), std::string::npos) << pgn;
}

TEST_F(Game, PassesForEitherSide) {
  // "black" with White to move passes White's move; "white" then passes
  // Black's, and the two passes cancel. Both leave force mode: it is set
  // again after each, so that the moves are only recorded.
  RecordOnly();
  Run("black");
  Run("force");
  EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR b KQkq");
  EXPECT_NE(Answer("history").find("  1  pass        ...\n"), std::string::npos);
  Run("white");
  Run("force");
  EXPECT_EQ(Fen(), kStart);
  EXPECT_EQ(Answer("history"), "    white       black\n");
  Run("e2e4");
  Run("white");  // Black passes: White moves again in move 2
  Run("force");
  Run("d2d4");
  EXPECT_NE(Answer("history").find("  1  e4          pass      \n  2  d4          ...\n"),
            std::string::npos);
}

TEST_F(Game, TakingMovesBack) {
  RecordOnly();
  for (const char* move : {"e2e4", "e7e5", "g1f3"}) Run(move);
  const std::string after_three = Fen();
  Run("undo");
  EXPECT_EQ(Fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq");
  Run("undo");
  EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq");
  // reset beyond the last move replays the records still in the file.
  Run("reset 2");
  EXPECT_EQ(Fen(), after_three);
  Run("remove");
  EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq");
  Run("undo");
  EXPECT_EQ(Fen(), kStart);
  // At the start there is nothing to take back.
  EXPECT_EQ(Run("undo").find("NOTICE"), std::string::npos);
  EXPECT_EQ(Fen(), kStart);
}

TEST_F(Game, ResetStopsAtAnIllegalRecord) {
  RecordOnly();
  Run("e2e4");
  Run("e7e5");
  dir.Write("game.001", "       e4\n      Ke2\n");
  EXPECT_NE(Run("reset 2").find("ERROR!  move Ke2 is illegal\n"), std::string::npos);
  EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq");
}

TEST_F(Game, History) {
  RecordOnly();
  for (const char* move : {"e2e4", "e7e5", "g1f3"}) Run(move);
  const std::string seen = Run("history");
  EXPECT_NE(seen.find("    white       black\n"
                      "  1  e4          e5        \n"
                      "  2  Nf3         ...\n"),
            std::string::npos)
      << seen;
}

TEST_F(Game, ConsoleForceReplacesTheLastMove) {
  Run("sd 1");
  Run("e2e4");  // the engine's answer is the last move now
  Run("force d7d5");
  EXPECT_EQ(Fen(), "rnbqkbnr/ppp1pppp/8/3p4/4P3/8/PPPP1PPP/RNBQKBNR w KQkq");
  EXPECT_EQ(dir.Read("game.001"), "       e4\n       d5\n");
  // An illegal replacement leaves the game as it was.
  const std::string before = Fen();
  EXPECT_NE(Run("force Ke2").find("illegal move.\n"), std::string::npos);
  EXPECT_EQ(Fen(), before);
  EXPECT_EQ(dir.Read("game.001"), "       e4\n       d5\n");
  EXPECT_NE(Run("force").find("usage:  force <move>\n"), std::string::npos);
}

TEST_F(Game, ReadAGameFile) {
  dir.Write("game.pgn",
            "[Event \"Test\"]\n[White \"Alpha\"]\n[WhiteElo \"2100\"]\n[Black \"Beta\"]\n\n"
            "1. e4 {best by test} e5 (1... c5 2. Nf3) 2. Nf3 Nc6\r\n3. Bb5 1-0\n");
  Run("read " + dir.File("game.pgn"));
  EXPECT_EQ(Fen(), "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq");
  const std::string pgn = Run("savegame");
  for (const char* text : {"[Event \"Test\"]", "[White \"Alpha\"]", "[WhiteElo \"2100\"]",
                           "[Black \"Beta\"]", "\n1. e4 e5 2. Nf3 Nc6 3. Bb5 "})
    EXPECT_NE(pgn.find(text), std::string::npos) << text << " in " << pgn;
  dir.Write("more.pgn", "3... a6 4. Ba4\n");
  Run("reada " + dir.File("more.pgn"));
  EXPECT_EQ(Fen(), "r1bqkbnr/1ppp1ppp/p1n5/4p3/B3P3/5N2/PPPP1PPP/RNBQK2R b KQkq");
  EXPECT_NE(Run("read nowhere.pgn").find("file nowhere.pgn does not exist.\n"),
            std::string::npos);
  // One game is read: the next game's first tag, a FEN tag too, ends it
  // and leaves its board alone.
  dir.Write("two.pgn",
            "[Event \"a\"]\n\n1. e4 *\n[FEN \"4k3/8/8/8/8/8/P2q4/4K3 w - - 0 1\"]\n"
            "1... Qxe1 2. a3 *\n\n[Event \"b\"]\n\n1. d4 *\n");
  Run("read " + dir.File("two.pgn"));
  EXPECT_EQ(Fen(), "rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq");
  // An illegal move ends the reading: what follows would not fit.
  dir.Write("broken.pgn", "[Event \"a\"]\n\n1. e4 e5\n2. Qxf7 Nc6 3. d4 *\n");
  const std::string stopped = Run("read " + dir.File("broken.pgn"));
  EXPECT_NE(stopped.find("ERROR!  move 2: Qxf7 is illegal (line 4)\n"), std::string::npos)
      << stopped;
  EXPECT_EQ(Fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq");
  // A FEN tag sets the game's start up.
  dir.Write("fen.pgn", "[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - -\"]\n\n1. e4 Kd7\n");
  Run("read " + dir.File("fen.pgn"));
  EXPECT_EQ(Fen(), "8/3k4/8/8/4P3/8/8/4K3 w  -");
  // A FEN that is no legal position (the side not to move in check): no
  // move of its game is read.
  dir.Write("bad.pgn", "[FEN \"4k3/8/8/8/8/8/P2q4/4K3 b - - 0 1\"]\n\n1... Qxe1 2. a3 *\n");
  const std::string out = Run("read " + dir.File("bad.pgn"));
  EXPECT_NE(out.find("Illegal position, using normal initial chess position\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("its moves are not read"), std::string::npos) << out;
  EXPECT_EQ(Fen(), kStart);
}

TEST_F(Game, ReadMovesFromTheConsole) {
  session.SendRaw("read\ne4\nbogus\ne5\nexit\n");
  EXPECT_TRUE(session.Expect("type \"exit\" to terminate.\n"));
  EXPECT_TRUE(session.Expect("read.White(1): "));
  EXPECT_TRUE(session.Expect("read.Black(1): "));
  EXPECT_TRUE(session.Expect("illegal move.\n"));
  session.Sync();
  EXPECT_EQ(Fen(), "rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq");
}

TEST_F(Game, FlipAndFlop) {
  Run("flip");
  Run("flip");
  EXPECT_EQ(Fen(), kStart);
  Run("flop");
  Run("flop");
  EXPECT_EQ(Fen(), kStart);
  // The en-passant square follows the board.
  Run("setboard 4k3/8/8/8/3pP3/8/8/4K3 b - e3");
  Run("flip");
  EXPECT_EQ(Fen(), "4k3/8/8/3Pp3/8/8/8/4K3 w  - e6");
  Run("setboard 4k3/8/8/3pP3/8/8/8/4K3 w - d6");
  Run("flop");
  EXPECT_EQ(Fen(), "3k4/8/8/3Pp3/8/8/8/3K4 w  - e6");
  EXPECT_NE(Run("perft 1").find("total moves=7  time="), std::string::npos);
  // A king that left its square keeps no castling move.
  Run("setboard r3k2r/8/8/8/8/8/8/R3K2R w KQkq -");
  Run("flop");
  const std::string flopped = Run("perft 2");
  Run("setboard r2k3r/8/8/8/8/8/8/R2K3R w - -");
  const std::string plain = Run("perft 2");
  EXPECT_EQ(flopped.substr(0, flopped.find("  time")), plain.substr(0, plain.find("  time")));
}

struct Exchange {
  const char* line;
  const char* answer;
};

TEST_F(Game, ClockAndLimitCommands) {
  const Exchange cases[] = {
      {"level 0 5 3", " game/5 minutes primary time control\nincrement 3 seconds.\n"},
      {"clock", "time remaining   0:05 (Tavlin)    0:05 (opponent).\n"
                "Sudden-death time control in effect\n"},
      {"level 40 120 0", "40 moves/120 minutes primary time control\n"
                         "40 moves/120 minutes secondary time control\n"},
      {"clock", "time remaining   2:00 (Tavlin)    2:00 (opponent).\n"
                "40 moves to next time control (Tavlin)\n"},
      {"time", "60 moves/30 minutes primary time control\n"
               "60 moves/30 minutes secondary time control\n"},
      {"time sd 5", " game/5 minutes primary time control\n"},
      {"time 40 90 sd 30 10", "40 moves/90 minutes primary time control\n"
                              "game/30 minutes secondary time control\n"
                              "increment 10 seconds.\n"},
      {"settc 10 1:30 45", "time remaining:  90:00 (tavlin).\n"
                           "time remaining:  45:00 (opponent).\n"
                           "10 moves to next time control (Tavlin)\n"},
      // A mistyped time is refused whole rather than read without the typo.
      {"clock 1x:30", "illegal character in time, please re-enter\n"},
      {"operator 1:30", "reserving 90 seconds per move for operator overhead.\n"},
      {"clock 1", "ERROR:  remaining time less than operator time\n"
                  "ERROR:  resetting operator time to 0:00.\n"
                  "ERROR:  use \"operator n\" command to correct.\n"},
      {"st 2.5", "search time set to 2.50.\n"},
      {"sd 9", "search depth set to 9.\n"},
      {"sn 5000", "search nodes set to 5000.\n"},
      {"mn 12", "move number set to 12\n"},
      {"surplus 2", "time surplus set to   2:00.\n"},
      {"usage 80", "time usage up front set to 50 percent increase/(-)decrease.\n"},
      {"usage -80", "time usage up front set to -50 percent increase/(-)decrease.\n"},
      {"timebook 600 40", "ERROR, factor must be >= 0 and <= 500\n"
                          "ERROR, span must be >= 0 and <= 30\n"},
      {"flag on", "end game on time forfeits\n"},
      {"flag off", "ignore time forfeits\n"},
      {"flag maybe", "ignore time forfeits\n"},
  };
  for (const Exchange& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string seen = Run(c.line);
    EXPECT_NE(seen.find(c.answer), std::string::npos) << seen;
  }
}

TEST_F(Game, ForfeitReachesTheInterface) {
  Run("xboard");
  Run("flag on");
  EXPECT_NE(Run("otime 1").find("0-1 {White ran out of time}\n"), std::string::npos);
  EXPECT_EQ(Run("otime 500").find("ran out of time"), std::string::npos);
}

struct PerftCase {
  const char* fen;
  int depth;
  const char* total;
};

TEST_F(Game, PerftCounts) {
  const PerftCase cases[] = {
      {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -", 4, "197281"},
      {"r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq -", 3, "97862"},
      {"8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - -", 4, "43238"},
      {"r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq -", 3, "9467"},
      {"rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ -", 3, "62379"},
      {"r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P1b1/P1NP1N2/1PP1QPPP/R4RK1 w - -", 3, "89890"},
  };
  for (const PerftCase& c : cases) {
    SCOPED_TRACE(c.fen);
    Run(std::string("setboard ") + c.fen);
    const std::string before = Fen();
    const std::string seen = Run("perft " + std::to_string(c.depth));
    EXPECT_NE(seen.find(std::string("total moves=") + c.total + "  time="), std::string::npos)
        << seen;
    EXPECT_EQ(Fen(), before);
  }
}

TEST_F(Game, PerftRefusesBadDepths) {
  EXPECT_NE(Run("perft").find("usage:  perftest <depth>\n"), std::string::npos);
  for (const char* depth : {"0", "-3", "19", "64", "1000"}) {
    SCOPED_TRACE(depth);
    const std::string seen = Run(std::string("perft ") + depth);
    EXPECT_NE(seen.find("usage:  perft <maxply>\n"), std::string::npos);
    EXPECT_EQ(seen.find("total moves"), std::string::npos);
  }
}

TEST_F(Game, PerfRuns) {
  Run("setboard 4k3/8/8/8/8/8/8/4K3 w - -");
  const std::string seen = Run("perf");
  EXPECT_NE(seen.find("generated 20000000 moves, time="), std::string::npos) << seen;
  EXPECT_NE(seen.find("generated/made/unmade 20000000 moves, time="), std::string::npos);
  EXPECT_NE(seen.find("moves per second\n"), std::string::npos);
  EXPECT_EQ(Fen(), "4k3/8/8/8/8/8/8/4K3 w  -");
}

TEST_F(Game, BadInputLeavesTheGameAlone) {
  // Black has its king alone, so whatever the engine answers, the lines
  // below stay what they are.
  Run("sd 1");
  Run("setboard 4k3/8/8/8/8/5N2/8/RN2K2R w KQ -");
  Run("e1f1");
  const std::string before = Fen();
  const std::string history = Answer("history");
  std::string junk;
  junk += "xyzzy\n";
  junk += "Qh5\n";               // no queen
  junk += "Nd2\n";               // two knights can go there
  junk += "e2e4\n";              // no pawn there
  junk += "Ke9\n";
  junk += ";;;\n=\n\t\t\n";
  junk += std::string("\x01\x02\xff\x7f\x00\x1b[2J", 10) + "\n";
  junk += "sd 5" + std::string(10000, ' ') + "ping 77\n";  // one long line
  junk += "sd 6" + std::string(600, ' ') + "ping 78\n";
  junk += "reset\nlevel 1\nsettc 1 2\nname\nrating 3\npgn White\n";
  session.SendRaw(junk);
  const std::string seen = session.Sync();
  EXPECT_NE(seen.find("Illegal move: xyzzy\n"), std::string::npos);
  EXPECT_NE(seen.find("Illegal move: Qh5\n"), std::string::npos);
  EXPECT_NE(seen.find("Illegal move (ambiguous): Nd2\n"), std::string::npos);
  EXPECT_NE(seen.find("ERROR!  input line too long, cut to 511 characters\n"),
            std::string::npos);
  EXPECT_NE(seen.find("search depth set to 5.\n"), std::string::npos);
  EXPECT_NE(seen.find("search depth set to 6.\n"), std::string::npos);
  EXPECT_EQ(seen.find("pong 77"), std::string::npos);
  EXPECT_EQ(seen.find("pong 78"), std::string::npos);
  EXPECT_EQ(Fen(), before);
  EXPECT_EQ(Answer("history"), history);
}

TEST_F(Game, HugeMoveNumbersLeaveTheRecordAlone) {
  // Move numbers beyond any game are refused; the largest one taken still
  // lists and counts only the moves the record holds.
  RecordOnly();
  for (const char* move : {"e2e4", "e7e5"}) Run(move);
  const std::string history = "    white       black\n  1  e4          e5        \n";
  for (const char* number : {"100000000", "2000000000", "-2000000000", "0"}) {
    EXPECT_NE(Run(std::string("mn ") + number).find("is out of range (1 to 10000)"),
              std::string::npos)
        << number;
    EXPECT_EQ(Answer("history"), history) << number;
  }
  Run("mn 10000");
  EXPECT_EQ(Answer("history"), history);
  EXPECT_NE(Answer("savegame").find("\n1. e4 e5 *\n"), std::string::npos);
  Run("reset 10000");
  EXPECT_EQ(Answer("history"), history);
  EXPECT_NE(Run("reset -2000000000").find("is out of range (0 to 100000)"), std::string::npos);
  Run("mn 2");
  EXPECT_EQ(Answer("history"), history);
}

TEST_F(Game, LastLineWithoutLineFeed) {
  session.SendRaw("sd 3\nping 9");
  session.CloseInput();
  EXPECT_TRUE(session.Expect("pong 9\n"));
  EXPECT_EQ(session.Finish(), 0);
}

// The end of input ends the program cleanly wherever it comes.
TEST(EndOfInput, AtAnyPoint) {
  const std::string script =
      "sd 1\nsetboard 4k3/8/8/8/8/8/4P3/4K3 w - -\ne2e4\nperft 2\nread\nKd7\nexit\nsavegame\n"
      "history\nlevel 0 5 0\nundo\n";
  for (size_t cut = 0; cut <= script.size(); cut += 7) {
    SCOPED_TRACE(cut);
    ScratchDir dir;
    const Transcript t = RunSession({{}, {}, dir.path}, script.substr(0, cut));
    EXPECT_EQ(t.exit_code, 0) << t.output;
  }
}

}  // namespace

namespace {

TEST_F(Game, LogCommand) {
  RecordOnly();
  Run("e2e4");
  Run("sd 4");
  // The last four lines of the log: the answer to "sd 4", the ping before
  // this line and its pong, and this line.
  const std::string tail = Answer("log +4");
  EXPECT_EQ(tail, "search depth set to 4.\nping 1004\npong 1004\nlog +4\n");
  // While a log is open, log on keeps it and the game record.
  Run("log on");
  EXPECT_FALSE(dir.Exists("log.002"));
  EXPECT_FALSE(dir.Exists("game.002"));
  Run("log off");
  EXPECT_FALSE(dir.Exists("log.001"));
  // A new pair keeps the game under way.
  Run("log on");
  EXPECT_EQ(dir.Read("game.002"), "       e4\n");
  Run("undo");
  EXPECT_EQ(Fen(), kStart);
  Run("log off");
  EXPECT_FALSE(dir.Exists("log.002"));
  EXPECT_NE(Run("log").find("usage:  log on|off|n [filename]\n"), std::string::npos);
}

}  // namespace
