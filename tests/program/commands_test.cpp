// The command interpreter as a console user and an interface meet it.
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

// Every test gets a fresh fixture and with it a fresh scratch directory, so files one test leaves
// cannot reach another. Sessions of the same test share the directory, which lets a test write a
// file for the engine to read and read back what the engine wrote.
class Commands : public ::testing::Test {
 protected:
  // With no arguments the engine starts as a console program; the interface tests pass "xboard".
  // The list is taken by value so that it can be moved into the result.
  SessionOptions Options(std::vector<std::string> arguments = {}) {
    return {std::move(arguments), {}, dir.path};
  }
  // Sessions are locals of the test bodies, so they are destroyed before this member and the
  // directory outlasts them.
  ScratchDir dir;
};

// The answer is looked for anywhere in the output, so a fragment is enough, but it must be
// distinctive enough to tell one row from another.
struct Abbreviation {
  const char* typed;
  const char* answer;  // text the row it reaches prints
};

// Each typed word reaches the first row, in test order, that it begins.
TEST_F(Commands, AbbreviationsReachTheirRows) {
  // For example, "p", "pe" and "per" also begin perftest and personality, yet must give the path
  // usage, so that row has to come first. "perft" and "perso" no longer begin perspath and fall
  // through to their own rows. Reordering the interpreter's rows can therefore break cases here.
  const Abbreviation cases[] = {
      {"s", "usage:  smpgroup <threads>"},
      {"p", "usage:  bookpath|perspath|logpath|tbpath <path>"},
      {"pe", "usage:  bookpath|perspath|logpath|tbpath <path>"},
      {"per", "usage:  bookpath|perspath|logpath|tbpath <path>"},
      {"perft", "usage:  perftest <depth>"},
      {"perso", "usage:  personality load|save <filename>"},
      {"d", "       +---+---+---+---+---+---+---+---+\n"},
      {"e", "pondering disabled."},
      {"ha", "pondering enabled."},
      {"ed", "Illegal move: ed"},
      {"r", "Illegal move: r"},  // random answers "not a command" at the console
      {"res", "usage:  reset <movenumber>"},
      {"set", "usage:  settc <moves> <ctime> <otime>"},
      {"st", "usage:  st <time>"},
      {"su", "time surplus set to   0.00."},
      {"u", "usage:  usage <percentage>"},
      {"w", "usage:  whisper <level>"},
      {"whi", "usage:  whisper <level>"},
      {"wi", "usage:  wild <value>"},
      {"v", "command=[v]"},
      {"in", "usage:  input <filename>"},
      {"o", "usage:  operator <seconds>"},
      {"ot", "usage:  otime <time(unit=.01 secs))>"},
      {"n", "usage:  name <name>"},
      {"rat", "usage:  rating <tavlin> <opponent>"},
      {"pg", "usage:  pgn <tag> <value>"},
      {"sd", "usage:  sd <depth>"},
      {"depth", "usage:  depth <n>"},
      {"dept", "Illegal move"},  // depth matches exactly only
      {"sn", "usage:  sn <nodes>"},
      {"mn", "usage:  mn <number>"},
      {"flag", "usage:  flag on|off"},
      {"timeb", "usage:  timebook <percentage> <move span>"},
      {"timel", "usage:  timeleft <wtime> <btime>"},
      {"lev", "usage:  level <nmoves> <stime> <inc>"},
      {"log", "usage:  log on|off|n [filename]"},
      {"dr x", "usage: draw accept|decline|offer|nooffer"},
      {"co", "playing a computer!"},
  };
  // One session serves all the cases, so settings and moves carry over from one to the next; a
  // case added in the middle runs in the state the earlier ones left.
  Session session(Options());
  session.Send("sd 1");  // "v" makes the engine move: at once
  for (const Abbreviation& c : cases) {
    SCOPED_TRACE(c.typed);
    session.Send(c.typed);
    // Sync returns what came since the last one, up to its own pong, so the text belongs to this
    // word alone.
    const std::string seen = session.Sync();
    EXPECT_NE(seen.find(c.answer), std::string::npos) << seen;
  }
}

// The check is for the absence of a complaint: a line may print something else, but must be taken
// neither for a move nor for a command with missing arguments.
TEST_F(Commands, WordsThatAnswerNothing) {
  Session session(Options());
  for (const char* line : {"t", "ti", "title x", "echo hello", "eot", "accepted ping", "# comment",
                           "", "   ", "?", "whit", "black", "white", "playother", "post",
                           "nopost"}) {
    SCOPED_TRACE(line);
    session.Send(line);
    const std::string seen = session.Sync();
    EXPECT_EQ(seen.find("Illegal"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("usage"), std::string::npos) << seen;
  }
}

TEST_F(Commands, DisplayShowsTheBoardAndSwitchesOutputLevels) {
  Session session(Options());
  session.Send("setboard rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -");
  session.Send("d");
  std::string seen = session.Sync();
  // This is the fourth rank from a to h: the fifth cell holds the white pawn the FEN put on e4.
  EXPECT_NE(seen.find("    4  |   | . |   | . |-P-| . |   | . |"), std::string::npos) << seen;
  session.Send("display *");
  seen = session.Sync();
  EXPECT_NE(seen.find("display general messages.\n"), std::string::npos) << seen;
  EXPECT_EQ(seen.find("display ply-1 node counts"), std::string::npos) << seen;
  // "n" is notime; after nogeneral its own message is no longer shown.
  session.Send("display n");
  EXPECT_NE(session.Sync().find("don't display time for moves played in game.\n"),
            std::string::npos);
  session.Send("display nogeneral");
  EXPECT_EQ(session.Sync().find("informational"), std::string::npos);
  // The confirmation is itself a general message, so seeing it again shows that the switch takes
  // effect before the text is printed.
  session.Send("display general");
  EXPECT_NE(session.Sync().find("display informational messages.\n"), std::string::npos);
}

TEST_F(Commands, QuitAndItsAbbreviations) {
  for (const char* word : {"q", "quit", "en", "end"}) {
    SCOPED_TRACE(word);
    // Each word ends its engine, so each needs a session of its own.
    Session session(Options());
    session.Send(word);
    // An exit code of 0 could also come from the input running out. The unanswered ping shows that
    // the engine stopped at the word itself.
    session.Send("ping 5");
    EXPECT_EQ(session.Finish(), 0);
    EXPECT_EQ(session.output().find("pong 5"), std::string::npos);
  }
}

TEST_F(Commands, ProtocolVersion) {
  Session session(Options({"xboard"}));
  // This takes the start-up text and pong 1000 out of the way, so the next Sync can be compared
  // whole and ends in pong 1001.
  session.Sync();
  session.Send("protover 2");
  EXPECT_EQ(session.Sync(),
            "feature ping=1 setboard=1 san=1 time=1 draw=1\n"
            "feature sigint=0 sigterm=0 reuse=1 analyze=1\n"
            "feature myname=\"Tavlin-22.0\" name=1\n"
            "feature playother=1 colors=0\n"
            "feature variants=\"normal,nocastle\"\n"
            "feature done=1\n"
            "pong 1001\n");
  // Version 1 gets no feature lines: the sync's own pong is all that comes back.
  session.Send("protover 1");
  EXPECT_EQ(session.Sync(), "pong 1002\n");
  session.Send("protover 4");
  EXPECT_EQ(session.Sync(), "ERROR, bogus xboard protocol version received.\npong 1003\n");
}

// A ping is answered with its number, 0 too; one without a number is no
// ping.
TEST_F(Commands, PingAnswersItsNumber) {
  struct Case {
    const char* line;
    const char* pong;  // nullptr: none
  };
  const Case cases[] = {
      {"ping 17", "pong 17\n"}, {"ping -3", "pong -3\n"}, {"ping 0", "pong 0\n"},
      {"ping", nullptr},         {"ping abc", nullptr},
  };
  Session session(Options({"xboard"}));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    session.Send(c.line);
    const std::vector<std::string> pongs = LinesWith(session.Sync(), "pong");
    // "ping 17" gives two lines, pong 17 and the sync's, while "ping abc" leaves just the latter.
    // The assertion must stay fatal, and the requested pong comes first because lines are answered
    // in order.
    ASSERT_EQ(pongs.size(), c.pong ? 2u : 1u);  // the last is the sync's own
    if (c.pong) {
      EXPECT_EQ(pongs[0] + "\n", c.pong);
    }
  }
}

TEST_F(Commands, XboardModeHidesGeneralMessages) {
  Session session(Options());
  // Seeing the message at the console first gives meaning to its absence after the switch to
  // xboard.
  session.Send("hard");
  EXPECT_NE(session.Sync().find("pondering enabled."), std::string::npos);
  session.Send("xboard");
  const std::string greeting = session.Sync();
  EXPECT_NE(greeting.find("\ntellicsnoalias set 1 Tavlin v22.0 (1 cpus)\n"
                          "tellicsnoalias kibitz Hello from Tavlin v22.0! (1 cpus)\n"),
            std::string::npos);
  session.Send("hard");
  session.Send("xboard");  // a second time changes nothing
  const std::string quiet = session.Sync();
  EXPECT_EQ(quiet.find("pondering"), std::string::npos);
  EXPECT_EQ(quiet.find("tellicsnoalias"), std::string::npos);
  // Xboard's status request gets its empty line; at the console "." is a move.
  session.Send(".");
  EXPECT_NE(session.Sync().find("stat01: 0 0 0 0 0\n"), std::string::npos);
}

TEST_F(Commands, ShellEscape) {
  Session console(Options());
  console.Send("!echo typed > typed.txt");
  // The Sync also makes the test wait until the command has run, before the file is read.
  console.Sync();
  EXPECT_EQ(dir.Read("typed.txt"), "typed\n");

  // Under an interface the line is ignored.
  Session board(Options({"xboard"}));
  board.Send("!echo interface > interface.txt");
  board.Sync();
  EXPECT_FALSE(dir.Exists("interface.txt"));

  // The start-up file, a command file named by input and the command line
  // may run it, each line once, also one that names a log.
  dir.Write("tavlin.rc", "!echo rc > rc.txt\n");
  dir.Write("commands.txt", "!echo file > file.txt\n");
  // The log line appends, so running it twice would leave "log" twice and fail the comparison
  // below; a plain ">" would hide a second run.
  Session files(Options({"!echo argument > argument.txt", "!echo log >> log.txt"}));
  files.Send("input commands.txt");
  files.Sync();
  EXPECT_EQ(dir.Read("file.txt"), "file\n");
  EXPECT_EQ(dir.Read("rc.txt"), "rc\n");
  EXPECT_EQ(dir.Read("argument.txt"), "argument\n");
  EXPECT_EQ(dir.Read("log.txt"), "log\n");
  EXPECT_EQ(files.output().find("shell command refused"), std::string::npos);
}

TEST_F(Commands, InputFiles) {
  // The file's lines run in order; its last line needs no line feed; at its
  // end reading goes back to standard input, which keeps what it had.
  dir.Write("a.txt", "sd 11\nping 1\nsd 12");
  Session session(Options());
  // Both lines go out in one piece, so "ping 2" may already have been read in when the file is
  // opened. It must be neither lost nor answered before the file's lines, which the order of the
  // Expect calls checks.
  session.SendRaw("input a.txt\nping 2\n");
  EXPECT_TRUE(session.Expect("search depth set to 11.\n"));
  EXPECT_TRUE(session.Expect("pong 1\n"));
  EXPECT_TRUE(session.Expect("search depth set to 12.\n"));
  EXPECT_TRUE(session.Expect("pong 2\n"));
  // "exit" leaves the file at once.
  dir.Write("b.txt", "sd 13\nexit\nsd 14\n");
  session.Send("input b.txt");
  const std::string seen = session.Sync();
  EXPECT_NE(seen.find("search depth set to 13."), std::string::npos);
  EXPECT_EQ(seen.find("search depth set to 14."), std::string::npos);
  session.Send("input missing.txt");
  EXPECT_NE(session.Sync().find("file does not exist.\n"), std::string::npos);
}

TEST_F(Commands, DrawResultAndRating) {
  Session session(Options());
  const std::pair<const char*, const char*> cases[] = {
      {"draw accept", "accept draw offers\n"},
      {"draw decline", "decline draw offers\n"},
      {"draw offer", "offer draws\n"},
      {"draw nooffer", "do not offer draws\n"},
      {"draw maybe", "usage: draw accept|decline|offer|nooffer\n"},
      {"rating 1", "usage:  rating <tavlin> <opponent>\n"},
      {"name", "usage:  name <name>\n"},
      {"name Smith", "Tavlin 22.0 vs Smith\ntellicsnoalias kibitz Hello from Tavlin v22.0! (1 cpus)\n"},
  };
  // The last case also sets the opponent's name, which the saved game below needs for its White
  // tag.
  for (const auto& [line, answer] : cases) {
    SCOPED_TRACE(line);
    session.Send(line);
    EXPECT_NE(session.Sync().find(answer), std::string::npos);
  }
  session.Send("result 0-1");
  // Without a file name the game is printed, so the tags can be checked in the output.
  session.Send("savegame");
  const std::string pgn = session.Sync();
  EXPECT_NE(pgn.find("[White \"Smith\"]"), std::string::npos) << pgn;
  EXPECT_NE(pgn.find("[Black \"Tavlin 22.0\"]"), std::string::npos);
  EXPECT_NE(pgn.find("[Result \"0-1\"]"), std::string::npos);
}

}  // namespace
