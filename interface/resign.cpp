// When to give up a lost game and when to offer a draw, and the command that
// sets the resignation limits.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

int alarm_character;
int speech;

namespace {

// Mated within 14 plies: hopeless even though the mate is far off.
constexpr int kMatedSoon = -32753;

void RingAlarm() {
  if (!alarm_character) return;
  std::putchar(alarm_character);
  std::fflush(stdout);
}

}  // namespace

void Speak(const char* text) {
  if (!speech) return;
  char command[128];
  std::snprintf(command, sizeof command, "./Vocal.exe '%s'", text);
  PlatformShell(command);
}

// Streaks count only where the clocks leave the opponent time to answer an
// offer or to notice a resignation.
void ResignOrDraw(SearchTree* tree, int value) {
  SharedState& s = *shared;
  // A game that has its result gets no second one.
  if (game_decided) {
    draw_offered = 0;
    return;
  }
  enum { kNone, kResign, kOffer } decision = kNone;

  if (Drawn(tree, value) == 1) decision = kOffer;
  if (s.tc_increment > 200 || s.tc_time_remaining_opponent >= 3000) {
    if (resign_threshold) {
      const bool bad = value < kMatedSoon ||
                       (value > -MATE_BOUND && value < -100 * resign_threshold);
      if (!bad) {
        resign_counter = 0;
      } else if (++resign_counter >= resign_count) {
        decision = kResign;
      }
    }
    const int drawish = std::abs(std::abs(value) - std::abs(s.draw_score[wtm])) < 2 &&
                        s.moves_out_of_book > 3;
    if (!drawish) {
      draw_counter = 0;
    } else if (++draw_counter >= draw_count) {
      draw_counter = 0;
      decision = kOffer;
    }
  }

  if (decision == kResign) {
    game_decided = 1;
    LearnBook(tree, wtm, s.engine_white ? -300 : 300, 0, 1, LEARN_RESULT);
    if (xboard_mode) Print(4095, "tellics resign\n");
    RingAlarm();
    Speak("Resign");
    if (s.engine_white) {
      Print(4095, "0-1 {White resigns}\n");
      CopyText(pgn_result, sizeof pgn_result, "0-1");
    } else {
      Print(4095, "1-0 {Black resigns}\n");
      CopyText(pgn_result, sizeof pgn_result, "1-0");
    }
  }
  if (decision == kOffer && offer_draws) {
    draw_offered = 1;
    if (xboard_mode) {
      Print(4095, "offer draw\n");
    } else if (ics_mode) {
      Print(4095, "\n*draw\n");
    } else {
      Print(128, "\nI offer a draw.\n\n");
      RingAlarm();
      Speak("Drawoffer");
    }
  } else {
    draw_offered = 0;
  }
}

int CommandResign(SearchTree*) {
  if (nargs < 2) {
    game_decided = 1;
    if (shared->engine_white) {
      Print(4095, "result 1-0\n");
      CopyText(pgn_result, sizeof pgn_result, "1-0");
    } else {
      Print(4095, "result 0-1\n");
      CopyText(pgn_result, sizeof pgn_result, "0-1");
    }
    return OPTION_HANDLED;
  }
  // Beyond 300 pawns only mate scores would count, which the count already
  // covers.
  int threshold = 0, count = resign_count;
  if (!ReadNumber(args[1], "resign threshold", 0, 300, &threshold)) return OPTION_HANDLED;
  if (nargs > 2 && !ReadNumber(args[2], "resign count", 1, 1000, &count)) return OPTION_HANDLED;
  resign_threshold = threshold;
  resign_count = count;
  if (resign_threshold)
    Print(128, "resign after %d consecutive moves with score < %d.\n", resign_count,
          -resign_threshold);
  else
    Print(128, "disabled resignations.\n");
  return OPTION_HANDLED;
}
