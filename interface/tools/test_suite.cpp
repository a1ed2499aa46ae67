// Test suites: search each position of a file and judge the best move
// against the moves to find (or to avoid). Two file forms: lines of commands
// with "title" and "solution" lines, and EPD lines with bm/am/id operations.
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

namespace {

constexpr int TEST_LINE_LENGTH = 512;
constexpr int BANNER_WIDTH = 70;

// Totals of one run.
struct TestTotals {
  int judged = 0;
  int right = 0;
  uint64_t nodes = 0;
  long long time = 0;  // centiseconds
  double depth_sum = 0;
};

// Words of a test-file line, kept apart from the interpreter's args, which
// the commands of the file reuse.
char word_storage[PARSE_WORDS][PARSE_WORD_LENGTH];
char* words[PARSE_WORDS];
int SplitLine(const char* line, const char* delimiters) {
  for (int i = 0; i < PARSE_WORDS; i++) words[i] = word_storage[i];
  return ReadParse(line, words, delimiters);
}

void BannerRule() {
  char rule[BANNER_WIDTH + 2];
  std::memset(rule, '=', BANNER_WIDTH);
  rule[BANNER_WIDTH] = '\n';
  rule[BANNER_WIDTH + 1] = '\0';
  Print(4095, "%s", rule);
}

void Blanks(int n) {
  for (int i = 0; i < n; i++) std::putchar(' ');
  std::fflush(stdout);
}

// Title-form banner: the words until their length passes 65.
void BannerWords(int first, int count) {
  BannerRule();
  Print(4095, "! ");
  int length = 0;
  for (int i = first; i < count; i++) {
    Print(4095, "%s ", words[i]);
    length += static_cast<int>(std::strlen(words[i])) + 1;
    if (length > 65) break;
  }
  Blanks(67 - length);
  Print(4095, "!\n");
  BannerRule();
}

// EPD banner: the title as one text.
void BannerTitle(const char* title) {
  BannerRule();
  Print(4095, "! %s ", title);
  Blanks(66 - static_cast<int>(std::strlen(title)));
  Print(4095, "!\n");
  BannerRule();
}

void ClearSolutions() {
  test_solution_count = 0;
  test_avoid_mode = 0;
}

// One solution word: stored when it names a legal move, else reported with
// the board. Words beyond the table are ignored; a position's list is short.
void AddSolution(char* word) {
  if (test_solution_count >= MAX_TEST_SOLUTIONS) {
    Print(4095, "(too many solutions, %s ignored) ", word);
    return;
  }
  const Move move = InputMove(tree0, word, 0, wtm, 0, 0);
  if (!move) {
    DisplayChessBoard(stdout, tree0->position);
    return;
  }
  test_solutions[test_solution_count++] = move;
  Print(4095, "%d. %s", test_solution_count, OutputMove(tree0, move, 0, wtm));
  Print(4095, test_avoid_mode ? "? " : "  ");
}

// Searches the position set up in tree0 and judges its best move.
void SearchAndJudge(TestTotals& totals) {
  SharedState& s = *shared;
  InitializeHashTables();
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  s.thinking = 1;
  tree0->status[1] = tree0->status[0];
  Iterate(wtm, SEARCH_NORMAL, 0);
  s.thinking = 0;
  totals.nodes += tree0->nodes_searched;
  totals.time += s.elapsed_end - s.elapsed_start;
  totals.depth_sum += s.iteration_depth;

  const Move best = tree0->pv[0].pathl >= 1 ? tree0->pv[0].path[1] : 0;
  bool listed = false;
  for (int i = 0; i < test_solution_count; i++) listed |= best && best == test_solutions[i];
  const bool correct = test_avoid_mode ? !listed : listed;
  totals.judged++;
  if (correct) totals.right++;
  Print(4095, correct ? "----------------------> solution correct (%d/%d).\n"
                      : "----------------------> solution incorrect (%d/%d).\n",
        totals.right, totals.judged);
}

void Summary(const TestTotals& t) {
  if (!t.judged) return;
  const int wrong = t.judged - t.right;
  const long long time = t.time < 1 ? 1 : t.time;
  Print(4095, "\n\n\n");
  Print(4095, "test results summary:\n\n");
  Print(4095, "total positions searched..........%12d\n", t.judged);
  Print(4095, "number right......................%12d\n", t.right);
  Print(4095, "number wrong......................%12d\n", wrong);
  Print(4095, "percentage right..................%12d\n", t.right * 100 / t.judged);
  Print(4095, "percentage wrong..................%12d\n", wrong * 100 / t.judged);
  Print(4095, "total nodes searched..............%12llu\n",
        static_cast<unsigned long long>(t.nodes));
  Print(4095, "average search depth..............%12.1f\n", t.depth_sum / t.judged);
  Print(4095, "nodes per second..................%12lld\n",
        static_cast<long long>(t.nodes * 100 / static_cast<unsigned long long>(time)));
  Print(4095, "total time........................%12s\n",
        DisplayTime(static_cast<unsigned>(t.time)));
}

bool running;  // a test file may not start another test run

// ---- EPD lines ---------------------------------------------------------------

bool IsNumber(const char* word) {
  if (!*word) return false;
  for (const char* c = word; *c; c++)
    if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
  return true;
}

// One operation of an EPD line: its opcode and the text of its operands.
struct EpdOperation {
  char opcode[PARSE_WORD_LENGTH];
  char operands[TEST_LINE_LENGTH];
};

// Splits the operations (after the position fields) at semicolons outside
// double quotes. Returns the number found, at most `room`.
int EpdOperations(const char* text, EpdOperation* ops, int room) {
  int count = 0;
  const char* c = text;
  while (*c && count < room) {
    while (*c == ' ' || *c == '\t' || *c == ';') c++;
    if (!*c) break;
    const char* start = c;
    bool quoted = false;
    while (*c && (quoted || *c != ';')) {
      if (*c == '"') quoted = !quoted;
      c++;
    }
    const size_t length = static_cast<size_t>(c - start);
    char op[TEST_LINE_LENGTH];
    std::snprintf(op, sizeof op, "%.*s", static_cast<int>(length), start);
    const char* o = op;
    size_t n = std::strcspn(o, " \t");
    std::snprintf(ops[count].opcode, sizeof ops[count].opcode, "%.*s", static_cast<int>(n), o);
    o += n;
    while (*o == ' ' || *o == '\t') o++;
    CopyText(ops[count].operands, sizeof ops[count].operands, o);
    count++;
  }
  return count;
}

// The title of an id operand: the text inside its first pair of double
// quotes, or the operand itself when it has none.
void EpdTitle(const char* operand, char* title, size_t size) {
  const char* open = std::strchr(operand, '"');
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  if (close) {
    std::snprintf(title, size, "%.*s", static_cast<int>(close - open - 1), open + 1);
    return;
  }
  CopyText(title, size, operand);
  // Trailing blanks of an unquoted operand are no part of the title.
  for (size_t n = std::strlen(title); n && title[n - 1] == ' '; n--) title[n - 1] = '\0';
}

// One EPD line: set up, list the solutions, search and judge. False when the
// line has no bm or am operation.
bool TestEpdLine(const char* line, TestTotals& totals) {
  // The position: the four FEN fields. Move counters some files add after
  // them are passed over.
  const int count = SplitLine(line, " \t");
  const char* c = line;
  int fields = 0;
  for (; fields < count && fields < 6; fields++) {
    if (fields >= 4 && !IsNumber(words[fields])) break;
    while (*c == ' ' || *c == '\t') c++;
    c += std::strcspn(c, " \t");
  }
  static EpdOperation ops[64];
  const int n_ops = fields >= 4 ? EpdOperations(c, ops, 64) : 0;
  const EpdOperation* best = nullptr;
  const EpdOperation* avoid = nullptr;
  const EpdOperation* id = nullptr;
  for (int i = 0; i < n_ops; i++) {
    if (!best && !std::strcmp(ops[i].opcode, "bm")) best = &ops[i];
    if (!avoid && !std::strcmp(ops[i].opcode, "am")) avoid = &ops[i];
    if (!id && !std::strcmp(ops[i].opcode, "id")) id = &ops[i];
  }
  if (!best && !avoid) {
    Print(4095, "Error am/bm field missing, input string follows\n%s\n", line);
    return false;
  }
  char title[TEST_LINE_LENGTH] = "";
  if (id) EpdTitle(id->operands, title, sizeof title);
  BannerTitle(title);

  // Set up directly: the position part is data, never a command line.
  char fen[4][PARSE_WORD_LENGTH];
  const char* fen_words[4];
  for (int i = 0; i < 4; i++) {
    CopyText(fen[i], sizeof fen[i], words[i]);
    fen_words[i] = fen[i];
  }
  SetBoard(&tree0->status[0], 4, fen_words, 0);
  FinishSetUp(tree0, 1);

  const EpdOperation* moves = best ? best : avoid;
  char operands[TEST_LINE_LENGTH];
  CopyText(operands, sizeof operands, moves->operands);
  const int n_moves = SplitLine(operands, " \t,");
  ClearSolutions();
  test_avoid_mode = best ? 0 : 1;
  Print(4095, "solution ");
  for (int i = 0; i < n_moves; i++) {
    // A check mark written apart from its move belongs to it.
    if (!std::strcmp(words[i], "+") || !std::strcmp(words[i], "#")) continue;
    AddSolution(words[i]);
  }
  Print(4095, "\n");
  SearchAndJudge(totals);
  return true;
}

TestTotals RunEpd(std::FILE* file) {
  TestTotals totals;
  char line[TEST_LINE_LENGTH];
  while (ReadFileLine(file, line, sizeof line)) TestEpdLine(line, totals);
  return totals;
}

// ---- Title form --------------------------------------------------------------

TestTotals RunTitleForm(std::FILE* file, char* first_line) {
  TestTotals totals;
  char line[TEST_LINE_LENGTH];
  CopyText(line, sizeof line, first_line);
  do {
    const int count = SplitLine(line, " \t;");
    if (count == 0) continue;
    if (!std::strcmp(words[0], "end")) break;
    if (!std::strcmp(words[0], "title")) {
      BannerWords(1, count);
      continue;
    }
    if (!std::strcmp(words[0], "solution")) {
      ClearSolutions();
      Print(4095, "solution ");
      for (int i = 1; i < count; i++) {
        const size_t n = std::strlen(words[i]);
        if (n && words[i][n - 1] == '?') {
          test_avoid_mode = 1;
          words[i][n - 1] = '\0';
        } else if (n && words[i][n - 1] == '!') {
          test_avoid_mode = 0;
          words[i][n - 1] = '\0';
        }
        if (!words[i][0]) continue;
        AddSolution(words[i]);
      }
      Print(4095, "\n");
      SearchAndJudge(totals);
      continue;
    }
    // Anything else is a command: the position, time and depth settings.
    // Lines of a test file are data from elsewhere: no shell escapes.
    CopyText(command_buffer, sizeof command_buffer, line);
    option_trusted_line = 0;
    Option(tree0);
  } while (ReadFileLine(file, line, sizeof line));
  return totals;
}

TestResult Finish(const TestTotals& totals, FILE* saved_input) {
  Summary(totals);
  test_early_exit = 99;
  ClearSolutions();
  // A command of the file may have switched the command input.
  if (input_stream != saved_input) SwitchInput(stdin);
  return TestResult{totals.judged, totals.right};
}

// A missing file ends the run before it starts.
std::FILE* OpenTestFile(const char* path) {
  std::FILE* file = OpenGivenFile(path);
  if (!file) {
    std::fflush(stdout);
    test_early_exit = 99;
  }
  return file;
}

}  // namespace

// Reads one line (cut at its newline, the first carriage return a blank);
// the rest of a line too long for the buffer is dropped, and a NUL byte
// (some files end their lines with one) reads as a blank. False at the end.
bool ReadFileLine(std::FILE* file, char* line, int size) {
  const int got = PlatformReadLine(file, line, static_cast<size_t>(size));
  if (got == LINE_END) return false;
  if (got == LINE_ENDLESS) {
    Print(4095, "ERROR.  a line without an end, the file is not read further\n");
    return false;
  }
  if (char* cr = std::strchr(line, '\r')) *cr = ' ';
  return true;
}

TestResult TestEPD(const char* path) {
  std::FILE* file = OpenTestFile(path);
  if (!file) return TestResult{};
  FILE* const saved_input = input_stream;
  // The searches must not take their moves from a book: a run closes the
  // books, and they stay closed after it.
  BookCloseFiles();
  const TestTotals totals = RunEpd(file);
  std::fclose(file);
  return Finish(totals, saved_input);
}

TestResult Test(const char* path) {
  std::FILE* file = OpenTestFile(path);
  if (!file) return TestResult{};
  Print(4095, "\n");
  char line[TEST_LINE_LENGTH];
  if (!ReadFileLine(file, line, sizeof line) || !std::strstr(line, "title")) {
    std::fclose(file);
    return TestEPD(path);
  }
  FILE* const saved_input = input_stream;
  BookCloseFiles();
  const TestTotals totals = RunTitleForm(file, line);
  std::fclose(file);
  return Finish(totals, saved_input);
}

int CommandTest(SearchTree*) {
  nargs = ReadParse(command_buffer, args, "\t ;=");
  if (nargs < 2) {
    std::printf("usage:  test <filename> [exitcnt]\n");
    std::fflush(stdout);
    return OPTION_HANDLED;
  }
  if (running) {
    Print(4095, "ERROR!  a test file cannot run another test.\n");
    return OPTION_HANDLED;
  }
  if (FileNameCut(args[1], 1)) return OPTION_HANDLED;
  char path[PARSE_WORD_LENGTH];
  CopyText(path, sizeof path, args[1]);  // the file's commands reuse args
  if (nargs > 2) {
    const long count = std::strtol(args[2], nullptr, 10);
    test_early_exit = static_cast<int>(count < 0 ? 0 : count > 99 ? 99 : count);
  }
  running = true;
  Test(path);
  running = false;
  ForgetPonderLine();
  return OPTION_HANDLED;
}
