// Time allocation for every kind of control, the stop rules, and the clocks.
#include "platform/platform.h"
#include "tests/unit/search_support.h"

namespace {

// Inputs for one allocation, with times in hundredths of a second. The defaults describe 30
// minutes for 60 moves (180000 / 60 = 3000 a move), so a case sets just the fields in which it
// differs. The opponent's clock starts equal to ours, which keeps the ahead and behind rules out
// of cases that don't ask for them.
struct Control {
  int sudden_death = 0;
  int remaining = 180000;
  int opponent = 180000;
  int increment = 0;
  int moves_remaining = 60;
  int moves_out_of_book = 5;
  int fixed = 0;
  int pondering_on = 1;
  int usage = 0;
  int timebook_factor = 0, timebook_span = 0;
  int tc_moves = 60;
  int move_number = 1;
  int type = SEARCH_NORMAL;
};

// Runs TimeSet on one Control and returns the target first, then the hard limit. The engine is
// prepared before the fields are copied in, so settings that Control doesn't carry keep their
// prepared values.
std::pair<int, int> Allot(const Control& c) {
  PrepareSearchEngine();
  SharedState& s = *shared;
  s.tc_sudden_death = c.sudden_death;
  s.tc_time_remaining = c.remaining;
  s.tc_time_remaining_opponent = c.opponent;
  s.tc_increment = c.increment;
  s.tc_moves_remaining = c.moves_remaining;
  s.tc_moves = c.tc_moves;
  s.moves_out_of_book = c.moves_out_of_book;
  s.search_time_limit = c.fixed;
  s.move_number = c.move_number;
  s.timebook_factor = c.timebook_factor;
  s.timebook_span = c.timebook_span;
  ponder = c.pondering_on;
  usage_percent = c.usage;
  TimeSet(c.type);
  // Both are globals outside the shared block, so they are put back by hand for the tests that
  // follow. TimeSet can change usage_percent itself, so it needs this even when the case left it
  // at 0.
  ponder = 1;
  usage_percent = 0;
  return {s.time_limit, s.absolute_time_limit};
}

}  // namespace

TEST(TimeSet, TargetAndHardLimitByControl) {
  struct Case {
    const char* name;
    Control control;
    int target, hard;
  };
  // Lets a table row start from the defaults and change a few fields in place.
  auto make = [](auto f) {
    Control c;
    f(c);
    return c;
  };
  // The expected values can be followed by hand. Sudden death with 60000 left gives 60000 / 29 =
  // 2068 and a hard limit of 7 * 2068 = 14476. Without pondering it is 60000 / 35 = 1714: the hard
  // limit is 7 * 1714 = 11998, and the target drops to three quarters, 1285. With an increment the
  // hard limit is the target plus a quarter of the clock, as in 1604 + 7500 = 9104. The hard limit
  // can lie below the target: one move with 6000 left gives 6000 and 3000.
  const Case cases[] = {
      {"60 moves in 30 minutes, move 1", Control{}, 3000, 21000},
      {"sudden death with increment",
       make([](Control& c) { c.sudden_death = 1, c.remaining = c.opponent = 30000, c.increment = 300, c.moves_out_of_book = 2; }),
       1604, 9104},
      {"first move out of book gets a fifth more",
       make([](Control& c) { c.sudden_death = 1, c.remaining = c.opponent = 30000, c.increment = 300, c.moves_out_of_book = 1; }),
       1925, 9425},
      {"increment, under 3 seconds left: half the increment",
       make([](Control& c) { c.sudden_death = 1, c.remaining = c.opponent = 250, c.increment = 100; }),
       50, 112},
      {"increment, 3 to 6 seconds left: the increment",
       make([](Control& c) { c.sudden_death = 1, c.remaining = c.opponent = 500, c.increment = 100; }),
       100, 225},
      {"sudden death without increment",
       make([](Control& c) { c.sudden_death = 1, c.remaining = c.opponent = 60000; }),
       2068, 14476},
      {"sudden death, no pondering: a 35th, then three quarters",
       make([](Control& c) { c.sudden_death = 1, c.remaining = c.opponent = 60000, c.pondering_on = 0; }),
       1285, 11998},
      {"opponent 32 times ahead: a 96th",
       make([](Control& c) { c.sudden_death = 1, c.remaining = 60000, c.opponent = 2000000; }),
       21, 14476},
      {"opponent 16 times ahead: a 48th",
       make([](Control& c) { c.sudden_death = 1, c.remaining = 60000, c.opponent = 1000000; }),
       43, 14476},
      {"behind, under 30 seconds, no increment: half",
       make([](Control& c) { c.sudden_death = 1, c.remaining = 2500, c.opponent = 2600; }),
       43, 602},
      {"behind, under 10 seconds: 1",
       make([](Control& c) { c.sudden_death = 1, c.remaining = 900, c.opponent = 1000; }),
       1, 217},
      {"fixed time per move",
       make([](Control& c) { c.fixed = 500; }), 500, 500},
      {"the search for a move to ponder: a tenth",
       make([](Control& c) { c.type = SEARCH_PUZZLE; }), 300, 900},
      {"usage +50%", make([](Control& c) { c.usage = 50; }), 4500, 21000},
      {"time book: 10% over 10 moves, just out of book",
       make([](Control& c) { c.timebook_factor = 10, c.timebook_span = 10, c.moves_out_of_book = 0; }),
       3330, 21000},
      {"secondary control, a surplus: twice the average",
       make([](Control& c) { c.move_number = 61, c.moves_remaining = 30; }), 6000, 42000},
      {"capped at three times the primary average",
       make([](Control& c) { c.move_number = 61, c.moves_remaining = 30, c.remaining = 2000000, c.usage = 100; }),
       9000, 42000},
      // Settings can leave a move count at 0; it counts as one move.
      {"no moves left to the control",
       make([](Control& c) { c.moves_remaining = 0, c.remaining = c.opponent = 6000; }), 6000, 3000},
      {"no moves in the control",
       make([](Control& c) { c.tc_moves = 0, c.moves_remaining = 1, c.remaining = c.opponent = 6000; }),
       6000, 3000},
  };
  for (const Case& c : cases) {
    const auto [target, hard] = Allot(c.control);
    EXPECT_EQ(target, c.target) << c.name;
    EXPECT_EQ(hard, c.hard) << c.name;
  }
}

// With 50 left the target comes down to the floor of 1, and TimeSet clears the usage setting
// itself, so the -50 does not survive the call.
TEST(TimeSet, TinyTargetSwitchesUsageOff) {
  PrepareSearchEngine();
  shared->search_time_limit = 0;
  shared->tc_sudden_death = 1;
  shared->tc_time_remaining = 50;
  shared->tc_time_remaining_opponent = 50;
  usage_percent = -50;
  TimeSet(SEARCH_NORMAL);
  EXPECT_EQ(shared->time_limit, 1);
  EXPECT_EQ(usage_percent, 0);
}

namespace {

// Simulates a search that has run for `elapsed` centiseconds.
int CheckAfter(int elapsed, int between_root_moves) {
  // Moving the start back instead of waiting keeps the test fast. A few hundredths may pass before
  // TimeCheck reads the clock, so the cases stay well clear of the thresholds.
  shared->elapsed_start = static_cast<int>(ReadClock()) - elapsed;
  return TimeCheck(tree0, between_root_moves);
}

// Builds a root list whose first `searched` moves are marked as searched, then adds first_flags to
// the first move. `moves` must be at least 1, because entry 0 is written regardless. Depth 8 puts
// the search past iteration 4, where the single-move rule starts to apply.
void RootState(int moves, int searched, int best, int alpha, int last_value, uint32_t first_flags) {
  SharedState& s = *shared;
  s.n_root_moves = moves;
  for (int i = 0; i < moves; i++) s.root_moves[i] = RootMove{0, 0, i < searched ? ROOT_SEARCHED : 0u};
  s.root_moves[0].status |= first_flags;
  s.root_best_value = best;
  s.root_alpha = alpha;
  s.root_value = last_value;
  s.iteration_depth = 8;
}

}  // namespace

TEST(TimeCheck, LimitsWithoutTheClock) {
  PrepareSearchEngine();
  shared->time_limit = 1000;
  shared->absolute_time_limit = 20000;
  tree0->nodes_searched = 5000;
  RootState(20, 5, 10, 0, 10, 0);
  // The node limit is met when the count equals it: 5000 of 5000 stops, 5000 of 5001 goes on.
  // Setting it to 0 afterwards turns the limit off, so the later checks see the other rules alone.
  search_nodes = 5000;
  EXPECT_EQ(CheckAfter(0, 0), 1);
  search_nodes = 5001;
  EXPECT_EQ(CheckAfter(0, 0), 0);
  search_nodes = 0;
  // One legal move: stop past iteration 4, unless pondering.
  RootState(1, 1, 10, 0, 10, 0);
  EXPECT_EQ(CheckAfter(0, 0), 1);
  shared->pondering = 1;
  EXPECT_EQ(CheckAfter(0, 0), 0);
  shared->pondering = 0;
  // Pondering is already off again, so the depth alone accounts for the different answer.
  shared->iteration_depth = 4;
  EXPECT_EQ(CheckAfter(0, 0), 0);
}

TEST(TimeCheck, StopRulesPastTheTarget) {
  PrepareSearchEngine();
  SharedState& s = *shared;
  s.search_time_limit = 0;
  s.time_limit = 1000;
  s.absolute_time_limit = 20000;
  s.tc_time_remaining = 100000;
  struct Case {
    const char* name;
    int elapsed, best, alpha, last_value;
    uint32_t first_flags;
    int searched, between, stop;
  };
  // What counts as trouble is the drop from last_value to best: 10 to -40 is mild, 10 to -100 is
  // worse and 10 to -300 is serious. The elapsed times sit on either side of each multiple of the
  // 1000 target, such as 2400 and 2600 around 2.5 times, or 6900 and 7100 around 7 times.
  const Case cases[] = {
      {"before the target", 500, 10, 0, 10, 0, 5, 0, 0},
      {"past the hard limit", 20500, -500, -600, 10, ROOT_FAIL_LOW, 5, 0, 1},
      {"holding: wait for the next root move", 1100, 10, 0, 10, 0, 5, 0, 0},
      {"holding: at the next root move", 1100, 10, 0, 10, 0, 5, 1, 1},
      {"holding: twice the target in any case", 2100, 10, 0, 10, 0, 5, 0, 1},
      {"first move searched, nothing better", 1100, 0, 0, 10, 0, 1, 0, 1},
      {"in trouble: up to 2.5 times the target", 2400, -100, -200, 10, ROOT_FAIL_LOW, 5, 1, 0},
      {"mild trouble past 2.5 times: next root move", 2600, -40, -200, 10, 0, 5, 1, 1},
      {"serious trouble: up to 7 times the target", 6900, -300, -400, 10, ROOT_FAIL_LOW, 5, 1, 0},
      {"serious trouble past 7 times", 7100, -300, -400, 10, ROOT_FAIL_LOW, 5, 1, 1},
  };
  for (const Case& c : cases) {
    // The limits set above hold for the whole table; only the root state and the elapsed time
    // change between rows.
    RootState(20, c.searched, c.best, c.alpha, c.last_value, c.first_flags);
    EXPECT_EQ(CheckAfter(c.elapsed, c.between), c.stop) << c.name;
  }
  // A fixed time per move ends the search at the target.
  s.search_time_limit = 1000;
  // The same serious trouble that was allowed up to 7 times the target above, now stopped at 1100
  // even between root moves.
  RootState(20, 5, -300, -400, 10, ROOT_FAIL_LOW);
  EXPECT_EQ(CheckAfter(1100, 0), 1);
  // Pondering and analysis never stop on time.
  s.pondering = 1;
  // 30000 is past the target, the hard limit and the fixed time together, so pondering has to
  // override all three.
  EXPECT_EQ(CheckAfter(30000, 1), 0);
  s.pondering = 0;
}

TEST(TimeAdjust, ClocksAndControls) {
  PrepareSearchEngine();
  SharedState& s = *shared;
  s.tc_increment = 100;
  s.tc_time_remaining_opponent = 500;
  // The second argument picks the clock: 1 charges the opponent, 0 charges us.
  TimeAdjust(800, 1);
  EXPECT_EQ(s.tc_time_remaining_opponent, 100);  // never below 0, then the increment
  s.tc_time_remaining = 10000;
  s.tc_moves_remaining = 2;
  TimeAdjust(1000, 0);
  // 10000 - 1000 + 100 = 9100: the time used comes off before the increment goes on.
  EXPECT_EQ(s.tc_time_remaining, 9100);
  EXPECT_EQ(s.tc_moves_remaining, 1);
  // The last move of the control brings the secondary time to both clocks.
  s.tc_sudden_death = 2;
  s.tc_time_remaining_opponent = 4000;
  TimeAdjust(1000, 0);
  // The 90000 and the 30 moves checked below are not set in this test; they come from the prepared
  // engine. The opponent's clock gains the same 90000 but no increment, as it was not the opponent
  // who moved.
  EXPECT_EQ(s.tc_time_remaining, 9100 - 1000 + 90000 + 100);
  EXPECT_EQ(s.tc_time_remaining_opponent, 94000);
  EXPECT_EQ(s.tc_moves_remaining, 30);
  // A setting of 2 means sudden death begins with the secondary control, so crossing into it turns
  // the 2 into 1.
  EXPECT_EQ(s.tc_sudden_death, 1);
}

// The largest settings the clock commands take: no sum or product of the
// allocation may overflow (UBSan stops the sanitizer build if one does), and
// the limits stay positive.
TEST(TimeSet, LargestSettingsStayInRange) {
  // A clock of 1000 hours. The increment over all moves, 360000 * 10000 = 3.6 billion, already
  // exceeds an int, as does seven times the clock.
  constexpr int kClock = 360000000, kMoves = 10000, kIncrement = 360000;
  for (int sudden_death : {0, 1, 2})
    for (int operator_time : {0, kIncrement})
      for (int opponent : {0, kClock}) {
        SCOPED_TRACE(testing::Message() << sudden_death << " " << operator_time << " " << opponent);
        PrepareSearchEngine();
        SharedState& s = *shared;
        s.tc_sudden_death = sudden_death;
        s.tc_time = s.tc_secondary_time = s.tc_time_remaining = kClock;
        s.tc_time_remaining_opponent = opponent;
        s.tc_moves = s.tc_secondary_moves = s.tc_moves_remaining = kMoves;
        s.tc_increment = kIncrement;
        s.tc_operator_time = operator_time;
        s.tc_safety_margin = kClock;
        s.timebook_factor = 500;
        s.timebook_span = 30;
        s.moves_out_of_book = 0;
        s.move_number = kMoves;
        usage_percent = 50;
        TimeSet(SEARCH_NORMAL);
        // The target must be at least 1, while the hard limit may come down to 0. The upper bound
        // of a quarter of INT_MAX leaves callers room to multiply a limit by up to 4.
        EXPECT_GE(s.time_limit, 1);
        EXPECT_GE(s.absolute_time_limit, 0);
        EXPECT_LE(s.time_limit, INT_MAX / 4);
        EXPECT_LE(s.absolute_time_limit, INT_MAX / 4);
        usage_percent = 0;
      }
}

TEST(TimeAdjust, ClocksSaturateInsteadOfWrapping) {
  PrepareSearchEngine();
  SharedState& s = *shared;
  s.tc_time_remaining = s.tc_time_remaining_opponent = 360000000;
  s.tc_secondary_time = 360000000;
  s.tc_increment = 360000;
  s.tc_moves_remaining = s.tc_secondary_moves = 1;
  for (int move = 0; move < 40; move++) {
    // A negative time used adds to the clock. As each control lasts one move, our moves also bring
    // the secondary time to both clocks, so plain int sums would pass INT_MAX in the third round;
    // 40 rounds go far beyond that.
    TimeAdjust(-360000000, 1);
    TimeAdjust(-360000000, 0);
    ASSERT_GT(s.tc_time_remaining, 0);
    ASSERT_GT(s.tc_time_remaining_opponent, 0);
  }
  // No int clock can hold more than INT_MAX, so this empties ours whatever value it saturated at.
  TimeAdjust(INT_MAX, 0);
  EXPECT_EQ(s.tc_time_remaining, 360000000 + 360000);  // emptied, then the control and increment
}
