// Print's levels and log rule, the formatters, Kibitz, the board display,
// ReadParse, the clock and the orderly exit.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "position/position.h"
#include "tests/unit/test_support.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

// Checks text output by capturing the console and pointing the log at a temporary file, which is
// flushed, rewound and read back after the calls. The fixture resets the game before each of its
// tests and clears the output settings afterwards, while the formatter and word-splitting tests
// need no game state. Parameterised cases set the globals first, make one call, then compare the
// exact text. The last tests cover the clock and, in a child process, the exit.
std::string ReadAll(FILE* file) {
  std::string text;
  std::fflush(file);
  std::rewind(file);
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// The tests change globals that outlive them, so the cleanup is here, where it also runs after a
// failed ASSERT has left the test body early.
class OutputTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetGameForTests(); }
  void TearDown() override {
    if (log_file) std::fclose(log_file);
    // Cleared after closing, or a later Print could write to a closed stream.
    log_file = nullptr;
    post = kibitz_level = channel = ics_mode = 0;
    channel_title[0] = '\0';
    shared->puzzling = 0;
  }
};

// display_options is a bit mask tested against level. Both times are in centiseconds: 100 is one
// second and 6000 a minute.
struct PrintCase {
  int display_options, level, time_limit, tc_time_remaining;
  bool shown, logged;
};
// GoogleTest finds this overload by argument type and uses it to describe a failing case, which
// would otherwise appear as raw bytes.
void PrintTo(const PrintCase& c, std::ostream* os) {
  *os << "display " << c.display_options << " level " << c.level << " time "
      << c.time_limit << " clock " << c.tc_time_remaining;
}

class PrintTest : public OutputTest,
                  public ::testing::WithParamInterface<PrintCase> {};

// One call feeds both outputs, and each has its own expectation, because the mask decides the
// console and the clock decides the log.
TEST_P(PrintTest, ShowsByLevelAndLogsByTheClock) {
  const PrintCase& c = GetParam();
  shared->display_options = c.display_options;
  shared->time_limit = c.time_limit;
  shared->tc_time_remaining = c.tc_time_remaining;
  log_file = std::tmpfile();
  ASSERT_NE(log_file, nullptr);
  CaptureStdout();
  Print(c.level, "move %d: %s\n", 12, "Nf3");
  EXPECT_EQ(GetCapturedStdout(), c.shown ? "move 12: Nf3\n" : "");
  EXPECT_EQ(ReadAll(log_file), c.logged ? "move 12: Nf3\n" : "");
}

// 3327 is 2048 + 1024 + 255, so it holds bit 128 but not 256. One common bit is enough to show a
// text: level 4095 appears under mask 1024, but not under mask 0. The rows with 99 or 100 and 6000
// or 6001 sit on both edges of the log rule: only when the move limit is below 100 and the clock
// is at most 6000 is a level-128 text left out of the log.
INSTANTIATE_TEST_SUITE_P(
    Cases, PrintTest,
    ::testing::Values(
        PrintCase{3327, 128, 100, 180000, true, true},
        // A text masked from the console is still logged.
        PrintCase{3327 & ~128, 128, 100, 180000, false, true},
        PrintCase{3327, 256, 100, 180000, false, true},
        // Under a second for the move and at most a minute left: only
        // level-4095 texts reach the log.
        PrintCase{3327, 128, 50, 5000, true, false},
        PrintCase{3327, 4095, 50, 5000, true, true},
        PrintCase{3327, 128, 99, 6000, true, false},
        PrintCase{3327, 128, 100, 6000, true, true},
        PrintCase{3327, 128, 99, 6001, true, true},
        PrintCase{0, 4095, 100, 180000, false, true},
        PrintCase{1024, 4095, 100, 180000, true, true}));

TEST_F(OutputTest, PrintBeforeTheSharedDefaultsShowsNothing) {
  // A zeroed block has an empty display mask, so even level 4095 matches no bit. The cast to void*
  // tells the compiler that overwriting a class object bytewise is intended.
  std::memset(static_cast<void*>(shared), 0, sizeof(SharedState));
  CaptureStdout();
  Print(4095, "hidden\n");
  EXPECT_EQ(GetCapturedStdout(), "");
  // TearDown writes through shared, so the pointer must be back in place before the test ends.
  SharedState* saved = shared;
  shared = nullptr;
  log_file = std::tmpfile();
  CaptureStdout();
  // With no shared block there is no mask or clock to consult: nothing is shown, and of these two
  // levels only 4095 is logged.
  Print(128, "not logged\n");
  Print(4095, "logged\n");
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(ReadAll(log_file), "logged\n");
  shared = saved;
}

// The closing bar comes after 5000 characters, so a text cut at some buffer size would lose it in
// either output.
TEST_F(OutputTest, PrintKeepsLongTextsWhole) {
  log_file = std::tmpfile();
  const std::string text(5000, 'x');
  CaptureStdout();
  Print(128, "%s|\n", text.c_str());
  EXPECT_EQ(GetCapturedStdout(), text + "|\n");
  EXPECT_EQ(ReadAll(log_file), text + "|\n");
}

TEST_F(OutputTest, PrintLeavesConsoleColoursOutOfTheLog) {
  log_file = std::tmpfile();
  CaptureStdout();
  Print(128, "%sWhite mates%s\n", "\033[7m", "\033[0m");
  // An escape sequence that the text ends before completing is also dropped from the log, while
  // the console gets it unchanged.
  Print(128, "cut short \033[");
  EXPECT_EQ(GetCapturedStdout(), "\033[7mWhite mates\033[0m\ncut short \033[");
  EXPECT_EQ(ReadAll(log_file), "White mates\ncut short ");
}

TEST_F(OutputTest, PrintFromManyThreadsKeepsEachTextOnItsOwnLines) {
  log_file = std::tmpfile();
  // An empty mask keeps the console quiet; the log alone is examined.
  shared->display_options = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; t++)
    threads.emplace_back([t] {
      // Every thread writes its own letter, so a line mixed from two threads cannot consist of one
      // repeated character.
      const std::string body(300, static_cast<char>('a' + t));
      for (int i = 0; i < 200; i++) Print(4095, "%s\n%s\n", body.c_str(), body.c_str());
    });
  for (auto& thread : threads) thread.join();
  // Read only after all the joins, when no thread can still be writing or moving the file
  // position.
  const std::string log = ReadAll(log_file);
  size_t lines = 0, start = 0;
  std::string previous;
  for (size_t end; (end = log.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string line = log.substr(start, end - start);
    // An empty line fails too: line[0] is then the terminator, and 300 of those do not equal an
    // empty string. ASSERT stops at the first bad line instead of reporting thousands.
    ASSERT_EQ(line, std::string(300, line[0]));
    // Each call's two lines arrive together.
    if (lines % 2) {
      ASSERT_EQ(line, previous);
    }
    previous = line;
    lines++;
  }
  // 8 threads make 200 calls of two lines each, 3200 in all; a lost call would pass the pairing
  // check but not this one.
  EXPECT_EQ(lines, 8u * 200 * 2);
}

// Below 6000 centiseconds the hundredths are shown; from there on they are dropped, so 6099 is
// still 1:00. Minutes are not turned into hours: 360000 is 60:00. DisplayTime pads to six
// characters but lets 1000:00 grow to seven.
TEST(Formatters, TimesAndCounts) {
  const struct {
    unsigned cs;
    const char *time, *kibitz;
  } times[] = {{0, "  0.00", "0.00"},      {5, "  0.05", "0.05"},
               {5999, " 59.99", "59.99"},  {6000, "  1:00", "1:00"},
               {6099, "  1:00", "1:00"},   {6100, "  1:01", "1:01"},
               {360000, " 60:00", "60:00"}, {6000000, "1000:00", "1000:00"}};
  for (const auto& t : times) {
    EXPECT_STREQ(DisplayTime(t.cs), t.time) << t.cs;
    EXPECT_STREQ(DisplayTimeKibitz(t.cs), t.kibitz) << t.cs;
  }
  const struct {
    unsigned n;
    const char* text;
  } counts[] = {{0, "0"},           {999, "999"},         {1000, "1K"},
                {999999, "999K"},   {1000000, "1.0M"},    {1234567, "1.2M"},
                {UINT_MAX, "4295.0M"}};
  // Thousands are cut, so 999999 gives 999K, but millions are rounded to one decimal: UINT_MAX is
  // 4294.967 million and gives 4295.0M.
  for (const auto& c : counts) EXPECT_STREQ(DisplayKM(c.n), c.text) << c.n;
}

// The value is from the side to move, and the text is from White's side, so wtm 0 flips the sign.
// Mates count in moves from 32768: 32764 is (32768 - 32764) / 2 = 2, and 32468 is 150, while 32467
// is still an ordinary 324.67. The INT_MIN rows matter because that value has no positive
// counterpart in an int, yet Black's view must come out as plus infinity.
TEST(Formatters, Evaluations) {
  const struct {
    int value, wtm;
    const char *text, *kibitz;
  } cases[] = {
      {150, 1, "   1.50", "+1.50"},     {150, 0, "  -1.50", "-1.50"},
      {0, 1, "   0.00", "+0.00"},       {-5, 1, "  -0.05", "-0.05"},
      {32467, 1, " 324.67", "+324.67"}, {32468, 1, "  Mat150", "Mat150"},
      {32764, 1, "  Mat02", "Mat02"},   {32764, 0, " -Mat02", "-Mat02"},
      {-32764, 1, " -Mat02", "-Mat02"}, {-32764, 0, "  Mat02", "Mat02"},
      {32768, 1, "  Mat00", "Mat00"},   {32766, 1, "   Mate", "Mate"},
      {32766, 0, "  -Mate", "-Mate"},   {-32767, 1, "  -Mate", "-Mate"},
      {-32767, 0, "   Mate", "Mate"},   {32769, 1, " +infnty", "+infnty"},
      {32769, 0, " -infnty", "-infnty"}, {-32769, 1, " -infnty", "-infnty"},
      {INT_MIN, 1, " -infnty", "-infnty"}, {INT_MIN, 0, " +infnty", "+infnty"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(DisplayEvaluation(c.value, c.wtm), c.text) << c.value << " " << c.wtm;
    EXPECT_STREQ(DisplayEvaluationKibitz(c.value, c.wtm), c.kibitz)
        << c.value << " " << c.wtm;
  }
}

// The first result is kept across a call on another thread. With one common buffer, the text
// behind mine would have turned into the other thread's 60:00.
TEST(Formatters, EachThreadHasItsOwnBuffer) {
  const char* mine = DisplayTime(100);
  const char* theirs = nullptr;
  std::string their_text;
  std::thread other([&] {
    theirs = DisplayTime(360000);
    // Copied while the thread is still running, since its buffer may not outlive it; after the
    // join only the address is compared.
    their_text = theirs;
  });
  other.join();
  EXPECT_NE(mine, theirs);
  EXPECT_STREQ(mine, "  1.00");
  EXPECT_EQ(their_text, " 60:00");
}

struct KibitzCase {
  // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
  // and underscores.
  const char* name;
  int level, channel;
  const char* title;
  int ics, post;
  // time is in centiseconds. value is a score from the side to move, except for type 1, where it
  // is the number of moves to mate, negative when being mated.
  int type, wtm, depth, time, value;
  uint64_t nodes;
  int egtb;
  const char* text;
  const char* out;
};
void PrintTo(const KibitzCase& k, std::ostream* os) { *os << k.name; }

class KibitzTest : public OutputTest,
                   public ::testing::WithParamInterface<KibitzCase> {};

// The expected text is the whole console output, so a line too many fails just like a missing one.
TEST_P(KibitzTest, WritesTheLinesItsSettingsAskFor) {
  const KibitzCase& k = GetParam();
  kibitz_level = k.level;
  channel = k.channel;
  std::snprintf(channel_title, sizeof channel_title, "%s", k.title);
  ics_mode = k.ics;
  post = k.post;
  log_file = std::tmpfile();
  CaptureStdout();
  Kibitz(k.type, k.wtm, k.depth, k.time, k.value, k.nodes, k.egtb, k.text);
  EXPECT_EQ(GetCapturedStdout(), k.out);
  EXPECT_EQ(ReadAll(log_file), "");  // never logged
}

// Speed is nodes over seconds: 5001 nodes in 200 centiseconds is about 2500 a second, shown as 2K.
// With no time, the node count itself stands in: 6000 gives 6K. 5000 nodes are one too few for a
// type 5 kibitz line, yet the tabbed line that post asks for still appears. For Black a score of
// 35 prints as -0.35, and the fail-high sign turns from > to <.
INSTANTIATE_TEST_SUITE_P(
    Cases, KibitzTest,
    ::testing::Values(
        KibitzCase{"Type5AtTheNodeFloor", 5, 0, "", 0, 1, 5, 1, 10, 200, 35, 5000,
                   0, "e4 e5", "\t10     35     200   5000 e4 e5\n"},
        KibitzCase{"Type5", 5, 0, "", 0, 0, 5, 1, 10, 200, 35, 5001, 0, "e4 e5",
                   "kibitz d10-> 2K/s 2.00 +0.35 e4 e5 \n"},
        KibitzCase{"Type5WithEgtb", 5, 0, "", 0, 0, 5, 1, 10, 200, 35, 5001, 3,
                   "e4 e5", "kibitz d10-> 2K/s 2.00 +0.35 e4 e5 egtb=3\n"},
        KibitzCase{"Type5BelowItsLevel", 4, 0, "", 0, 0, 5, 1, 10, 200, 35, 9000,
                   0, "e4 e5", ""},
        KibitzCase{"NoTimeUsesTheNodeCount", 5, 0, "", 0, 0, 5, 1, 3, 0, 35, 6000,
                   0, "e4", "kibitz d3-> 6K/s 0.00 +0.35 e4 \n"},
        KibitzCase{"Whisper", 21, 0, "", 0, 0, 5, 1, 10, 200, 35, 5001, 0, "e4",
                   "whisper d10-> 2K/s 2.00 +0.35 e4 \n"},
        KibitzCase{"TellWithTitle", 5, 7, "Tav", 0, 0, 5, 1, 10, 200, 35, 5001,
                   0, "e4", "tell 7 (Tav)  d10-> 2K/s 2.00 +0.35 e4 \n"},
        KibitzCase{"TellWithoutTitle", 5, 7, "", 0, 0, 5, 1, 10, 200, 35, 5001,
                   0, "e4", "tell 7 d10-> 2K/s 2.00 +0.35 e4 \n"},
        KibitzCase{"IcsStar", 5, 0, "", 1, 0, 5, 1, 10, 200, 35, 5001, 0, "e4",
                   "*kibitz d10-> 2K/s 2.00 +0.35 e4 \n"},
        KibitzCase{"MateIn", 1, 0, "", 0, 1, 1, 1, 0, 0, 3, 0, 0, "",
                   "kibitz mate in 3 moves.\n\n"},
        KibitzCase{"MatedIn", 1, 0, "", 0, 0, 1, 1, 0, 0, -2, 0, 0, "",
                   "kibitz mated in 2 moves.\n\n"},
        KibitzCase{"MateNone", 1, 0, "", 0, 0, 1, 1, 0, 0, 0, 0, 0, "", ""},
        KibitzCase{"AfterTheMove", 3, 0, "", 1, 1, 2, 0, 12, 6000, 50, 90000000,
                   0, "Nf3 Nf6",
                   "*kibitz ply=12; eval=-0.50; nps=1.5M; time=1:00; egtb=0\n"
                   "*kibitz Nf3 Nf6\n"
                   "\t12    -50    6000 90000000 Nf3 Nf6\n"},
        KibitzCase{"AfterTheMoveLevel2", 2, 0, "", 0, 0, 2, 1, 12, 6000, 50,
                   90000000, 0, "Nf3 Nf6",
                   "kibitz ply=12; eval=+0.50; nps=1.5M; time=1:00; egtb=0\n"},
        KibitzCase{"FailHighWhite", 6, 0, "", 0, 0, 6, 1, 10, 200, 35, 10000, 0,
                   "e4", "kibitz d10+ 5K/s 2.00 >(+0.35) e4 <re-searching>\n"},
        KibitzCase{"FailHighBlack", 6, 0, "", 0, 0, 6, 0, 10, 200, 35, 10000, 0,
                   "e5", "kibitz d10+ 5K/s 2.00 <(-0.35) e5 <re-searching>\n"},
        KibitzCase{"BookSummary", 4, 0, "", 0, 1, 4, 1, 0, 0, 0, 0, 0,
                   "book moves (e4 50%, d4 50%)",
                   "kibitz book moves (e4 50%, d4 50%)\n"
                   "\t 0      0       0      0  (e4 50%, d4 50%)\n"},
        // Only the summary's own prefix is skipped, and never past the end.
        KibitzCase{"BookInsideText", 0, 0, "", 0, 1, 4, 1, 0, 0, 0, 0, 0,
                   "out of book", "\t 0      0       0      0 out of book\n"},
        KibitzCase{"ShortBookText", 0, 0, "", 0, 1, 4, 1, 0, 0, 0, 0, 0, "book",
                   "\t 0      0       0      0 book\n"},
        KibitzCase{"PostAtLevelZero", 0, 0, "", 0, 1, 5, 0, 9, 150, 20, 70000, 0,
                   "d5", "\t 9    -20     150  70000 d5\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Level, node count and post would each allow output here, so the silence can only come from
// puzzling.
TEST_F(OutputTest, KibitzWritesNothingWhilePuzzling) {
  shared->puzzling = 1;
  kibitz_level = 6;
  post = 1;
  CaptureStdout();
  Kibitz(5, 1, 10, 200, 35, 100000, 0, "e4");
  EXPECT_EQ(GetCapturedStdout(), "");
}

// White's pieces stand between dashes and Black's between angle brackets; empty dark squares carry
// a dot. Spacing and the blank first and last lines are part of the comparison.
TEST_F(OutputTest, StartPositionBoard) {
  CaptureStdout();
  DisplayChessBoard(stdout, tree0->position);
  std::fflush(stdout);
  EXPECT_EQ(GetCapturedStdout(),
            "\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    8  |<R>|<N>|<B>|<Q>|<K>|<B>|<N>|<R>|\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    7  |<P>|<P>|<P>|<P>|<P>|<P>|<P>|<P>|\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    6  |   | . |   | . |   | . |   | . |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    5  | . |   | . |   | . |   | . |   |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    4  |   | . |   | . |   | . |   | . |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    3  | . |   | . |   | . |   | . |   |\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    2  |-P-|-P-|-P-|-P-|-P-|-P-|-P-|-P-|\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "    1  |-R-|-N-|-B-|-Q-|-K-|-B-|-N-|-R-|\n"
            "       +---+---+---+---+---+---+---+---+\n"
            "         a   b   c   d   e   f   g   h\n"
            "\n");
}

// A word vector as start-up allocates it, with a marker past each word.
struct Words {
  char storage[PARSE_WORDS][PARSE_WORD_LENGTH + 1];
  // These point into this object's own storage, so a copied Words would still write to the
  // original's buffers.
  char* args[PARSE_WORDS];
  Words() {
    for (int i = 0; i < PARSE_WORDS; i++) {
      // The fill shows later whether a buffer was touched at all: a word cleared by ReadParse
      // starts with a terminator, an untouched one with '#'.
      std::memset(storage[i], '#', sizeof storage[i]);
      storage[i][PARSE_WORD_LENGTH] = '@';
      args[i] = storage[i];
    }
  }
  // Catches writes that run over the end of a buffer; what happened inside the buffer is for the
  // caller to check.
  bool Intact() const {
    for (const auto& word : storage)
      if (word[PARSE_WORD_LENGTH] != '@') return false;
    return true;
  }
};

// A run of different delimiters separates just once, as the tab and space before 5 do, and runs at
// either end of the line give no empty words.
TEST(ReadParse, SplitsAtAnyDelimiterRun) {
  const struct {
    const char *line, *delims;
    std::vector<std::string> words;
  } cases[] = {
      {"setboard 8/8/8 w KQkq", " ", {"setboard", "8/8/8", "w", "KQkq"}},
      {"   a  b   c  ", " ", {"a", "b", "c"}},
      {"hash=64m;st\t 5", " =;\t", {"hash", "64m", "st", "5"}},
      {";; ;;", " ;", {}},
      {"", " ", {}},
      {"one", " ", {"one"}},
  };
  for (const auto& c : cases) {
    // Fresh buffers for each line, so words left from the previous case cannot pass for this
    // one's.
    Words w;
    const int n = ReadParse(c.line, w.args, c.delims);
    // Must be an ASSERT: n indexes the expected words below, and a count too high would read past
    // them.
    ASSERT_EQ(n, static_cast<int>(c.words.size())) << c.line;
    for (int i = 0; i < n; i++) EXPECT_EQ(w.args[i], c.words[i]) << c.line;
    // Words this line did not fill read as empty.
    for (int i = n; i < PARSE_WORDS - 1; i++) ASSERT_EQ(w.args[i][0], '\0') << i;
    EXPECT_TRUE(w.Intact());
  }
}

TEST(ReadParse, BoundsWordsLinesAndCount) {
  Words w;
  // A writable array, so that a splitter putting terminators into the caller's line, as strtok
  // does, would be noticed.
  char line[] = "left alone";
  ReadParse(line, w.args, " ");
  EXPECT_STREQ(line, "left alone");

  const std::string long_word(300, 'w');
  // The tail of an overlong word is dropped and does not become a word of its own, so the count
  // stays 2. The kept part is one short of the buffer size to leave room for the terminator.
  EXPECT_EQ(ReadParse((long_word + " next").c_str(), w.args, " "), 2);
  EXPECT_EQ(w.args[0], std::string(PARSE_WORD_LENGTH - 1, 'w'));
  EXPECT_STREQ(w.args[1], "next");

  // Only the first 511 characters of a line are read.
  const std::string long_line = std::string(500, ' ') + "abcdefghijklmnop";
  // 500 spaces leave room for 11 letters, a to k; the rest of the alphabet run is never seen.
  EXPECT_EQ(ReadParse(long_line.c_str(), w.args, " "), 1);
  EXPECT_STREQ(w.args[0], "abcdefghijk");

  std::string crowd;
  for (int i = 0; i < 400; i++) crowd += "x ";
  // The 511 characters read would still hold 256 words, one at every even position from 0 to 510,
  // so it is the limit on words that stops at 255 here.
  EXPECT_EQ(ReadParse(crowd.c_str(), w.args, " "), 255);
  EXPECT_STREQ(w.args[254], "x");
  EXPECT_EQ(w.storage[255][0], '#');  // the last buffer is never written
  EXPECT_TRUE(w.Intact());
}

TEST(Clock, CountsCentisecondsForward) {
  const unsigned start = ReadClock();
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  const unsigned later = ReadClock();
  // 60 ms is 6 centiseconds; asking for 5 allows for a reading that cuts off part of a tick. There
  // is no upper bound, because a sleep may last longer than requested.
  EXPECT_GE(later - start, 5u);
  EXPECT_GE(ReadClock(), later);
}

// An atexit handler takes no arguments, so it reads the flags through shared. It writes to stderr
// because that is the stream EXPECT_EXIT matches.
void ReportFlags() {
  std::fprintf(stderr, "abort=%d exit=%d\n", shared->abort_search.load(),
               shared->threads_exit.load());
}

TEST_F(OutputTest, ExitRaisesTheStopFlagsFirst) {
  // The statement runs in a child process, so neither the handler nor the raised flags reach the
  // other tests. The handler runs within exit, so it prints ones only if TavlinExit set both flags
  // before calling it; flags raised too late would show as zeros.
  EXPECT_EXIT(
      {
        std::atexit(ReportFlags);
        TavlinExit(1);
      },
      testing::ExitedWithCode(1), "abort=1 exit=1");
  EXPECT_EXIT(TavlinExit(0), testing::ExitedWithCode(0), "");
}

}  // namespace
