// Print and the small output utilities every subsystem calls.
#include <cctype>
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "position/position.h"

namespace {

// Whole texts of Print and Kibitz go out under this lock, so lines from
// several threads never mix. Nothing is called while it is held.
std::mutex output_mutex;

// Formats into a per-thread buffer, growing into `spill` for long texts.
const char* Format(std::string& spill, int* length, const char* format,
                   va_list args) {
  // The result points either into this buffer, which the thread's next Format call overwrites, or
  // into the caller's `spill`, so it must be used before either one changes.
  thread_local char buffer[1024];
  va_list again;
  // The first vsnprintf uses up `args`, so the second pass for a long text needs its own copy.
  // Each way out of the function has to end that copy.
  va_copy(again, args);
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) {
    va_end(again);
    *length = 0;
    return "";
  }
  // vsnprintf returns the length without the terminator, so 1023 characters still fit here and
  // 1024 go to `spill`.
  if (static_cast<size_t>(n) < sizeof buffer) {
    va_end(again);
    *length = n;
    return buffer;
  }
  spill.resize(static_cast<size_t>(n) + 1);
  std::vsnprintf(spill.data(), spill.size(), format, again);
  va_end(again);
  *length = n;
  return spill.data();
}

// The board cell of one square: White "-P-", Black "<P>", empty dark " . ".
const char* Cell(int code, int square) {
  static constexpr const char* white[7] = {"", "-P-", "-N-", "-B-",
                                           "-R-", "-Q-", "-K-"};
  static constexpr const char* black[7] = {"", "<P>", "<N>", "<B>",
                                           "<R>", "<Q>", "<K>"};
  if (code > 0 && code <= KING) return white[code];
  if (code < 0 && code >= -KING) return black[-code];
  // Rank and file of equal parity make a dark square: a1 (0, 0) gives " . " and b1 (0, 1) gives
  // three blanks.
  const bool dark = (Rank(square) & 1) == (File(square) & 1);
  return dark ? " . " : "   ";
}

}  // namespace

// The log is a plain text file: console colour sequences (ESC [ ... letter)
// are left out of it.
static void WriteWithoutColours(const char* text, int length, FILE* file) {
  int start = 0;
  for (int i = 0; i < length; i++) {
    // An ESC that is not followed by "[" is ordinary text and stays in the output.
    if (text[i] != '\033' || i + 1 >= length || text[i + 1] != '[') continue;
    std::fwrite(text + start, 1, static_cast<size_t>(i - start), file);
    int j = i + 2;
    while (j < length && !std::isalpha(static_cast<unsigned char>(text[j]))) j++;
    // Continues after the letter that ends the sequence: in "\033[1mHi" the letter is at index 3,
    // so `start` becomes 4 and "Hi" is written. A sequence with no final letter swallows the rest
    // of the text, leaving `start` equal to `length` and nothing for the last write.
    i = j < length ? j : length - 1;
    start = i + 1;
  }
  std::fwrite(text + start, 1, static_cast<size_t>(length - start), file);
}

void Print(int level, const char* format, ...) {
  // Declared here because `text` may point into it until both writes below are done.
  std::string spill;
  int length;
  va_list args;
  va_start(args, format);
  const char* text = Format(spill, &length, format, args);
  va_end(args);
  // Before the shared block exists nothing is shown and only level-4095
  // texts may be logged.
  const int display = shared ? shared->display_options : 0;
  const bool log_all =
      shared && (shared->time_limit > 99 || shared->tc_time_remaining > 6000);
  // Taken only after formatting, so a slow format never holds up other threads, and kept over both
  // writes so that the console and the log receive whole texts in the same order.
  std::lock_guard<std::mutex> hold(output_mutex);
  if (level & display) std::fwrite(text, 1, static_cast<size_t>(length), stdout);
  std::fflush(stdout);
  // The log does not depend on `display`: a text hidden from the console is still logged when
  // `log_all` is set or its level is exactly 4095.
  if (log_file && (log_all || level == 4095)) {
    WriteWithoutColours(text, length, log_file);
    std::fflush(log_file);
  }
}

// Collects the server line and the thinking line in one string and writes them together at the
// end. `value` is a number of moves for type 1; for the other types it is a score seen from the
// side to move.
void Kibitz(int type, int wtm, int depth, int time, int value, uint64_t nodes,
            int egtb_hits, const char* text) {
  if (shared && shared->puzzling) return;
  if (!text) text = "";
  // `time` is in hundredths of a second, hence the factor 100: 50000 nodes in 250 give 20000 per
  // second. A zero time would divide by zero, so the plain node count stands in.
  const unsigned nps =
      static_cast<unsigned>(time > 0 ? nodes * 100 / static_cast<unsigned>(time) : nodes);
  char prefix[64];
  if (channel && channel_title[0])
    std::snprintf(prefix, sizeof prefix, "tell %d (%.*s) ", channel,
                  CHANNEL_TITLE_SIZE - 1, channel_title);
  else if (channel)
    std::snprintf(prefix, sizeof prefix, "tell %d", channel);
  else
    std::snprintf(prefix, sizeof prefix, "%s",
                  (kibitz_level & 16) ? "whisper" : "kibitz");
  // The low four bits hold the verbosity that the cases below compare with; bit 16 only chooses
  // whisper over kibitz.
  const int level = kibitz_level & 15;
  const char* star = ics_mode ? "*" : "";
  const unsigned cs = static_cast<unsigned>(time);

  std::string out;
  char line[1024];
  // Measures with an empty first pass, then formats, so a long `text` is appended whole instead of
  // being cut at the size of `line`.
  auto add = [&](const char* format, auto... values) {
    int n = std::snprintf(nullptr, 0, format, values...);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof line) {
      std::snprintf(line, sizeof line, format, values...);
      out += line;
    } else {
      std::string big(static_cast<size_t>(n) + 1, '\0');
      std::snprintf(big.data(), big.size(), format, values...);
      big.resize(static_cast<size_t>(n));
      out += big;
    }
  };
  switch (type) {
    case 1:
      if (level >= 1 && value > 0)
        add("%s%s mate in %d moves.\n\n", star, prefix, value);
      else if (level >= 1 && value < 0)
        add("%s%s mated in %d moves.\n\n", star, prefix, -value);
      break;
    case 2:
      // The formatters can share one argument list because each has its own buffer. Using the same
      // one twice in a call would print its last result twice.
      if (level >= 2)
        add("%s%s ply=%d; eval=%s; nps=%s; time=%s; egtb=%d\n", star, prefix,
            depth, DisplayEvaluationKibitz(value, wtm), DisplayKM(nps),
            DisplayTimeKibitz(cs), egtb_hits);
      if (level >= 3) add("%s%s %s\n", star, prefix, text);
      break;
    case 4:
      if (level >= 4) add("%s%s %s\n", star, prefix, text);
      break;
    case 5:
      if (level >= 5 && nodes > 5000) {
        add("%s%s d%d-> %s/s %s %s %s ", star, prefix, depth, DisplayKM(nps),
            DisplayTimeKibitz(cs), DisplayEvaluationKibitz(value, wtm), text);
        if (egtb_hits) add("egtb=%d", egtb_hits);
        out += "\n";
      }
      break;
    case 6:
      if (level >= 6 && nodes > 5000)
        add(wtm ? "%s%s d%d+ %s/s %s >(%s) %s <re-searching>\n"
                : "%s%s d%d+ %s/s %s <(%s) %s <re-searching>\n",
            star, prefix, depth, DisplayKM(nps), DisplayTimeKibitz(cs),
            DisplayEvaluationKibitz(value, wtm), text);
      break;
  }
  // Turns the score to White's view for the thinking line. It must come after the switch, since
  // DisplayEvaluationKibitz does its own turning from `wtm`.
  if (!wtm) value = -value;
  // Depends on `post` alone, so the thinking line appears even when the kibitz level or the node
  // count kept the server line out.
  if (post && type > 1) {
    // The book summary shows from the blank before its parenthesis.
    static constexpr char book_prefix[] = "book moves (";
    const char* shown = text;
    if (std::strncmp(text, book_prefix, sizeof book_prefix - 1) == 0)
      shown = text + 10;
    add("\t%2d  %5d %7d %6" PRIu64 " %s\n", depth, value, time, nodes, shown);
  }
  std::lock_guard<std::mutex> hold(output_mutex);
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
}

const char* DisplayTime(unsigned time) {
  thread_local char out[32];
  // From one minute up the hundredths are dropped: 7525 gives "  1:15", while 5999 gives " 59.99".
  // Both forms are at least six characters wide so that columns line up.
  if (time >= 6000)
    std::snprintf(out, sizeof out, "%3u:%02u", time / 6000, time / 100 % 60);
  else
    std::snprintf(out, sizeof out, "%6.2f", time / 100.0);
  return out;
}

const char* DisplayTimeKibitz(unsigned time) {
  thread_local char out[32];
  if (time >= 6000)
    std::snprintf(out, sizeof out, "%u:%02u", time / 6000, time / 100 % 60);
  else
    std::snprintf(out, sizeof out, "%.2f", time / 100.0);
  return out;
}

namespace {
// The shared case table of both evaluation formatters; `texts` holds the
// pawn, -inf, +inf, mate, -mate, mate-in and mated-in forms.
struct EvaluationTexts {
  // Used as a printf format that takes one double; `mate_in` and `mated_in` each take one int. The
  // other four are printed through "%s" as plain text.
  const char* pawns;
  const char* minus_infinity;
  const char* plus_infinity;
  const char* mate;
  const char* minus_mate;
  const char* mate_in;
  const char* mated_in;
};

// `value` is seen from the side to move and the text from White's side. With Black to move, a
// winning score therefore picks the minus or mated form.
void FormatEvaluation(char* out, size_t size, int value, int wtm,
                      const EvaluationTexts& t) {
  // Widened first, so that negating the smallest int cannot overflow.
  const long long v = value;
  const long long s = wtm ? v : -v;
  const long long magnitude = v < 0 ? -v : v;
  // Scores from 32468 up to 32768 are mate distances counted in plies from 32768: 32760 leaves 8
  // plies, which is shown as mate in 4. The two exact values tested below must come before the
  // general mate branches, which would otherwise print them with a number.
  if (magnitude < 32468)
    std::snprintf(out, size, t.pawns, static_cast<double>(s) / 100.0);
  else if (magnitude > 32768)
    std::snprintf(out, size, "%s", s < 0 ? t.minus_infinity : t.plus_infinity);
  else if (value == 32766)
    std::snprintf(out, size, "%s", wtm ? t.mate : t.minus_mate);
  else if (value == -32767)
    std::snprintf(out, size, "%s", wtm ? t.minus_mate : t.mate);
  else if (value > 0)
    std::snprintf(out, size, wtm ? t.mate_in : t.mated_in,
                  static_cast<int>((32768 - magnitude) / 2));
  else
    std::snprintf(out, size, wtm ? t.mated_in : t.mate_in,
                  static_cast<int>((32768 - magnitude) / 2));
}
}  // namespace

const char* DisplayEvaluation(int value, int wtm) {
  static constexpr EvaluationTexts texts = {
      "%7.2f", " -infnty", " +infnty", "   Mate", "  -Mate", "  Mat%.2d",
      " -Mat%.2d"};
  thread_local char out[32];
  FormatEvaluation(out, sizeof out, value, wtm, texts);
  return out;
}

const char* DisplayEvaluationKibitz(int value, int wtm) {
  static constexpr EvaluationTexts texts = {
      "%+.2f", "-infnty", "+infnty", "Mate", "-Mate", "Mat%.2d", "-Mat%.2d"};
  thread_local char out[32];
  FormatEvaluation(out, sizeof out, value, wtm, texts);
  return out;
}

const char* DisplayKM(unsigned n) {
  thread_local char out[32];
  // Thousands are cut, not rounded (1999 gives "1K"), while millions keep one decimal (1500000
  // gives "1.5M").
  if (n < 1000)
    std::snprintf(out, sizeof out, "%u", n);
  else if (n > 999999)
    std::snprintf(out, sizeof out, "%.1fM",
                  static_cast<double>(static_cast<float>(n) / 1000000.0f));
  else
    std::snprintf(out, sizeof out, "%uK", n / 1000);
  return out;
}

void DisplayChessBoard(FILE* file, const Position& position) {
  static constexpr char rule[] = "       +---+---+---+---+---+---+---+---+\n";
  std::string out = "\n";
  out += rule;
  for (int rank = 7; rank >= 0; rank--) {
    char head[16];
    std::snprintf(head, sizeof head, "   %2d  ", rank + 1);
    out += head;
    // This `file` hides the stream parameter inside the loop; the write after the loops uses the
    // stream again.
    for (int file = 0; file < 8; file++) {
      out += '|';
      out += Cell(position.board[Square(rank, file)], Square(rank, file));
    }
    out += "|\n";
    out += rule;
  }
  out += "         a   b   c   d   e   f   g   h\n\n";
  std::fwrite(out.data(), 1, out.size(), file);
}

void DisplayChessMove(const char* title, Move move) {
  Print(4095, "%s  piece=%d, from=%d, to=%d, captured=%d, promote=%d\n", title,
        Piece(move), From(move), To(move), Captured(move), Promote(move));
}

void Display2BitBoards(Bitboard a, Bitboard b) {
  std::string out;
  // Shifting by 8 * rank brings that rank's eight squares into the low byte, so rank 7 (bits 56 to
  // 63) is printed first.
  auto row = [&out](Bitboard board, int rank) {
    const unsigned byte = static_cast<unsigned>(board >> (8 * rank)) & 0xff;
    for (unsigned bit = 128; bit; bit >>= 1) out += (byte & bit) ? "X " : "- ";
  };
  for (int rank = 7; rank >= 0; rank--) {
    row(a, rank);
    out += "    ";
    row(b, rank);
    out += "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

namespace {
// One table for the whole program, not one per thread, so lengths must be read before any further
// ReadParse call.
size_t parse_whole_length[PARSE_WORDS];  // of the latest split's words
}  // namespace

int ReadParse(const char* line, char* args[], const char* delims) {
  char copy[PARSE_LINE_LENGTH];
  // The copy is made before the words are cleared, so `line` may itself be one of the `args`
  // buffers. A null line counts as empty.
  std::snprintf(copy, sizeof copy, "%s", line ? line : "");
  // Clears all 255 usable words, not just those found, so every one of those pointers must be a
  // valid buffer even for a short line.
  for (int i = 0; i < PARSE_WORDS - 1; i++) {
    args[i][0] = '\0';
    parse_whole_length[i] = 0;
  }
  int count = 0;
  const char* p = copy;
  while (count < PARSE_WORDS - 1) {
    // Skips a whole run of delimiters, so repeated blanks never produce an empty word.
    p += std::strspn(p, delims);
    if (!*p) break;
    const size_t length = std::strcspn(p, delims);
    const size_t kept = length < PARSE_WORD_LENGTH - 1 ? length : PARSE_WORD_LENGTH - 1;
    std::memcpy(args[count], p, kept);
    args[count][kept] = '\0';
    // Keeps the uncut length: a word of 200 characters is stored as 127 plus the terminator, but
    // 200 is recorded here, which lets a caller notice the cut.
    parse_whole_length[count] = length;
    count++;
    p += length;
  }
  return count;
}

size_t ReadParseWholeLength(int index) {
  return index >= 0 && index < PARSE_WORDS ? parse_whole_length[index] : 0;
}
