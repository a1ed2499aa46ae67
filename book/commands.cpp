// The book's setting commands: bookw, learn, and the book side of mode.
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"

// Shows and changes the global book weights and learning switches on the user's commands; a
// changed value simply replaces the global, with no range check.
void BookPrintWeights() {
  Print(128, "frequency (freq)..............%4.2f\n", book_weight_freq);
  Print(128, "static evaluation (eval)......%4.2f\n", book_weight_eval);
  Print(128, "learning (learn)..............%4.2f\n", book_weight_learn);
}

// Match mode cuts frequency to a fifth and evaluation from 0.5 to 0.1, so learning weighs
// relatively more.
void BookSetModeWeights(int match) {
  book_weight_learn = 1.0f;
  book_weight_freq = match ? 0.2f : 1.0f;
  book_weight_eval = match ? 0.1f : 0.5f;
}

int CommandBookWeights(SearchTree*) {
  if (nargs == 1) {
    BookPrintWeights();
    return OPTION_HANDLED;
  }
  if (nargs < 3) return OPTION_HANDLED;
  char* end = nullptr;
  const double value = std::strtod(args[2], &end);
  // strtod leaves `end` at the start when it finds no number, so a typing error cannot set a
  // weight to 0.
  if (end == args[2]) {
    Print(4095, "ERROR!  bookw needs a number: %s\n", args[2]);
    return OPTION_HANDLED;
  }
  if (!std::strcmp(args[1], "freq"))
    book_weight_freq = static_cast<float>(value);
  else if (!std::strcmp(args[1], "eval"))
    book_weight_eval = static_cast<float>(value);
  else if (!std::strcmp(args[1], "learn"))
    book_weight_learn = static_cast<float>(value);
  return OPTION_HANDLED;
}

// The number is a bit set: 1 enables book learning, 2 result learning, 3 both and 0 neither.
// "clear" is tested first, since atoi would turn it into 0.
int CommandLearn(SearchTree*) {
  if (nargs != 2) return OPTION_HANDLED;
  if (OptionMatch("clear", args[1])) {
    if (!LearnClear()) Print(4095, "ERROR!  unable to clear the learned values of book.bin.\n");
    return OPTION_HANDLED;
  }
  learning = std::atoi(args[1]);
  Print(128, "book learning %s\n", learning & LEARN_BOOK_BIT ? "enabled" : "disabled");
  Print(128, "result learning %s\n", learning & LEARN_RESULT_BIT ? "enabled" : "disabled");
  return OPTION_HANDLED;
}
