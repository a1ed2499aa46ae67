// Time allocation before a search, time checks during it, and the clocks.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "position/position.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// Times are worked out in 64 bits from the settings, so that no product of
// a clock, a move count and a percentage can overflow, and brought back to
// the int fields within these bounds: the time checks multiply a limit by
// up to 7, and a clock stays far above what the clock commands take.
constexpr int64_t kLongestLimit = INT_MAX / 8;
constexpr int64_t kLongestClock = INT_MAX / 2;

// llround rounds halves away from zero, so a scaled target is not simply truncated.
int64_t Round(double x) { return std::llround(x); }
int Narrow(int64_t t) {
  return static_cast<int>(std::clamp<int64_t>(t, -kLongestLimit, kLongestLimit));
}

// TimeCheck reads a count of 1 as still being on the iteration's first root move.
int SearchedRootMoves() {
  int n = 0;
  for (int i = 0; i < shared->n_root_moves; i++)
    if (shared->root_moves[i].status & ROOT_SEARCHED) n++;
  return n;
}

}  // namespace

// Sets the two limits TimeCheck works with: time_limit is the target, absolute_time_limit the
// point where a timed search stops whatever its score. The absolute limit is taken from h before
// the later adjustments, so those move the target alone.
void TimeSet(int search_type) {
  SharedState& s = *shared;
  const int64_t e = s.tc_time_remaining;
  // A typed setting can make a move count 0; it counts as 1.
  const int64_t r = std::max(s.tc_moves_remaining, 1);
  const int64_t tc_moves = std::max(s.tc_moves, 1);
  const int64_t secondary_moves = std::max(s.tc_secondary_moves, 1);
  // Operator time for all remaining moves is set aside first; d is what is left to think with and
  // can be negative.
  const int64_t b = int64_t{s.tc_operator_time} * r;
  const int64_t d = e - b;
  const int64_t g = s.tc_increment;
  int64_t m = 0;
  int64_t h;
  // With 6000 left, increment 100, no operator time and no pondering, the share is 6000 / 28 + 100
  // = 314. Below 600 only the increment is spent, below 300 half of it.
  if (s.tc_sudden_death == 1 && g) {
    const int64_t share = (e - b) / (ponder ? 23 : 28) + g;
    h = e >= 600 ? share : e >= 300 ? g : g / 2;
  } else if (s.tc_sudden_death == 1) {
    h = e / (ponder ? 29 : 35);
  } else {
    // o is the control's average per move, m the surplus over that pace. For 40 moves in 12000, o
    // is 300; with 7000 left for 20 moves, m is 1000 and t is 350. A surplus below the safety
    // margin holds h to 300, otherwise 350 stands, being under 2 * o.
    const int64_t o = s.move_number <= tc_moves ? (s.tc_time - b) / tc_moves
                                                : (s.tc_secondary_time - b) / secondary_moves;
    m = std::max<int64_t>(0, d - r * o);
    const int64_t t = (r * g + d) / r;
    h = m < s.tc_safety_margin ? std::min(t, o) : std::min(t, 2 * o);
  }
  if (g > 200 && s.moves_out_of_book < 2) h = Round(h * 1.2);
  // Reserved operator time can exceed the clock and leave h negative.
  if (h <= 0) h = 5;
  // With h 350, m 1000 and d and e 7000, the candidates are 2450, 2600 and 3500, so 2450 wins.
  s.absolute_time_limit = Narrow(std::min({7 * h, m / 2 + d / 4 + h, e / 2}));
  if (usage_percent) h = Round(h * (1.0 + usage_percent / 100.0));
  if (!ponder) h = 3 * h / 4;
  int64_t v = 0;
  // The bonus shrinks with each move out of book: factor 100 and span 10 add 110% of h at move 0,
  // but 20% at move 9. v is kept for the printed line.
  if (s.timebook_factor && s.moves_out_of_book < s.timebook_span) {
    v = (h * s.timebook_factor * (s.timebook_span - s.moves_out_of_book + 1) /
         s.timebook_span) /
        100;
    h += v;
  }
  // Far behind on the clock: think less.
  if (tournament_mode != 1 && !s.computer_opponent) {
    static const float ratios[] = {32.0f, 16.0f, 8.0f, 4.0f, 2.0f, 1.5f};
    static const int divisors[] = {96, 48, 24, 12, 6, 3};
    // Ratios run from largest to smallest and the first match ends the loop. With 1000 against
    // 9000, 8.0 is the first exceeded, so h is divided by 24.
    for (int i = 0; i < 6; i++)
      if (static_cast<float>(s.tc_time_remaining_opponent) >
          static_cast<float>(e) * ratios[i]) {
        h /= divisors[i];
        Print(128, "tavlin is behind %4.1f on time, reducing by 1/%d.\n",
              static_cast<double>(ratios[i]), divisors[i]);
        break;
      }
    // Without an increment this cut comes on top of the division above.
    if (!g && e < s.tc_time_remaining_opponent && e < 3000) {
      if (e >= 2000) h /= 2;
      else if (e >= 1000) h /= 4;
      else h = 1;
    }
  }
  s.time_limit = Narrow(h);
  if (s.search_time_limit) s.time_limit = s.absolute_time_limit = s.search_time_limit;
  // This follows the fixed search time, so that is cut too: 1000 becomes a target of 100 and an
  // absolute limit of 300.
  if (search_type == SEARCH_PUZZLE || s.searching_book_moves) {
    s.time_limit /= 10;
    s.absolute_time_limit = 3 * s.time_limit;
  }
  // No move may target more than three times the average: 900 for 40 moves in 12000.
  if (s.tc_sudden_death == 0 && !s.search_time_limit)
    s.time_limit = Narrow(std::min<int64_t>(s.time_limit, 3 * int64_t{s.tc_time} / tc_moves));
  if (search_type != SEARCH_PUZZLE) {
    char line[256];
    size_t n = 0;
    auto add = [&](const char* fmt, const char* text) {
      // snprintf returns the length it wanted, so n can pass the buffer size; the test then drops
      // further pieces.
      if (n < sizeof line) n += std::snprintf(line + n, sizeof line - n, fmt, text);
    };
    if (s.tc_sudden_death) add("%s", "              ");
    else add("              time surplus %s  ", DisplayTime(static_cast<unsigned>(Narrow(m))));
    add("time limit %s", DisplayTimeKibitz(static_cast<unsigned>(s.time_limit)));
    add(" (+%s)", DisplayTimeKibitz(static_cast<unsigned>(Narrow(v))));
    add(" (%s)", DisplayTimeKibitz(static_cast<unsigned>(s.absolute_time_limit)));
    if (std::abs(usage_percent) > 0.0001) {
      char usage[32];
      std::snprintf(usage, sizeof usage, "(%d)", usage_percent);
      add("/%s", usage);
    }
    if (s.easy_move) add("%s", " [easy move]");
    Print(128, "%s\n", line);
  }
  if (s.time_limit <= 1) {
    s.time_limit = 1;
    usage_percent = 0;
  }
}

// Returns 1 to stop the search. Middle cases return between_root_moves, which stops only at a
// boundary between root moves.
int TimeCheck(SearchTree* tree, int between_root_moves) {
  SharedState& s = *shared;
  if (search_nodes && tree->nodes_searched >= static_cast<uint64_t>(search_nodes)) return 1;
  if (s.n_root_moves == 1 && !s.searching_book_moves && !annotate_mode && !s.pondering &&
      s.iteration_depth > 4)
    return 1;
  const int searched = SearchedRootMoves();
  // Still on the first root move of the iteration.
  if (searched == 1) between_root_moves = 1;
  // The clock cannot stop the first two iterations; the node limit above can.
  if (s.iteration_depth <= 2) return 0;
  const int e = static_cast<int>(ReadClock()) - s.elapsed_start;

  if (tree->nodes_searched > static_cast<uint64_t>(s.noise_level) &&
      (s.display_options & 32) && e > s.next_progress_time) {
    Lock(s.print_lock);
    std::printf(s.pondering ? "               %2i   %s%7s?  " : "               %2i   %s%7s*  ",
                s.iteration_depth, DisplayTime(static_cast<unsigned>(e)),
                tree->root_move_progress);
    if ((s.display_options & 32) && (s.display_options & 64)) {
      std::printf("%d. ", s.move_number);
      if (s.root_wtm != 1) std::printf("... ");
    }
    std::printf("%s(%snps)             \r", tree->root_move_text,
                DisplayKM(static_cast<unsigned>(s.nps.load())));
    // Rounds up to the next multiple of 1500: at 3200 the next line is due after 4500.
    s.next_progress_time = (e / 1500) * 1500 + 1500;
    std::fflush(stdout);
    Unlock(s.print_lock);
  }

  if (s.pondering || analyze_mode) return 0;
  if (e > s.absolute_time_limit) return 1;
  if (s.easy_move && !s.search_time_limit && s.time_limit > 100 && e >= s.time_limit / 3)
    return 1;
  if (e < s.time_limit) return 0;
  if (s.search_time_limit) return 1;
  const bool first_failed_low = s.root_moves[0].status & ROOT_FAIL_LOW;
  if (s.root_best_value == s.root_alpha && !first_failed_low && searched == 1) return 1;
  // The score has held up, so the target is enough: stop at the next boundary, or anywhere past
  // twice the target.
  if ((s.root_best_value >= s.root_value - 24 && !first_failed_low) ||
      (s.root_best_value > 350 && s.root_best_value >= s.root_value - 50)) {
    if (e > 2 * s.time_limit) return 1;
    return between_root_moves;
  }
  // In trouble: take more time while the clock allows.
  if (2.5 * s.time_limit > e && e + 500 < s.tc_time_remaining) return 0;
  if (s.root_best_value >= s.root_value - 67 && !first_failed_low) return between_root_moves;
  if (s.root_best_value > 550) return between_root_moves;
  // Only a larger drop or a first move failing low gets here, and may run to seven times the
  // target while over 500 remains.
  if (e >= 7 * s.time_limit || e + 500 >= s.tc_time_remaining) return 1;
  return 0;
}

// A clock after time is taken or added: never below 0, never past the bound.
int Charged(int clock, int64_t change) {
  return static_cast<int>(std::clamp<int64_t>(int64_t{clock} + change, 0, kLongestClock));
}

// A nonzero side charges the opponent's clock. Time used comes off before the increment goes on:
// 50 left, 80 used and increment 100 gives 100, not 70, because the clock stops at 0 in between.
void TimeAdjust(int time_used, int side) {
  SharedState& s = *shared;
  if (side) {
    s.tc_time_remaining_opponent = Charged(Charged(s.tc_time_remaining_opponent, -int64_t{time_used}),
                                           s.tc_increment);
    return;
  }
  s.tc_time_remaining = Charged(s.tc_time_remaining, -int64_t{time_used});
  if (--s.tc_moves_remaining <= 0) {
    // From here TimeSet takes its sudden death branch instead of dividing by moves.
    if (s.tc_sudden_death == 2) s.tc_sudden_death = 1;
    s.tc_time_remaining = Charged(s.tc_time_remaining, s.tc_secondary_time);
    s.tc_time_remaining_opponent = Charged(s.tc_time_remaining_opponent, s.tc_secondary_time);
    s.tc_moves_remaining = s.tc_secondary_moves;
    Print(4095, "time control reached\n");
  }
  s.tc_time_remaining = Charged(s.tc_time_remaining, s.tc_increment);
}
