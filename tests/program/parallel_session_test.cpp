// The engine on several threads, as a user or an interface drives it: the
// thread commands, helpers that come and go with new games and settings,
// and searches that are stopped while helpers work.
#include <dirent.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/program/session.h"

namespace {

// Threads of the running program (the sanitizers may add their own, so
// tests compare against the count before any helper exists).
int Tasks(const Session& s) {
  const std::string path = "/proc/" + std::to_string(s.pid()) + "/task";
  DIR* dir = opendir(path.c_str());
  if (!dir) return -1;
  int n = 0;
  while (dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') n++;
  closedir(dir);
  return n;
}

// The program's threads without helpers, once a sanitizer has started any
// thread of its own (it does so with the first helper).
int BaseTasks(Session& s) {
  s.Send("mt 2");
  s.Send("go");
  if (!s.Expect("move ", 180000)) return -1;
  s.Send("force");
  s.Send("mt 1");
  s.Send("new");
  s.Send("ping 99");
  if (!s.Expect("pong 99\n", 180000)) return -1;
  return Tasks(s);
}

// A pong within a bound far beyond any machine: every earlier line has run.
bool SyncSlowly(Session& s, int id) {
  s.Send("ping " + std::to_string(id));
  return s.Expect("pong " + std::to_string(id) + "\n", 180000);
}

class ParallelSession : public ::testing::Test {
 protected:
  SessionOptions Console() { return {{}, {}, dir.path}; }
  SessionOptions Xboard() { return {{"xboard"}, {}, dir.path}; }
  ScratchDir dir;
};

}  // namespace

TEST_F(ParallelSession, ThreadCommandsAnswerAndRefuseBadCounts) {
  struct Case {
    const char* line;
    const char* answer;
  };
  const Case cases[] = {
      {"mt", "usage:  smpmt=<threads>"},
      {"mt 4", "max threads set to 4"},
      {"smpmt=3", "max threads set to 3"},
      {"mt 0", "parallel threads disabled."},
      {"mt 12", "ERROR - Tavlin was compiled with CPUS=8.  mt can not exceed this value.\n"},
      {"mt -1", "ERROR.  mt can not be negative"},
      {"mt four", "ERROR.  mt needs a whole number, not \"four\""},
      {"smpgroup", "usage:  smpgroup <threads>"},
      {"smpgroup 2", "maximum thread group size set to 2"},
      {"smpmin", "usage:  smpmin <plies>"},
      {"smpmin 30", "minimum thread depth set to 30%"},
      {"smpnice", "usage:  smpnice 0|1"},
      {"smpnice 1", "SMP terminate extra processes when idle"},
      {"smpnice 0", "SMP keep extra processes when idle"},
      {"smproot", "usage:  smproot 0|1"},
      {"smproot 0", "SMP search split at ply > 1"},
      {"smproot 1", "SMP search split at ply >= 1"},
  };
  Session s(Console());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    s.Send(c.line);
    const std::string seen = s.Sync();
    EXPECT_NE(seen.find(c.answer), std::string::npos) << seen;
  }
  // Too many threads leave eight; a negative count changes nothing.
  s.Send("mt 12");
  EXPECT_NE(s.Sync().find("max threads set to 8"), std::string::npos);
  s.Send("mt -1");
  s.Send("xboard");
  EXPECT_NE(s.Sync().find("(8 cpus)"), std::string::npos);
  EXPECT_EQ(s.Finish(), 0);
}

TEST_F(ParallelSession, HelperThreadsFollowTheCountAndNewGames) {
  Session s(Xboard());
  s.Send("easy");
  s.Send("sd 4");
  const int base = BaseTasks(s);
  ASSERT_GT(base, 0);
  s.Send("mt 8");
  ASSERT_TRUE(SyncSlowly(s, 2));
  EXPECT_EQ(Tasks(s), base) << "helpers start with the next search";
  s.Send("new");
  s.Send("sd 4");  // new lifts the depth limit
  s.Send("go");
  ASSERT_TRUE(s.Expect("move ", 180000)) << s.output();
  ASSERT_TRUE(SyncSlowly(s, 3));
  EXPECT_EQ(Tasks(s), base + 7);
  s.Send("mt 12");  // eight again: nobody leaves
  ASSERT_TRUE(SyncSlowly(s, 4));
  EXPECT_EQ(Tasks(s), base + 7);
  EXPECT_EQ(LinesWith(s.output(), "ERROR").size(), 1u) << "only the count's";
  s.Send("mt 3");
  ASSERT_TRUE(SyncSlowly(s, 5));
  EXPECT_EQ(Tasks(s), base + 2);
  s.Send("new");
  ASSERT_TRUE(SyncSlowly(s, 6));
  EXPECT_EQ(Tasks(s), base) << "a new game ends the helpers";
  s.Send("sd 4");
  s.Send("go");
  ASSERT_TRUE(s.Expect("move ", 180000)) << s.output();
  ASSERT_TRUE(SyncSlowly(s, 7));
  EXPECT_EQ(Tasks(s), base + 2);
  s.Send("smpnice 1");
  s.Send("force");
  s.Send("go");
  ASSERT_TRUE(s.Expect("move ", 180000)) << s.output();
  ASSERT_TRUE(SyncSlowly(s, 8));
  EXPECT_EQ(Tasks(s), base) << "smpnice without pondering ends them after the search";
  EXPECT_EQ(LinesWith(s.output(), "ERROR").size(), 1u) << s.output();
  EXPECT_EQ(s.Finish(), 0);
}

// A thousand new games, each with a tiny search, switching the thread count
// and the helpers' fate after a search each time.
TEST_F(ParallelSession, RestartStress) {
  Session s(Xboard());
  s.Send("easy");
  // Small tables, so that the thousand new games spend their time on the
  // threads rather than on clearing them.
  s.Send("hash 48K");
  s.Send("hashp 16K");
  const int base = BaseTasks(s);
  ASSERT_GT(base, 0);
  constexpr int kCycles = 1000;
  for (int i = 0; i < kCycles; i++) {
    std::string cycle = "new\n";
    cycle += i % 2 ? "mt 8\n" : "mt 1\n";
    cycle += (i / 2) % 2 ? "smpnice 1\n" : "smpnice 0\n";
    cycle += "easy\nsd 2\ngo\n";  // new lifts the depth limit
    s.SendRaw(cycle);
    // "force" waits for the move: sent during the search it would stop it
    // without one.
    ASSERT_TRUE(s.Expect("move ", 180000)) << "no move in cycle " << i;
    s.Send("force");
  }
  ASSERT_TRUE(SyncSlowly(s, 4));
  EXPECT_EQ(s.output().find("ERROR"), std::string::npos) << s.output();
  EXPECT_EQ(s.output().find("llegal"), std::string::npos) << s.output();
  // The last cycle ended its helpers (smpnice); the next search starts the
  // count asked for, and a lower count ends the surplus.
  EXPECT_EQ(Tasks(s), base);
  s.Send("smpnice 0");
  s.Send("new");
  s.Send("sd 2");
  s.Send("mt 5");
  s.Send("go");
  ASSERT_TRUE(s.Expect("move ", 180000));
  ASSERT_TRUE(SyncSlowly(s, 2));
  EXPECT_EQ(Tasks(s), base + 4);
  s.Send("mt 1");
  ASSERT_TRUE(SyncSlowly(s, 3));
  EXPECT_EQ(Tasks(s), base);
  EXPECT_EQ(s.Finish(), 0);
}

// Input during a search on eight threads is still seen: "?" plays at once,
// "quit" ends the program.
TEST_F(ParallelSession, MoveNowAndQuitDuringAnEightThreadSearch) {
  {
    Session s(Xboard());
    s.Send("mt 8");
    s.Send("easy");
    s.Send("post");
    s.Send("st 600");
    s.Send("go");
    ASSERT_TRUE(s.Expect("\t", 180000)) << s.output();  // its first thinking line
    s.Send("?");
    EXPECT_TRUE(s.Expect("move ", 180000)) << s.output();
    EXPECT_EQ(s.output().find("llegal"), std::string::npos) << s.output();
    EXPECT_EQ(s.Finish(180000), 0);
  }
  {
    Session s(Xboard());
    s.Send("mt 8");
    s.Send("easy");
    s.Send("post");
    s.Send("st 600");
    s.Send("go");
    ASSERT_TRUE(s.Expect("\t", 180000)) << s.output();
    s.Send("quit");
    EXPECT_EQ(s.Finish(180000), 0);
  }
}

// An interface asks for the status of an analysis on eight threads while the
// helpers reorder the root list and merge their counts.
TEST_F(ParallelSession, StatusDuringAnEightThreadAnalysis) {
  Session s(Xboard());
  s.Send("mt 8");
  s.Send("post");
  s.Send("analyze");
  // A few iterations in, where the helpers have work.
  for (int line = 0; line < 8; line++) ASSERT_TRUE(s.Expect("\t", 180000)) << s.output();
  for (int i = 0; i < 3; i++) {
    s.Send(".");
    EXPECT_TRUE(s.Expect("stat01: ", 180000)) << s.output();
  }
  s.Send("exit");
  ASSERT_TRUE(SyncSlowly(s, 1));
  EXPECT_EQ(s.Finish(180000), 0);
}
