// Whole games through the xboard protocol: two engines relayed move by move
// with their clocks, the way an interface runs a match between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "tests/program/session.h"

namespace {

int64_t NowMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

const std::regex kResultLine(R"((1-0|0-1|1/2-1/2) \{[^}]+\})");

// One engine under the relay, with the clock the interface keeps for it.
struct Player {
  explicit Player(const ScratchDir& dir)
      : session(SessionOptions{{"xboard"}, {}, dir.path}) {}
  Session session;
  int clock_cs = 0;
  std::string name;
};

// The next whole line of output; false when none comes in time.
bool NextLine(Session& s, std::string* line, int timeout_ms) {
  const size_t from = s.cursor();
  if (!s.Expect("\n", timeout_ms)) return false;
  *line = s.output().substr(from, s.cursor() - from - 1);
  return true;
}

struct GameReport {
  std::string result;        // the first result line either engine sent
  std::vector<std::string> faults;
  int plies = 0;
};

// Lines that no engine should ever send to an interface.
bool IsFault(const std::string& line) {
  return line.find("Illegal move") != std::string::npos ||
         line.find("llegal") != std::string::npos ||
         line.find("ERROR") != std::string::npos ||
         line.find("Error") != std::string::npos;
}

struct Control {
  std::string command;  // "level ..." or "st ..."
  int start_cs;         // each clock at the start (level only)
  int increment_cs;
  bool clocks;          // whether the clocks can run out
};

void StartGame(Player& p, const Control& c) {
  p.session.Send("new");
  p.session.Send("post");
  p.session.Send("hard");
  p.session.Send(c.command);
  p.clock_cs = c.start_cs;
  const std::string sync = p.session.Sync();
  ASSERT_EQ(sync.find("<no pong"), std::string::npos) << sync;
}

void SendClocks(Player& to_move, const Player& other) {
  to_move.session.Send("time " + std::to_string(to_move.clock_cs));
  to_move.session.Send("otime " + std::to_string(other.clock_cs));
}

// Relays moves between the two players until one of them sends a result.
GameReport PlayGame(Player& white, Player& black, const Control& control, int max_plies) {
  GameReport report;
  StartGame(white, control);
  StartGame(black, control);
  Player* mover = &white;
  Player* other = &black;
  SendClocks(white, black);
  white.session.Send("go");
  int64_t started = NowMs();
  int started_cpu = white.session.ProcessorTime();
  auto check = [&](Player& p, const std::string& line) {
    if (IsFault(line)) report.faults.push_back(p.name + ": " + line);
    if (report.result.empty() && std::regex_match(line, kResultLine)) report.result = line;
    if (line.find("offer draw") == 0) {
      // An interface passes the offer on to the opponent.
      Player& opponent = &p == mover ? *other : *mover;
      opponent.session.Send("draw");
    }
  };
  while (report.result.empty() && report.plies < max_plies) {
    std::string line;
    if (!NextLine(mover->session, &line, 120000)) {
      report.faults.push_back(mover->name + ": no move in 120 s");
      break;
    }
    check(*mover, line);
    if (line.rfind("move ", 0) != 0) continue;
    // The clock is charged the time the engine took, but never more than
    // the processor time it got: on a loaded machine the wait for a
    // processor is the machine's, and a loss on time must be the engine's.
    int used_cs = static_cast<int>((NowMs() - started) / 10);
    const int cpu_now = mover->session.ProcessorTime();
    if (started_cpu >= 0 && cpu_now >= started_cpu)
      used_cs = std::min(used_cs, cpu_now - started_cpu);
    report.plies++;
    if (control.clocks) {
      mover->clock_cs -= used_cs;
      if (mover->clock_cs < 0)
        report.faults.push_back(mover->name + ": lost on time at ply " +
                                std::to_string(report.plies));
      mover->clock_cs += control.increment_cs;
    }
    // The mover ponders now; a ping is answered at once, and a result that
    // belongs to its move arrives after the move line.
    const std::string after = mover->session.Sync();
    for (size_t at = 0, end; (end = after.find('\n', at)) != std::string::npos; at = end + 1)
      check(*mover, after.substr(at, end - at));
    if (!report.result.empty()) break;
    SendClocks(*other, *mover);
    other->session.Send(line.substr(5));
    started = NowMs();
    started_cpu = other->session.ProcessorTime();
    std::swap(mover, other);
  }
  for (Player* p : {&white, &black}) {
    p->session.Send("force");
    p->session.Send("result " + (report.result.empty() ? std::string("*") : report.result));
    const std::string rest = p->session.Sync();
    for (size_t at = 0, end; (end = rest.find('\n', at)) != std::string::npos; at = end + 1)
      if (IsFault(rest.substr(at, end - at)))
        report.faults.push_back(p->name + ": " + rest.substr(at, end - at));
  }
  return report;
}

class XboardGameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    a = std::make_unique<Player>(dir_a);
    b = std::make_unique<Player>(dir_b);
    a->name = "engine A";
    b->name = "engine B";
    for (Player* p : {a.get(), b.get()}) {
      p->session.Send("protover 2");
      ASSERT_TRUE(p->session.Expect("feature done=1\n"));
    }
  }
  ScratchDir dir_a, dir_b;
  std::unique_ptr<Player> a, b;
};

// Long enough for any game between the two to end by mate, claim or
// agreement; a game still going there points at a missing claim.
constexpr int kMaxPlies = 600;

TEST_F(XboardGameTest, GamesWithClocksAndFixedMoveTimesEndWithResults) {
  const Control controls[] = {
      {"level 0 0:04 0.1", 400, 10, true},
      {"st 0.1", 0, 0, false},
  };
  // Each engine takes each colour once.
  Player* whites[] = {a.get(), b.get()};
  for (int game = 0; game < 2; game++) {
    Player& white = *whites[game];
    Player& black = game == 0 ? *b : *a;
    const GameReport report = PlayGame(white, black, controls[game], kMaxPlies);
    SCOPED_TRACE("game " + std::to_string(game + 1) + " under \"" + controls[game].command +
                 "\"");
    EXPECT_TRUE(report.faults.empty()) << ::testing::PrintToString(report.faults);
    EXPECT_FALSE(report.result.empty()) << "no result after " << report.plies << " plies";
    EXPECT_GT(report.plies, 0);
  }
}

}  // namespace
