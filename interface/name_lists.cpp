// The name lists that adjust the engine to its opponent, and load, which
// sets up one titled position from a file of test positions.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"

namespace {

// Keeps six fixed tables of names, which CommandList edits and ConsultNameLists searches to turn a
// matching opponent name into changed global settings. The special list has two side tables,
// indexed by the same slot, for the book and personality paths that CommandList stores once they
// have opened. CommandLoad uses none of these tables: it scans a file for a title line and hands a
// later setboard line to the interpreter.
constexpr int kListSlots = 128;
constexpr int kNameSize = ARG_SIZE;

// A slot whose name is empty is free. Removal leaves holes, so names are not packed at the front
// and a scan must not stop at the first empty one.
struct NameList {
  const char* word;
  char names[kListSlots][kNameSize];
};

// Known to list by these words, in this order.
NameList auto_kibitz_list{"AK", {}};
NameList b_list{"B", {}};
NameList computer_list{"C", {}};
NameList gm_list{"GM", {}};
NameList im_list{"IM", {}};
NameList special_list{"SP", {}};
NameList* const kLists[] = {&auto_kibitz_list, &b_list, &computer_list,
                            &gm_list,          &im_list, &special_list};

// Row i of both tables belongs to special_list.names[i]; an empty row means no such file was
// given.
char special_book[kListSlots][FILENAME_SIZE + kNameSize];
char special_personality[kListSlots][FILENAME_SIZE + kNameSize];

// Slot of the first entry equal to `name` (any case), -1 for none.
int FindName(const NameList& list, const char* name) {
  for (int i = 0; i < kListSlots; i++)
    if (list.names[i][0] && !strcasecmp(list.names[i], name)) return i;
  return -1;
}

// Slot of the first entry that is exactly `name`, -1 for none.
int ExactSlot(const NameList& list, const char* name) {
  // Case counts here, unlike in FindName: after "+Bob", "+bob" takes a slot of its own and "-BOB"
  // removes neither, while the opponent lookup finds whichever of them has the lower slot.
  for (int i = 0; i < kListSlots; i++)
    if (list.names[i][0] && !std::strcmp(list.names[i], name)) return i;
  return -1;
}

// The special list is recognised by its address, so the list must be passed by reference, not as a
// copy.
void ClearSlot(NameList& list, int slot) {
  list.names[slot][0] = 0;
  // A special player's files go with the name.
  if (&list == &special_list) special_book[slot][0] = special_personality[slot][0] = 0;
}

void ShowList(const NameList& list) {
  std::printf("%s List:\n", list.word);
  for (int i = 0; i < kListSlots; i++) {
    if (!list.names[i][0]) continue;
    std::printf("%s", list.names[i]);
    if (&list == &special_list) {
      if (special_book[i][0]) std::printf("  book=%s", special_book[i]);
      if (special_personality[i][0]) std::printf("  personality=%s", special_personality[i]);
    }
    std::printf("\n");
  }
}

// The full path of a special player's file; false (reported) when it does
// not open.
bool SpecialFile(char* path, size_t size, const char* directory, const char* word,
                 const char* suffix, const char* message) {
  // The suffix is added only when the word does not hold it yet: with ".cpf", both "fast" and
  // "fast.cpf" give "<directory>/fast.cpf".
  std::snprintf(path, size, "%s/%s%s", directory, word, std::strstr(word, suffix) ? "" : suffix);
  bool refused = false;
  FILE* file = OpenInputFile(path, "rb", &refused);
  if (!file) {
    // A refused file has had its message from OpenInputFile already, so only a plain failure to
    // open is reported here.
    if (!refused) Print(4095, message, path);
    return false;
  }
  std::fclose(file);
  return true;
}

}  // namespace

// Words take effect from left to right as they are read, so a later bad word undoes nothing done
// before it.
int CommandList(SearchTree*) {
  NameList* list = nullptr;
  for (NameList* l : kLists)
    if (nargs > 1 && !std::strcmp(args[1], l->word)) list = l;
  if (!list) {
    std::printf("usage:  list AK|B|C|GM|IM|P|SP +name1 -name2 etc\n");
    return OPTION_HANDLED;
  }
  if (nargs == 2) {
    ShowList(*list);
    return OPTION_HANDLED;
  }
  int player = -1;  // the special player the book and personality words are for
  for (int i = 2; i < nargs; i++) {
    const char* word = args[i];
    if (word[0] == '-') {
      // A bare "-" and a name not in the list both give -1 and are passed over without a message.
      const int slot = word[1] ? ExactSlot(*list, word + 1) : -1;
      if (slot >= 0) {
        ClearSlot(*list, slot);
        Print(128, "%s removed from %s list.\n", word + 1, list->word);
      }
    } else if (word[0] == '+') {
      if (!word[1]) {
        std::printf("error, name must be preceeded by +/- flag.\n");
        continue;
      }
      if (ExactSlot(*list, word + 1) >= 0)
        Print(128, "Warning: %s is already in %s list.\n", word + 1, list->word);
      int slot = -1;
      for (int s = 0; s < kListSlots && slot < 0; s++)
        if (!list->names[s][0]) slot = s;
      if (slot < 0) {
        Print(128, "ERROR!  %s list is full at %d entries\n", list->word, kListSlots);
        continue;
      }
      ClearSlot(*list, slot);
      CopyText(list->names[slot], kNameSize, word + 1);
      Print(128, "%s added to %s list.\n", word + 1, list->word);
      // In "list SP +Bob book sharp personality fast", player becomes Bob's slot and both files go
      // to it, until another +name moves it on. For the other lists it stays -1, so "book" ends in
      // the flag error below.
      if (list == &special_list) player = slot;
    } else if (!std::strcmp(word, "clear")) {
      for (int s = 0; s < kListSlots; s++) ClearSlot(*list, s);
    } else if (player >= 0 && i + 1 < nargs &&
               (!std::strcmp(word, "book") || !std::strcmp(word, "personality"))) {
      const bool book = !std::strcmp(word, "book");
      char path[FILENAME_SIZE + kNameSize];
      // A file that does not open ends the whole command: the name just added stays, and the
      // remaining words are not looked at.
      if (!SpecialFile(path, sizeof path, book ? book_path : personality_path, args[i + 1],
                       book ? ".bin" : ".cpf",
                       book ? "ERROR  book file %s can not be opened\n"
                            : "ERROR  personality file %s can not be opened\n"))
        return OPTION_HANDLED;
      CopyText(book ? special_book[player] : special_personality[player],
               sizeof special_book[player], path);
      // Steps over the file name, which would otherwise be judged as a list word itself.
      i++;
    } else {
      std::printf("error, name must be preceeded by +/- flag.\n");
    }
  }
  return OPTION_HANDLED;
}

// The lists are tried in a fixed order and a later match overwrites an earlier one: a name in both
// AK and GM ends with kibitz_level 0, one in both C and GM with book_width 3.
void ConsultNameLists(SearchTree* tree, const char* name) {
  if (tournament_mode == 1) return;
  if (FindName(auto_kibitz_list, name) >= 0) kibitz_level = 4;
  if (FindName(computer_list, name) >= 0) {
    Print(128, "playing a computer!\n");
    usage_percent = 0;
    shared->computer_opponent = 1;
    book_width = 1;
  }
  if (FindName(gm_list, name) >= 0) {
    Print(128, "playing a GM!\n");
    book_width = 3;
    // The threshold is only ever lowered: 9 becomes 6, while 4 stays 4.
    if (resign_threshold > 6) resign_threshold = 6;
    resign_count = 4;
    accept_draws = 1;
    draw_count = 4;
    kibitz_level = 0;
  }
  if (FindName(im_list, name) >= 0) {
    Print(128, "playing an IM!\n");
    resign_count = 5;
    accept_draws = 1;
    book_width = 4;
    draw_count = 4;
    if (resign_threshold > 9) resign_threshold = 9;
    kibitz_level = 0;
  }
  const int player = FindName(special_list, name);
  if (player < 0) return;
  Print(128, "playing a special player!\n");
  if (special_book[player][0]) {
    if (FILE* book = OpenInputFile(special_book[player], "rb")) {
      // A previous special player's book is ours to close; the start books
      // stay open for later games.
      if (books_file && books_file != normal_books_file && books_file != computer_books_file)
        std::fclose(books_file);
      // The switch happens only after the new book has opened, so a failure leaves the current
      // book in use.
      books_file = book;
    } else {
      Print(4095, "Error!  unable to open %s for player %s.\n", special_book[player],
            special_list.names[player]);
    }
  }
  if (special_personality[player][0]) {
    // Option overwrites the line and its words; the path is copied out first.
    char path[sizeof special_personality[player]];
    CopyText(path, sizeof path, special_personality[player]);
    OptionCommand(tree, "personality load %s", path);
  }
}

int CommandLoad(SearchTree* tree) {
  nargs = ReadParse(command_buffer, args, " \t=");
  if (nargs < 3) {
    std::printf("usage:  input <filename> title\n");
    return OPTION_HANDLED;
  }
  if (FileNameCut(args[1], 1)) return OPTION_HANDLED;
  bool refused = false;
  FILE* file = OpenInputFile(args[1], "r", &refused);
  if (!file) {
    if (!refused) std::printf("file does not exist.\n");
    return OPTION_HANDLED;
  }
  char title[ARG_SIZE];
  CopyText(title, sizeof title, args[2]);
  char line[COMMAND_SIZE];
  char* words[MAX_ARGS];
  // The file's lines are split into their own buffers, because args[1] must still hold the file
  // name for the messages.
  static char word_buffers[MAX_ARGS][ARG_SIZE];
  for (int i = 0; i < MAX_ARGS; i++) words[i] = word_buffers[i];
  auto next_line = [&]() {
    const int got = PlatformReadLine(file, line, sizeof line);
    if (got == LINE_END) return false;
    if (got == LINE_ENDLESS) {
      Print(4095, "ERROR.  %s holds a line without an end, not read further\n", args[1]);
      return false;
    }
    // The separators used below do not include a carriage return, so it would otherwise stick to
    // the last word of a line.
    if (char* cr = std::strchr(line, '\r')) *cr = ' ';
    return true;
  };
  bool titled = false, set_up = false;
  // The title is a single word, matched with case anywhere in the line, so "7" also accepts "title
  // test 17". The first such line wins.
  while (!titled && next_line())
    titled = ReadParse(line, words, " \t;\n") > 0 && !std::strcmp(words[0], "title") &&
             std::strstr(line, title);
  while (titled && !set_up && next_line()) {
    if (ReadParse(line, words, " \t;\n") > 0 && !std::strcmp(words[0], "setboard")) {
      // The line goes through "%s" so that a percent sign in the file is not taken as a format.
      OptionCommand(tree, "%s", line);
      set_up = true;
    }
  }
  std::fclose(file);
  // Reached with set_up false both when no title matched and when no setboard line followed the
  // title.
  if (!set_up) Print(128, "no position titled \"%s\" in %s.\n", title, args[1]);
  return OPTION_HANDLED;
}
