// The PGN reader: tag lines and move tokens, one item per call.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"

int play_percentage;
char pgn_fen[COMMAND_SIZE];
int pgn_fen_wtm = WHITE;
int pgn_fen_rejected;

namespace {

char pgn_line[COMMAND_SIZE];
int pgn_line_number;
int pgn_in_moves;
// The current game's move text has begun: the next tag starts a new game.
int pgn_game_text;
// The FEN tag that started a new game, set up once its reader reads on, so
// that the game before keeps its board until then.
char pgn_fen_waiting[COMMAND_SIZE];

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)); }
bool IsLetter(char c) { return std::isalpha(static_cast<unsigned char>(c)); }

// The console is read through the shared input buffer, never through stdio,
// so that no typed line is swallowed by a second buffer.
bool ReadPgnLine(FILE* file) {
  if (file == stdin) {
    if (Read(1, pgn_line, sizeof pgn_line) < 0) return false;
  } else {
    if (!std::fgets(pgn_line, sizeof pgn_line, file)) return false;
    if (char* eol = std::strchr(pgn_line, '\n')) *eol = 0;
    if (char* cr = std::strchr(pgn_line, '\r')) *cr = ' ';
  }
  pgn_line_number++;
  return true;
}

// Copies the first word of pgn_line into `out`; with `take` it is removed.
bool FirstWord(char* out, size_t size, bool take) {
  char* c = pgn_line;
  while (*c && IsSpace(*c)) c++;
  size_t n = 0;
  while (c[n] && !IsSpace(c[n])) n++;
  if (!n) {
    out[0] = 0;
    if (take) pgn_line[0] = 0;
    return false;
  }
  CopyText(out, std::min(size, n + 1), c);
  if (take) std::memmove(pgn_line, c + n, std::strlen(c + n) + 1);
  return true;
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

// The number after "play" in a comment right after the last move token.
void NotePlayPercentage() {
  const char* rest = pgn_line;
  while (*rest == ' ') rest++;
  if (*rest != '{' || !std::strchr(pgn_line, '}')) return;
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

}  // namespace

int ReadPGN(FILE* file, int mode) {
  play_percentage = 0;
  if (!file) {
    pgn_line_number = 0;
    pgn_in_moves = 0;
    pgn_game_text = 0;
    pgn_line[0] = 0;
    pgn_fen[0] = 0;
    pgn_fen_waiting[0] = 0;
    pgn_fen_rejected = 0;
    return PGN_MOVE;
  }
  if (mode == PGN_LINE) return pgn_line_number;
  if (pgn_fen_waiting[0]) {
    char fen[COMMAND_SIZE];
    CopyText(fen, sizeof fen, pgn_fen_waiting);
    pgn_fen_waiting[0] = 0;
    SetUpFen(fen);
  }
  if (mode == PGN_RESYNC) pgn_in_moves = 0;
  for (;;) {
    // Next token of the move text, or the next line.
    if (!pgn_in_moves || !FirstWord(command_buffer, sizeof command_buffer, true)) {
      pgn_in_moves = 0;
      if (!ReadPgnLine(file)) return PGN_EOF;
      const bool has_word = FirstWord(command_buffer, sizeof command_buffer, false);
      if (command_buffer[0] == '[') {
        // The first tag after a game's move text opens the next game.
        const bool next_game = pgn_game_text;
        if (next_game) {
          pgn_game_text = 0;
          pgn_fen[0] = 0;
          pgn_fen_rejected = 0;
        }
        char line[COMMAND_SIZE];
        CopyText(line, sizeof line, pgn_line);
        const char* open = std::strchr(line, '"');
        const char* close = open ? std::strchr(open + 1, '"') : nullptr;
        if (!close) {
          Print(4095, "warning: tag without a quoted value skipped (line %d): %s\n",
                pgn_line_number, line);
        } else if (IsFenTag(line, open)) {
          char fen[COMMAND_SIZE];
          CopyText(fen, std::min(sizeof fen, static_cast<size_t>(close - open)), open + 1);
          if (next_game) {
            CopyText(pgn_fen_waiting, sizeof pgn_fen_waiting, fen);
            CopyText(command_buffer, sizeof command_buffer, line);
            return PGN_TAG;
          }
          SetUpFen(fen);
          pgn_line[0] = 0;
          pgn_in_moves = 1;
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
    if (std::strchr(command_buffer, '{') || std::strchr(command_buffer, '(')) {
      // A comment or a variation: consumed whole by this call.
      int braces = 0, parentheses = 0, brackets = 0;
      char suggestion[65] = "";
      char token[COMMAND_SIZE];
      CopyText(token, sizeof token, command_buffer);
      const int start_line = pgn_line_number;
      for (;;) {
        for (char* c = token; *c; c++) {
          const char ch = *c;
          if (!std::strchr("(){}[]", ch)) continue;
          *c = ' ';
          if (ch == '{') braces++;
          if (ch == '}') braces--;
          if (braces == 0) {
            if (ch == '(') parentheses++;
            if (ch == ')') parentheses--;
            if (ch == '[') brackets++;
            if (ch == ']') brackets--;
          }
        }
        if (!suggestion[0]) {
          const char* c = token;
          while (*c && IsSpace(*c)) c++;
          if (*c) {
            size_t n = 0;
            while (c[n] && !IsSpace(c[n]) && n < 64) n++;
            char word[65];
            CopyText(word, n + 1, c);
            const char* rest = word + std::strspn(word, "0123456789.");
            if (IsLetter(*rest) || !std::strcmp(word, "0-0") || !std::strcmp(word, "0-0-0"))
              CopyText(suggestion, sizeof suggestion, word);
          }
        }
        bool closed = braces == 0 && parentheses == 0 && brackets == 0;
        while (!closed) {
          if (FirstWord(token, sizeof token, true)) break;
          if (!ReadPgnLine(file)) return PGN_EOF;
          if (pgn_line_number - start_line >= 100) {
            Print(4095, "ERROR.  comment spans over 100 lines, starting at line %d\n",
                  start_line);
            braces = parentheses = brackets = 0;
            closed = true;
          }
        }
        if (closed) break;
      }
      if (suggestion[0] && mode == PGN_SUGGEST) {
        CopyText(command_buffer, sizeof command_buffer, suggestion);
        return PGN_SUGGESTED;
      }
      continue;
    }
    const size_t skip = std::strspn(command_buffer, "0123456789.");
    std::memmove(command_buffer, command_buffer + skip, std::strlen(command_buffer + skip) + 1);
    if (IsLetter(command_buffer[0]) || std::strchr(command_buffer, '-')) {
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
  return InputMove(tree, text, ply, wtm, 1, 0);
}
