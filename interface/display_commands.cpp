// The display command: the board, and the output-level switches.
#include <cstdio>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"

namespace {
// Handles the display command. With no further word it draws display_position; otherwise it works
// on the bit flags in shared->display_options, which stay in force until another command changes
// them. CommandDisplay walks kSwitches for the first entry OptionMatch accepts, sets or clears
// that entry's bit and prints its message, while "*" lists the flags that are on through kListing.
struct DisplaySwitch {
  const char* word;
  int bit;
  bool set;
  const char* message;
};

// Matched by prefix in this order, so "n" and "no" select notime.
constexpr DisplaySwitch kSwitches[] = {
    {"time", 1, true, "display time for moves played in game.\n"},
    {"notime", 1, false, "don't display time for moves played in game.\n"},
    {"changes", 2, true, "display PV each time it changes.\n"},
    {"nochanges", 2, false, "don't display PV each time it changes.\n"},
    {"variation", 4, true, "display PV at end of each iteration.\n"},
    {"novariation", 4, false, "don't display PV at end of each iteration.\n"},
    {"stats", 8, true, "display statistics at end of each search.\n"},
    {"nostats", 8, false, "don't.display statistics at end of each search.\n"},
    {"extstats", 16, true, "display extended statistics at end of each search.\n"},
    {"noextstats", 16, false,
     "don't display extended statistics at end of each search.\n"},
    {"movenum", 64, true, "display move numbers in variations.\n"},
    {"nomovenum", 64, false, "don't display move numbers in variations.\n"},
    {"moves", 32, true, "display ply-1 moves as they are searched.\n"},
    {"nomoves", 32, false, "don't display ply-1 moves as they are searched.\n"},
    {"general", 128, true, "display informational messages.\n"},
    {"nogeneral", 128, false, "don't display informational messages.\n"},
    {"nodes", 256, true, "display ply-1 node counts after each iteration.\n"},
    {"nonodes", 256, false, "don't display ply-1 node counts after each iteration.\n"},
    {"ply1", 512, true, "display ply-1 moves/evaluations.\n"},
    {"noply1", 512, false, "don't display ply-1 moves/evaluations.\n"},
};

// Indexed by bit number, not by the order of kSwitches: entry 5 belongs to bit 32 (moves) and
// entry 6 to bit 64 (movenum), although the table above names movenum first.
constexpr const char* kListing[10] = {
    "display time for moves\n",
    "display variation when it changes.\n",
    "display variation at end of iteration.\n",
    "display basic search stats.\n",
    "display extended search stats.\n",
    "display ply-1 moves as they are searched.\n",
    "display move numbers in variations.\n",
    "display general messages.\n",
    "display ply-1 node counts every iteration.\n",
    "display ply-1 moves and evaluations.\n",
};
}  // namespace

int CommandDisplay(SearchTree*) {
  if (nargs < 2) {
    const Position copy = display_position;
    DisplayChessBoard(stdout, copy);
    return OPTION_HANDLED;
  }
  int& options = shared->display_options;
  if (OptionMatch("*", args[1])) {
    // Only flags that are on get a line: options of 5 print entries 0 and 2.
    for (int bit = 0; bit < 10; bit++)
      if (options & (1 << bit)) Print(128, "%s", kListing[bit]);
    return OPTION_HANDLED;
  }
  // The first match ends the search. A word that matches no entry changes nothing, prints nothing
  // and is still answered as handled.
  for (const DisplaySwitch& s : kSwitches) {
    if (!OptionMatch(s.word, args[1])) continue;
    // Clearing also drops whatever lies above bit 11, as 4095 keeps twelve bits: with options 13,
    // nostats leaves 13 & 4087 = 5.
    if (s.set)
      options |= s.bit;
    else
      options &= 4095 & ~s.bit;
    Print(128, "%s", s.message);
    break;
  }
  return OPTION_HANDLED;
}
