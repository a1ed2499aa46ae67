// Settings that change how the engine talks, searches and plays: the on/off
// switches, output and kibitz levels, the search's extensions, null-move and
// reduction depths, the draw score, pondering and the root restriction.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/search.h"

// Turns the words of a typed command into global settings that other code reads. A handler takes
// its words from args and nargs, checks them through a small helper (OnOff, ReadSettingNumber,
// ParseDecimal or GameMove) and then stores the result, often echoing it. The numeric helpers
// print their own error and return false, so a handler can leave at once with the old setting
// intact. Bad input still returns OPTION_HANDLED, because the command was recognised even if its
// argument was not. Depth-like settings are kept as integers in quarter plies and multiplied by
// 0.25 for display.
int show_book;
// Non-zero silences the extension and null-depth reports below; the settings themselves still
// change.
int quiet;

namespace {

// "on" 1, "off" 0, anything else -1.
int OnOff(const char* word) {
  // The match is exact and case-sensitive, so "On" gives -1. Callers must test for a negative
  // result before storing it, since -1 would otherwise count as true.
  if (!std::strcmp(word, "on")) return 1;
  if (!std::strcmp(word, "off")) return 0;
  return -1;
}

bool ParseDecimal(const char* word, double* value) {
  char* end = nullptr;
  // strtod sets errno on a range error but never clears it, so a stale value would reject a good
  // number.
  errno = 0;
  const double v = std::strtod(word, &end);
  // Refuses a word with no number at its start, trailing characters ("1.5x"), and range errors.
  // The isfinite test is needed because strtod accepts "inf" and "nan" without an error. On
  // failure *value is left alone.
  if (end == word || *end || errno || !std::isfinite(v)) {
    Print(4095, "ERROR.  \"%s\" is not a number\n", word);
    return false;
  }
  *value = v;
  return true;
}

// Plies as quarter plies, rounded to the nearest and held to 0..4.
int ExtensionQuarters(double plies) {
  // Adding 0.5 before floor rounds to the nearest quarter: 0.75 plies gives 3, while 0.6 gives
  // floor(2.9) = 2, that is half a ply.
  const double q = std::floor(plies * 4 + 0.5);
  // The limits are applied while the value is still a double, because converting a huge one to int
  // would be undefined.
  return q < 0 ? 0 : q > 4 ? 4 : static_cast<int>(q);
}

void ShowExtensions() {
  if (quiet) return;
  Print(1, "one-reply extension..................%4.2f\n", one_reply_extension * 0.25);
  Print(1, "in-check extension...................%4.2f\n", check_extension * 0.25);
  Print(1, "mate thrt extension..................%4.2f\n", mate_threat_extension * 0.25);
}

// With `direct` set the report goes straight to stdout, as the usage text before it does;
// otherwise it goes through Print.
void ShowReductions(bool direct) {
  if (direct) {
    std::printf("current values are:\n");
    std::printf("reduce mindepth %3.1f\n", reduce_min_depth * 0.25);
    std::printf("reduce value    %3.1f\n", reduce_value * 0.25);
  } else {
    Print(128, "current values are:\n");
    Print(128, "reduce mindepth %3.1f\n", reduce_min_depth * 0.25);
    Print(128, "reduce value    %3.1f\n", reduce_value * 0.25);
  }
}

// The move a word names for `side` at the game position, 0 when none.
Move GameMove(SearchTree* tree, const char* word, int side) {
  // InputMove is handed a local copy, so whatever it does to its text cannot alter the caller's
  // word in args.
  char text[ARG_SIZE];
  CopyText(text, sizeof text, word);
  return InputMove(tree, text, 0, side, 1, 0);
}

}  // namespace

bool ReadSettingNumber(const char* word, long long low, long long high, long long* value) {
  // ParseNumber writes an int64_t, which on some platforms is a different type from long long, so
  // the result passes through a local. *value is written only on success.
  int64_t n = 0;
  if (ParseNumber(word, low, high, &n) != NUMBER_OK) {
    Print(4095, "ERROR.  \"%s\" is not a number from %lld to %lld\n", word, low, high);
    return false;
  }
  *value = n;
  return true;
}

// ---- Switches ---------------------------------------------------------------

int CommandAlarm(SearchTree*) {
  const int on = OnOff(args[1]);
  if (on < 0) std::printf("usage:  alarm on|off\n");
  else alarm_character = on ? 7 : 0;
  return OPTION_HANDLED;
}

int CommandAnsi(SearchTree*) {
  const int on = OnOff(args[1]);
  if (on < 0) std::printf("usage:  ansi on|off\n");
  else ansi = on;
  return OPTION_HANDLED;
}

int CommandBatch(SearchTree*) {
  const int on = OnOff(args[1]);
  if (on < 0) std::printf("usage:  batch on|off\n");
  else batch_mode = on;
  return OPTION_HANDLED;
}

int CommandSpeech(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  speech on|off\n");
    return OPTION_HANDLED;
  }
  // Another word leaves the setting and only reports it.
  const int on = OnOff(args[1]);
  if (on >= 0) speech = on;
  Print(4095, speech ? "Audio output enabled\n" : "Audio output disabled\n");
  return OPTION_HANDLED;
}

int CommandSwindle(SearchTree*) {
  const int on = OnOff(args[1]);
  if (on < 0) std::printf("usage:  swindle on|off\n");
  else swindle_mode = on;
  return OPTION_HANDLED;
}

int CommandOutput(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  output long|short\n");
    return OPTION_HANDLED;
  }
  if (!std::strcmp(args[1], "long")) output_format = 1;
  else if (!std::strcmp(args[1], "short")) output_format = 0;
  else std::printf("usage:  output long|short\n");
  Print(128, output_format ? "output moves in long algebraic format\n"
                           : "output moves in short algebraic format\n");
  return OPTION_HANDLED;
}

int CommandShow(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  show book\n");
    return OPTION_HANDLED;
  }
  if (OptionMatch("book", args[1])) {
    // A toggle, not an on/off switch: repeating the command undoes it.
    show_book = !show_book;
    Print(128, show_book ? "show book statistics\n" : "don't show book statistics\n");
  }
  return OPTION_HANDLED;
}

// ---- Levels -------------------------------------------------------------------

int CommandTrace(SearchTree*) {
  std::printf("Sorry, but I can't display traces unless compiled with -DTRACE\n");
  if (nargs < 2) {
    std::printf("usage:  trace <depth>\n");
    return OPTION_HANDLED;
  }
  long long n = 0;
  if (!ReadSettingNumber(args[1], 0, MAXPLY, &n)) return OPTION_HANDLED;
  trace_level = static_cast<int>(n);
  std::printf("trace=%d\n", trace_level);
  return OPTION_HANDLED;
}

int CommandKibitz(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  kibitz <level>\n");
    return OPTION_HANDLED;
  }
  long long n = 0;
  if (ReadSettingNumber(args[1], 0, 15, &n)) kibitz_level = static_cast<int>(n);
  return OPTION_HANDLED;
}

int CommandWhisper(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  whisper <level>\n");
    return OPTION_HANDLED;
  }
  long long n = 0;
  // Shares kibitz_level with the kibitz command, which uses 0 to 15; whisper levels are stored as
  // 16 to 31. Whisper 3 becomes 19, and whisper 0 becomes 16 rather than 0. Whichever command came
  // last wins.
  if (ReadSettingNumber(args[1], 0, 15, &n)) kibitz_level = static_cast<int>(n) + 16;
  return OPTION_HANDLED;
}

int CommandChannel(SearchTree*) {
  // Splits the command line again with only blanks, tabs and semicolons as separators, replacing
  // the nargs and args the handler was called with. The title is the single word args[2].
  nargs = ReadParse(command_buffer, args, " \t;");
  if (nargs < 2) {
    std::printf("usage:  channel <n> [title]\n");
    return OPTION_HANDLED;
  }
  long long n = 0;
  if (!ReadSettingNumber(args[1], 0, 1000000000, &n)) return OPTION_HANDLED;
  // Zero keeps the current channel number, so "channel 0 name" changes the title alone.
  if (n) channel = static_cast<int>(n);
  char title[CHANNEL_TITLE_SIZE];
  size_t length = 0;
  // Asterisks are dropped and do not count towards the length; the bound keeps one byte for the
  // terminator. Without a title word the loop copies nothing and the stored title becomes empty.
  for (const char* c = nargs > 2 ? args[2] : ""; *c && length < sizeof title - 1; c++)
    if (*c != '*') title[length++] = *c;
  title[length] = 0;
  CopyText(channel_title, sizeof channel_title, title);
  return OPTION_HANDLED;
}

int CommandNoise(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  noise <n>\n");
    return OPTION_HANDLED;
  }
  long long n = 0;
  // The upper limit is the largest 32-bit int, so the cast below cannot overflow.
  if (!ReadSettingNumber(args[1], 0, 2147483647, &n)) return OPTION_HANDLED;
  shared->noise_level = static_cast<int>(n);
  Print(128, "noise level set to %d.\n", shared->noise_level);
  return OPTION_HANDLED;
}

// ---- Search settings -----------------------------------------------------------

int CommandExtensions(SearchTree*) {
  // Without a sub-word there is nothing to set: the empty word would begin
  // every sub-word.
  if (nargs > 1) {
    // Stays 0 when no number follows, so naming an extension alone switches it off.
    double plies = 0;
    if (nargs > 2 && !ParseDecimal(args[2], &plies)) return OPTION_HANDLED;
    const int quarters = ExtensionQuarters(plies);
    if (OptionMatch("check", args[1])) check_extension = quarters;
    if (OptionMatch("onerep", args[1])) one_reply_extension = quarters;
    if (OptionMatch("mate", args[1])) mate_threat_extension = quarters;
  }
  ShowExtensions();
  return OPTION_HANDLED;
}

int CommandSelective(SearchTree*) {
  if (nargs >= 3) {
    long long low = 0, high = 0;
    // Both numbers are read before either is stored, so a bad second one leaves the old pair
    // whole.
    if (!ReadSettingNumber(args[1], -1, MAXPLY, &low) || !ReadSettingNumber(args[2], -1, MAXPLY, &high))
      return OPTION_HANDLED;
    // Stored as quarter plies plus one ply: 3 becomes 16, and the report turns it back with 16 / 4
    // - 1 = 3. The lowest input, -1, becomes 0, and 0 for both reads as disabled.
    null_depth_min = static_cast<int>(4 * low + 4);
    null_depth_max = static_cast<int>(4 * high + 4);
  } else {
    std::printf("usage: selective min max\n");
  }
  if (quiet) return OPTION_HANDLED;
  if (null_depth_min || null_depth_max)
    Print(128, "null depth set to %d/%d (min/max)\n", null_depth_min / 4 - 1,
          null_depth_max / 4 - 1);
  else
    Print(128, "null move disabled.\n");
  return OPTION_HANDLED;
}

int CommandReduce(SearchTree*) {
  if (nargs < 3) {
    std::printf("usage:  reduce option value\n");
    ShowReductions(true);
    return OPTION_HANDLED;
  }
  double value = 0;
  if (!ParseDecimal(args[2], &value)) return OPTION_HANDLED;
  // Checked before the casts to int below, which are then certain to fit.
  if (value < 0 || value > MAXPLY) {
    Print(4095, "ERROR.  reduce values lie from 0 to %d\n", MAXPLY);
    return OPTION_HANDLED;
  }
  // The minimum depth is rounded to whole plies and then held in quarters: 2.6 becomes 3, stored
  // as 12. An unknown option name changes nothing but still gets the report.
  if (OptionMatch("mindepth", args[1]))
    reduce_min_depth = 4 * static_cast<int>(std::floor(value + 0.5));
  else if (OptionMatch("value", args[1]))
    reduce_value = static_cast<int>(value);
  ShowReductions(false);
  return OPTION_HANDLED;
}

int CommandDrawScore(SearchTree*) {
  if (nargs > 2) {
    std::printf("usage:  drawscore <n>\n");
    return OPTION_HANDLED;
  }
  // Without a number the command only reports. The setting is in hundredths of a pawn, so 50 is
  // shown as 0.50.
  if (nargs == 2) {
    long long n = 0;
    if (!ReadSettingNumber(args[1], -MATE_BOUND, MATE_BOUND, &n)) return OPTION_HANDLED;
    draw_score_setting = static_cast<int>(n);
  }
  std::printf("draw score set to %7.2f pawns.\n", draw_score_setting / 100.0);
  return OPTION_HANDLED;
}

int CommandPonder(SearchTree* tree) {
  if (nargs < 2) {
    std::printf("usage:  ponder off|on|<move>\n");
    return OPTION_HANDLED;
  }
  const int on = OnOff(args[1]);
  if (on == 1) {
    ponder = 1;
    Print(128, "pondering enabled.\n");
  } else if (on == 0) {
    ponder = 0;
    Print(128, "pondering disabled.\n");
  } else {
    // Any word other than on or off is read as a move for the side to move. The on/off state of
    // pondering is not touched.
    const Move move = GameMove(tree, args[1], wtm);
    ForgetPonderLine();
    // Stored even when it is 0, so an illegal word also discards the earlier ponder move.
    ponder_move = move;
    if (!move) Print(4095, "illegal move.\n");
  }
  return OPTION_HANDLED;
}

int CommandSearch(SearchTree* tree) {
  if (nargs < 2) {
    std::printf("usage:  search <move>\n");
    return OPTION_HANDLED;
  }
  search_move = GameMove(tree, args[1], wtm);
  // A word that names no move for the side to move is tried for the other side. If both fail,
  // search_move is left at 0 and an earlier choice is gone.
  if (!search_move) search_move = GameMove(tree, args[1], 1 - wtm);
  if (!search_move) std::printf("illegal move.\n");
  return OPTION_HANDLED;
}

int CommandMode(SearchTree*) {
  if (nargs < 2) {
    std::printf(tournament_mode == 1 ? "tournament mode.\n" : "normal mode.\n");
    return OPTION_HANDLED;
  }
  // Returns before the book weights are set, so entering tournament mode keeps those of the mode
  // before it.
  if (!std::strcmp(args[1], "tournament")) {
    tournament_mode = 1;
    std::printf("use 'settc' command if a game is restarted after tavlin\n");
    std::printf("has been terminated for any reason.\n");
    std::printf("tournament mode.\n");
    return OPTION_HANDLED;
  }
  // "match" and "normal" differ in their book weights; any other word is
  // taken as "normal".
  BookSetModeWeights(!std::strcmp(args[1], "match"));
  if (std::strcmp(args[1], "match") && std::strcmp(args[1], "normal"))
    std::printf("usage:  mode normal|tournament\n");
  tournament_mode = 0;
  std::printf("normal mode.\n");
  return OPTION_HANDLED;
}
