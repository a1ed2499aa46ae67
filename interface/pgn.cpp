// The PGN reader: tag lines and move tokens, one item per call.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"

int play_percentage;
char pgn_fen[COMMAND_SIZE];
int pgn_fen_wtm = WHITE;
int pgn_fen_rejected;

namespace {

// The current line, read whole (up to the bound of every text reader), and
// where the part not yet taken begins.
char pgn_line[LINE_SKIP_LIMIT + 1];
size_t pgn_at;
int pgn_line_number;
int pgn_in_moves;
// The file ended, or a line without an end was met: nothing more is read.
int pgn_ended;
// pgn_line is a line not yet looked at as a whole (a tag line that ended an
// unclosed comment or variation).
int pgn_line_pending;
// The current game: its move text has begun, and the names of its tags
// (the first ones, each cut). A tag after the move text, or one whose name
// the game has already, begins the next game; blank lines between tags
// begin none.
int pgn_game_text;
constexpr int kTagNamesKept = 256;
constexpr size_t kTagNameKept = 64;
char pgn_tag_names[kTagNamesKept][kTagNameKept];
int pgn_tag_name_count;
// The FEN tag of the current game, set up when its first move is read, so
// that the game before keeps its board until then and a game without moves
// never touches the board.
char pgn_fen_waiting[COMMAND_SIZE];

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)); }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)); }

char* Rest() { return pgn_line + pgn_at; }

// The n characters at `from`, cut to fit `to`; reads nothing beyond them, as
// the line they lie in may be long.
void CopyPart(char* to, size_t size, const char* from, size_t n) {
  n = std::min(n, size - 1);
  std::memcpy(to, from, n);
  to[n] = 0;
}

// The console is read through the shared input buffer, never through stdio,
// so that no typed line is swallowed by a second buffer. A file's line is
// read whole, so that no move is split; one longer than the bound is
// skipped, and one with no end within it stops the file.
bool ReadPgnLine(FILE* file) {
  pgn_at = 0;
  pgn_line[0] = 0;
  if (pgn_ended) return false;
  if (file == stdin) {
    if (Read(1, pgn_line, sizeof pgn_line) < 0) return false;
    pgn_line_number++;
    return true;
  }
  for (;;) {
    const int got = PlatformReadLine(file, pgn_line, sizeof pgn_line);
    if (got == LINE_END) {
      pgn_ended = 1;
      return false;
    }
    pgn_line_number++;
    if (got == LINE_ENDLESS) {
      Print(4095, "ERROR.  PGN line %d has no end, the rest of the file is not read\n",
            pgn_line_number);
      pgn_line[0] = 0;
      pgn_ended = 1;
      return false;
    }
    if (got == LINE_READ) break;
    Print(4095, "ERROR.  PGN line %d is longer than %ld characters, skipped\n",
          pgn_line_number, LINE_SKIP_LIMIT);
  }
  if (char* cr = std::strchr(pgn_line, '\r')) *cr = ' ';
  return true;
}

// The next word of the rest of the line, taken from it; false when the line
// is used up.
bool TakeWord(const char** word, size_t* length) {
  const char* c = Rest();
  while (*c && IsSpace(*c)) c++;
  size_t n = 0;
  while (c[n] && !IsSpace(c[n])) n++;
  pgn_at = static_cast<size_t>(c + n - pgn_line);
  *word = c;
  *length = n;
  return n > 0;
}

// The first word of the rest of the line into `out` (cut to fit), kept.
bool FirstWord(char* out, size_t size) {
  const size_t at = pgn_at;
  const char* word;
  size_t n;
  const bool found = TakeWord(&word, &n);
  pgn_at = at;
  CopyPart(out, size, word, n);
  return found;
}

// A tag pair, [Name "value": a line that begins a game's tags wherever it
// is met ("[%clk" and other bracketed comment text are none).
bool IsTagPairLine(const char* line) {
  while (*line && IsSpace(*line)) line++;
  if (*line++ != '[' || !IsLetter(*line)) return false;
  while (std::isalnum(static_cast<unsigned char>(*line)) || *line == '_') line++;
  if (!IsSpace(*line)) return false;
  while (IsSpace(*line)) line++;
  return *line == '"';
}

// The name of the tag of `line` (which begins with '['), cut to fit.
void TagName(const char* line, char* name, size_t size) {
  const size_t n = std::strcspn(line + 1, " \t\"]");
  CopyPart(name, size, line + 1, n);
}

bool TagNameSeen(const char* name) {
  for (int i = 0; i < pgn_tag_name_count; i++)
    if (!std::strcmp(pgn_tag_names[i], name)) return true;
  return false;
}

void NoteTagName(const char* name) {
  if (pgn_tag_name_count < kTagNamesKept && !TagNameSeen(name))
    CopyText(pgn_tag_names[pgn_tag_name_count++], kTagNameKept, name);
}

void StartNextGame() {
  pgn_game_text = 0;
  pgn_tag_name_count = 0;
  pgn_fen[0] = 0;
  pgn_fen_waiting[0] = 0;
  pgn_fen_rejected = 0;
}

void StoreTag(const char* line) {
  const char* open = std::strchr(line, '"');
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  if (!close) return;
  char name[COMMAND_SIZE];
  CopyText(name, std::min(sizeof name, static_cast<size_t>(open - line) + 1), line);
  char value[TAG_SIZE];
  CopyText(value, std::min(sizeof value, static_cast<size_t>(close - open)), open + 1);
  struct Tag {
    const char* word;
    char* value;
  };
  const Tag tags[] = {{"Event", pgn_event},       {"Site", pgn_site},
                      {"Round", pgn_round},       {"Date", pgn_date},
                      {"WhiteElo", pgn_white_elo}, {"White", pgn_white},
                      {"BlackElo", pgn_black_elo}, {"Black", pgn_black},
                      {"Result", pgn_result}};
  for (const Tag& tag : tags)
    if (std::strstr(name, tag.word)) {
      CopyText(tag.value, TAG_SIZE, value);
      return;
    }
}

// A FEN tag: "FEN" in the name, and none of the names stored as tags.
bool IsFenTag(const char* line, const char* open) {
  const char* fen = std::strstr(line, "FEN");
  if (!fen || fen >= open) return false;
  for (const char* w : {"Event", "Site", "Round", "Date", "White", "Black", "Result"})
    if (const char* at = std::strstr(line, w); at && at < open) return false;
  return true;
}

// Sets the game up from a FEN tag's value directly: the text never passes
// through the command interpreter, so it cannot become a command.
void SetUpFen(const char* fen) {
  static char storage[PARSE_WORDS][PARSE_WORD_LENGTH];
  static char* words[PARSE_WORDS];
  for (int i = 0; i < PARSE_WORDS; i++) words[i] = storage[i];
  const int n = ReadParse(fen, words, " \t;=");
  pgn_fen_rejected = !SetBoard(&tree0->status[0], n, words, 0);
  FinishSetUp(tree0, 1);
  CopyText(pgn_fen, sizeof pgn_fen, fen);
  pgn_fen_wtm = wtm;
}

void SetUpWaitingFen() {
  if (!pgn_fen_waiting[0]) return;
  char fen[COMMAND_SIZE];
  CopyText(fen, sizeof fen, pgn_fen_waiting);
  pgn_fen_waiting[0] = 0;
  SetUpFen(fen);
}

// The number after "play" in a comment right after the last move token.
void NotePlayPercentage() {
  const char* rest = Rest();
  while (*rest == ' ') rest++;
  if (*rest != '{' || !std::strchr(rest, '}')) return;
  const char* play = std::strstr(rest, "play");
  if (!play) return;
  play += 4;
  while (*play == ' ') play++;
  // The number alone, stopping at the first other character; a percentage.
  char digits[8] = "";
  size_t n = 0;
  while (*play >= '0' && *play <= '9' && n + 1 < sizeof digits) digits[n++] = *play++;
  digits[n] = 0;
  // A percentage above 100 means all of it.
  int64_t percent = 0;
  if (ParseNumber(digits, 0, 9999999, &percent) == NUMBER_OK)
    play_percentage = static_cast<int>(std::min<int64_t>(percent, 100));
}

// A comment or variation that begins with the word just taken, consumed
// whole. One left open ends, with a message naming the line where it began,
// at the next tag pair line (kept for the next call) or at the end of the
// file; a tag pair never belongs inside one, while blank lines may.
// False at the end of the file.
bool SkipCommentOrVariation(FILE* file, const char* word, size_t length, char* suggestion,
                            size_t suggestion_size) {
  int braces = 0, parentheses = 0, brackets = 0;
  bool variation = false;
  int open_line = pgn_line_number;
  const int start_line = pgn_line_number;
  suggestion[0] = 0;
  auto report_open = [&] {
    Print(4095, "ERROR.  %s not closed, starting at line %d\n",
          variation ? "variation" : "comment", open_line);
  };
  for (;;) {
    // The brackets of the word count, and stand for blanks in its first word.
    size_t first = 0, first_length = 0;
    bool in_first = false, first_done = false;
    for (size_t i = 0; i < length; i++) {
      const char ch = word[i];
      if (!std::strchr("(){}[]", ch)) {
        if (!first_done && !in_first) {
          in_first = true;
          first = i;
        }
        if (in_first && first_length < 64) first_length++;
        continue;
      }
      if (in_first) {
        in_first = false;
        first_done = true;
      }
      if (!braces && !parentheses && !brackets && (ch == '{' || ch == '(')) {
        variation = ch == '(';
        open_line = pgn_line_number;
      }
      if (ch == '{') braces++;
      if (ch == '}') braces--;
      if (braces == 0) {
        if (ch == '(') parentheses++;
        if (ch == ')') parentheses--;
        if (ch == '[') brackets++;
        if (ch == ']') brackets--;
      }
    }
    if (!suggestion[0] && first_length) {
      char candidate[65];
      CopyPart(candidate, sizeof candidate, word + first, first_length);
      const char* rest = candidate + std::strspn(candidate, "0123456789.");
      if (IsLetter(*rest) || !std::strcmp(candidate, "0-0") || !std::strcmp(candidate, "0-0-0"))
        CopyText(suggestion, suggestion_size, candidate);
    }
    if (braces == 0 && parentheses == 0 && brackets == 0) return true;
    while (!TakeWord(&word, &length)) {
      if (!ReadPgnLine(file)) {
        report_open();
        return false;
      }
      if (IsTagPairLine(pgn_line)) {
        report_open();
        pgn_line_pending = 1;
        pgn_in_moves = 0;
        return true;
      }
      if (pgn_line_number - start_line >= 100) {
        Print(4095, "ERROR.  comment spans over 100 lines, starting at line %d\n",
              start_line);
        return true;
      }
    }
  }
}

// The end of the file also ends its last game: a FEN without moves still
// sets its position up (a saved position reads back), as no game follows.
int EndOfFile() {
  if (pgn_fen_waiting[0]) {
    char kept[COMMAND_SIZE];
    CopyText(kept, sizeof kept, command_buffer);
    SetUpWaitingFen();
    CopyText(command_buffer, sizeof command_buffer, kept);
  }
  return PGN_EOF;
}

}  // namespace

int ReadPGN(FILE* file, int mode) {
  play_percentage = 0;
  if (!file) {
    pgn_line_number = 0;
    pgn_in_moves = 0;
    pgn_ended = 0;
    pgn_line_pending = 0;
    pgn_at = 0;
    pgn_line[0] = 0;
    StartNextGame();
    return PGN_MOVE;
  }
  if (mode == PGN_LINE) return pgn_line_number;
  if (mode == PGN_RESYNC) pgn_in_moves = 0;
  for (;;) {
    const char* word = nullptr;
    size_t length = 0;
    if (!pgn_in_moves || !TakeWord(&word, &length)) {
      // The next line.
      pgn_in_moves = 0;
      if (pgn_line_pending)
        pgn_line_pending = 0;
      else if (!ReadPgnLine(file))
        return EndOfFile();
      const bool has_word = FirstWord(command_buffer, sizeof command_buffer);
      if (command_buffer[0] == '[') {
        char line[COMMAND_SIZE];
        const char* text = Rest() + std::strspn(Rest(), " \t");
        CopyPart(line, sizeof line, text, std::strlen(text));
        pgn_at += std::strlen(Rest());
        char name[kTagNameKept];
        TagName(line, name, sizeof name);
        const bool next_game = pgn_game_text || TagNameSeen(name);
        if (next_game) StartNextGame();
        NoteTagName(name);
        const char* open = std::strchr(line, '"');
        const char* close = open ? std::strchr(open + 1, '"') : nullptr;
        if (!close) {
          Print(4095, "warning: tag without a quoted value skipped (line %d): %s\n",
                pgn_line_number, line);
        } else if (IsFenTag(line, open)) {
          CopyText(pgn_fen_waiting, std::min(sizeof pgn_fen_waiting,
                                             static_cast<size_t>(close - open)), open + 1);
          // The first tag of a game is returned, so that the game before ends.
          if (next_game) {
            CopyText(command_buffer, sizeof command_buffer, line);
            return PGN_TAG;
          }
          continue;
        }
        StoreTag(line);
        CopyText(command_buffer, sizeof command_buffer, line);
        return PGN_TAG;
      }
      if (has_word) pgn_game_text = 1;
      pgn_in_moves = 1;
      continue;
    }
    if (std::memchr(word, '{', length) || std::memchr(word, '(', length)) {
      char suggestion[65];
      if (!SkipCommentOrVariation(file, word, length, suggestion, sizeof suggestion))
        return EndOfFile();
      if (suggestion[0] && mode == PGN_SUGGEST) {
        CopyText(command_buffer, sizeof command_buffer, suggestion);
        return PGN_SUGGESTED;
      }
      continue;
    }
    const size_t skip = std::min(length, std::strspn(word, "0123456789."));
    const char* token = word + skip;
    const size_t token_length = length - skip;
    if (token_length && (IsLetter(*token) || std::memchr(token, '-', token_length))) {
      // First, as setting up runs a command through command_buffer.
      SetUpWaitingFen();
      CopyPart(command_buffer, sizeof command_buffer, token, token_length);
      NotePlayPercentage();
      return PGN_MOVE;
    }
  }
}

Move ReadNextMove(SearchTree* tree, char* text, int ply, int wtm) {
  const bool zero_castle = !std::strcmp(text, "0-0") || !std::strcmp(text, "0-0-0");
  if (!zero_castle) text += std::strspn(text, "0123456789./-");
  if (!zero_castle && !IsLetter(*text)) return 0;
  if (!std::strcmp(text, "exit")) return READ_EXIT;
  // The move parser forgives much: "e.p." could pass for a pawn's move.
  if (!PgnMoveShaped(text)) return 0;
  return InputMove(tree, text, ply, wtm, 1, 0);
}

bool PgnMoveShaped(const char* text) {
  size_t n = std::strlen(text);
  // Check, mate and annotation marks after the move.
  while (n && std::strchr("!?+#", text[n - 1])) n--;
  char t[16];
  if (!n || n >= sizeof t) return false;
  CopyPart(t, sizeof t, text, n);
  for (const char* castle : {"O-O", "O-O-O", "o-o", "o-o-o", "0-0", "0-0-0"})
    if (!std::strcmp(t, castle)) return true;
  auto file = [](char c) { return c >= 'a' && c <= 'h'; };
  auto rank = [](char c) { return c >= '1' && c <= '8'; };
  // A promotion, "=Q" or "Q", after the target square.
  if (n >= 3 && std::strchr("NBRQnbrq", t[n - 1])) {
    if (t[n - 2] == '=') n -= 2;
    else if (rank(t[n - 2])) n--;
  }
  // The target square, then what may name the piece or where it came from:
  // [piece][file][rank][- x :]
  if (n < 2 || !file(t[n - 2]) || !rank(t[n - 1])) return false;
  n -= 2;
  if (n && std::strchr("-x:", t[n - 1])) n--;
  size_t i = 0;
  if (i < n && std::strchr("PNBRQKnrqk", t[i])) i++;
  if (i < n && file(t[i])) i++;
  if (i < n && rank(t[i])) i++;
  return i == n;
}
