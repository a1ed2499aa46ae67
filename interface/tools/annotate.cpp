// Game annotation: replays the games of a PGN file, searches the moves of
// the chosen side in the chosen range, and writes a copy (PGN, HTML or
// LaTeX) with the engine's line for the played move and its better
// alternatives, plus searches of the moves that the game's comments and
// variations suggest.
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// The word that starts the command picks one of these, and the choice then decides the output
// name's suffix, the line ending, the escaping, the evaluation symbols and whether diagrams are
// drawn.
enum class Format { kPgn, kHtml, kTex };

// Where the HTML header's LINK element points.
constexpr char kContactAddress[] = "mailto:tavlin@example.org";
// Upper bound on the lines kept for one move. Examine cuts the user's count to it, so
// Examination's array can not overflow.
constexpr int kMaxListed = 64;

// ---- Escaping of outside text --------------------------------------------------

std::string HtmlEscape(const char* text) {
  std::string out;
  // One pass over the source text, so the & of an entity just added is not escaped again: "a<b"
  // becomes "a&lt;b".
  for (const char* c = text; *c; c++) {
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += *c;
    }
  }
  return out;
}

// Makes outside text printable in LaTeX, where a stray % would swallow the rest of its line. The
// empty braces after a command such as \textbackslash end its name, so that a letter following it
// does not join it.
std::string TexEscape(const char* text) {
  std::string out;
  for (const char* c = text; *c; c++) {
    switch (*c) {
      case '\\': out += "\\textbackslash{}"; break;
      case '{': case '}': case '$': case '&': case '#': case '_': case '%':
        out += '\\';
        out += *c;
        break;
      case '^': out += "\\^{}"; break;
      case '~': out += "\\~{}"; break;
      default: out += *c;
    }
  }
  return out;
}

// A tag value inside PGN quotes.
std::string PgnTagEscape(const char* text) {
  std::string out;
  // The backslash needs escaping as well as the quote, or one at the end of a value would turn the
  // closing quote into text.
  for (const char* c = text; *c; c++) {
    if (*c == '\\' || *c == '"') out += '\\';
    out += *c;
  }
  return out;
}

// Text inside a PGN comment: a brace would end or open one.
std::string PgnCommentEscape(const char* text) {
  std::string out;
  for (const char* c = text; *c; c++) out += *c == '{' ? '(' : *c == '}' ? ')' : *c;
  return out;
}

// ---- One run of the command --------------------------------------------------

struct Line {
  // The moves start at path[1] and pathl is their count; with pathl 0 there is no best move to
  // read.
  PathRecord pv;
  int value;
};

// The settings and files of one run, passed by reference through the helpers. Restore writes
// user_depth and saved_swindle_mode back to the globals, so both must be filled in before any path
// that calls it.
struct Annotation {
  Format format = Format::kPgn;
  FILE* in = nullptr;
  FILE* out = nullptr;
  // Written beside its name and put in place at the end.
  OutputFile out_file{};
  std::string out_name;
  const char* line_end = "";
  // Both ends are included. A negative last means no upper limit: -1 waits for the first annotated
  // move, which lowers it to -2 and so ends the move loop.
  int first = 1, last = 999;
  int side = 2;  // 0 Black, 1 White, 2 both
  char colors[ARG_SIZE] = "";
  bool player = false;  // colors names a player
  // In the engine's score units, not pawns. A negative margin lets even a best move count as worth
  // annotating.
  int margin = 0;
  double t = 0;  // seconds
  // The size is how many best lines to search for; the sign decides whether the search for them
  // may stop early. A positive count stops once lines fall below the played move plus the margin,
  // a negative one does not.
  int n = 1;
  int user_depth = 0;
  // Given back at the end; pondering stays off and the fixed time per move
  // is cleared, so that the next game does not inherit the annotation's.
  int saved_swindle_mode = 0;
};

// Text from the game goes in as an argument and not as the format, since a % in a name would
// otherwise be read as a conversion.
__attribute__((format(printf, 2, 3))) void Out(Annotation& a, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vfprintf(a.out, format, ap);
  va_end(ap);
}

// Outside text for the output format.
std::string Text(const Annotation& a, const char* text, bool in_comment = false) {
  // HTML and LaTeX escape the same way everywhere. PGN has two rules, because quotes matter inside
  // a tag and braces inside a comment, so in_comment makes a difference for PGN alone.
  switch (a.format) {
    case Format::kHtml: return HtmlEscape(text);
    case Format::kTex: return TexEscape(text);
    case Format::kPgn: break;
  }
  return in_comment ? PgnCommentEscape(text) : PgnTagEscape(text);
}

// The tags of a game that lacks them.
void ResetTags() {
  // Without this reset, a game with no White tag would be headed with the player of the game
  // before. The ratings become empty rather than "?".
  for (char* tag : {pgn_event, pgn_site, pgn_round, pgn_white, pgn_black})
    CopyText(tag, TAG_SIZE, "?");
  CopyText(pgn_date, TAG_SIZE, "????.??.??");
  pgn_white_elo[0] = pgn_black_elo[0] = '\0';
  CopyText(pgn_result, TAG_SIZE, "*");
}

// Stores a tag line as the PGN reader does: the first listed name found
// in the tag's name decides.
void StoreTagLine(const char* line) {
  // For [White "Smith"] the name part is everything before the first quote, bracket included, and
  // the value is what stands between the two quotes. A line without both quotes changes nothing.
  const char* open = std::strchr(line, '"');
  const char* close = open ? std::strchr(open + 1, '"') : nullptr;
  if (!close) return;
  const std::string name(line, open);
  const std::string value(open + 1, close);
  const struct {
    const char* word;
    char* value;
  } tags[] = {{"Event", pgn_event},       {"Site", pgn_site},          {"Round", pgn_round},
              {"Date", pgn_date},         {"WhiteElo", pgn_white_elo}, {"White", pgn_white},
              {"BlackElo", pgn_black_elo}, {"Black", pgn_black},       {"Result", pgn_result}};
  // The match is by substring, so the order of the table matters: WhiteElo must come before White,
  // or a rating would be stored as the player's name. The same holds for BlackElo and Black.
  for (const auto& tag : tags)
    if (name.find(tag.word) != std::string::npos) {
      CopyText(tag.value, TAG_SIZE, value.c_str());
      return;
    }
}

// A number typed on the command line, kept in a range that no move number
// or count leaves.
int WordNumber(const char* word) {
  // strtol stops at the first character that is no digit, so "20-30" gives 20, and a word without
  // a leading number gives 0.
  const long n = std::strtol(word, nullptr, 10);
  return static_cast<int>(n < -1000000 ? -1000000 : n > 1000000 ? 1000000 : n);
}

// Rounds instead of cutting, so a product just below a whole number is not one short. The largest
// time Annotate accepts, tripled for the longer searches, is 30000000 and fits an int.
int Centiseconds(double seconds) { return static_cast<int>(std::lround(100.0 * seconds)); }

// Ends a run once both files are open and the settings are saved. It closes the input, finishes
// the output file and puts the globals back, so anything still to be written must go out before
// it.
void Restore(Annotation& a) {
  SharedState& s = *shared;
  if (a.in) std::fclose(a.in);
  if (a.out) FinishOutputFile(&a.out_file, a.out_name.c_str());
  a.in = a.out = nullptr;
  swindle_mode = a.saved_swindle_mode;
  annotate_mode = 0;
  search_depth = a.user_depth;
  search_move = 0;
  s.search_time_limit = 0;
  s.thinking = 0;
}

// Plain PGN output gets no diagram. The board drawn is tree0's current one, so the call has to
// come before the move is made if the position before it is wanted.
void Diagram(Annotation& a, int side) {
  if (a.format == Format::kHtml) AnnotatePositionHTML(tree0, side, a.out);
  if (a.format == Format::kTex) AnnotatePositionTeX(tree0, side, a.out);
}

// The colour note of the game head, without braces.
std::string ColorNote(const Annotation& a) {
  // A player's name comes from the command line and is escaped for the output format; the other
  // notes are fixed text.
  if (a.player)
    return std::string("annotating for player ") +
           Text(a, a.colors, true);
  if (std::strchr(a.colors, 'w') && std::strchr(a.colors, 'b'))
    return "annotating both black and white moves.";
  if (std::strchr(a.colors, 'b')) return "annotating only black moves.";
  return "annotating only white moves.";
}

// Writes the head of one game. For LaTeX it opens the mainline environment, which Annotate closes
// after the moves, and the colour, margin and time notes are printed there instead of here. The
// other formats get PGN tags followed by the notes as comments.
void GameHead(Annotation& a) {
  const char* e = a.line_end;
  if (a.format == Format::kTex) {
    Out(a, "\\textbf{\\sc %s %s -- %s %s}%s\n", Text(a, pgn_white).c_str(),
        Text(a, pgn_white_elo).c_str(), Text(a, pgn_black).c_str(), Text(a, pgn_black_elo).c_str(),
        e);
    Out(a, "{\\em %s, %s}%s\n", Text(a, pgn_site).c_str(), Text(a, pgn_date).c_str(), e);
    Out(a, "{\\small %s, Round: %s}%s\n", Text(a, pgn_event).c_str(), Text(a, pgn_round).c_str(),
        e);
    Out(a, "\\begin{mainline}{%s}{Tavlin v%s}\n", Text(a, pgn_result).c_str(), version);
    return;
  }
  const struct {
    const char* name;
    const char* value;
  } tags[] = {{"Event", pgn_event},       {"Site", pgn_site},   {"Date", pgn_date},
              {"Round", pgn_round},       {"White", pgn_white}, {"WhiteElo", pgn_white_elo},
              {"Black", pgn_black},       {"BlackElo", pgn_black_elo},
              {"Result", pgn_result}};
  for (const auto& tag : tags) Out(a, "[%s \"%s\"]%s\n", tag.name, Text(a, tag.value).c_str(), e);
  Out(a, "[Annotator \"Tavlin v%s\"]%s\n", version, e);
  Out(a, "{%s}%s\n", ColorNote(a).c_str(), e);
  Out(a, "{using a scoring margin of %s pawns.}%s\n", DisplayEvaluationKibitz(a.margin, WHITE), e);
  // The second line ending leaves an empty line between the head and the moves.
  Out(a, "{search time limit is %s}%s\n%s\n", DisplayTimeKibitz(Centiseconds(a.t)), e, e);
}

// The side to annotate, from the colour word or the player's name; -1
// after the message when neither fits.
int DecideSide(const Annotation& a) {
  // The name matches by case-sensitive substring, so a surname is enough. White is tried first,
  // and a word found in both names selects White.
  if (a.player) {
    if (std::strstr(pgn_white, a.colors)) return WHITE;
    if (std::strstr(pgn_black, a.colors)) return BLACK;
    Print(4095, "Player name doesn't match any PGN name tag, retry\n");
    return -1;
  }
  if (!std::strcmp(a.colors, "w")) return WHITE;
  if (!std::strcmp(a.colors, "b")) return BLACK;
  if (!std::strcmp(a.colors, "wb") || !std::strcmp(a.colors, "bw")) return 2;
  Print(4095, "invalid color specification, retry\n");
  return -1;
}

// Searches the root list as it stands in the shared block; the line and its
// value from `side`'s view.
Line Search(int side, int root_list_done) {
  // Callers set search_depth, the time limit and search_move beforehand. Examine passes
  // root_list_done as 1 because it has filled the root list itself; Suggested passes 0 and names
  // its one move in search_move.
  InitializeHashTables();
  tree0->status[1] = tree0->status[0];
  const int value = Iterate(side, 4, root_list_done);
  // The line is copied out of tree0, since the next search writes its own there.
  return Line{tree0->pv[0], value};
}

// Root list of the given moves, in their order.
void SetRootMoves(const Move* moves, int count) {
  // Overwrites the shared root list and its count, which is why Examine keeps its own copy of the
  // moves. The first move gets no flag and the later ones are marked reducible.
  SharedState& s = *shared;
  s.n_root_moves = count;
  for (int i = 0; i < count; i++) s.root_moves[i] = RootMove{0, moves[i], i ? ROOT_REDUCIBLE : 0u};
}

void WriteLine(Annotation& a, const Line& line, int side) {
  // Must run while tree0 still stands before the played move and the move number has not advanced,
  // because FormatPV plays the line out from there and takes it back. FormatPV returns one shared
  // buffer, so its text is written before another line is formatted.
  const char* nag = AnnotateVtoNAG(line.value, side, a.format == Format::kHtml,
                                   a.format == Format::kTex);
  char score[32];
  CopyText(score, sizeof score, DisplayEvaluationKibitz(line.value, side));
  const char* text = FormatPV(tree0, side, line.pv);
  if (a.format == Format::kTex) {
    Out(a, "   \\begin{variation}\\{%d:%s\\}", line.pv.path_depth, score);
    Out(a, " %s", text);
    Out(a, " %s\n   \\end{variation}\n", nag);
  } else {
    // Depth and score go into a PGN comment at the head of a variation in parentheses, and the
    // evaluation symbol follows the moves.
    Out(a, "                ({%d:%s}", line.pv.path_depth, score);
    Out(a, " %s", text);
    Out(a, " %s)%s\n", nag, a.line_end);
  }
}

// What the searches of one move found.
struct Examination {
  // One object serves all moves of a run. Examine resets the count, the depth and the flag, while
  // entries of listed at or beyond n_listed may be left over from an earlier move.
  Line played;
  Line listed[kMaxListed];
  int n_listed = 0;
  int first_depth = 0;  // the depth the first list search reached
  bool annotated = false;
};

// Searches the position before `played` (by `side`): the best moves one at
// a time, then the played move alone when it was not among them.
void Examine(Annotation& a, Move played, int side, Examination& x) {
  SharedState& s = *shared;
  s.thinking = 1;
  tree0->status[1] = tree0->status[0];
  RootMoveList(side);
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  // Moves not yet found as a best move. Each round searches this list, removes the winner and
  // searches again, which yields the best, second best and further lines in turn.
  Move remaining[MAX_ROOT_MOVES];
  int n_remaining = s.n_root_moves;
  for (int i = 0; i < n_remaining; i++) remaining[i] = s.root_moves[i].move;

  // A count of 0 skips the list searches altogether. The played move is then searched alone, and
  // with an empty list it is not annotated.
  const int count = std::abs(a.n) < kMaxListed ? std::abs(a.n) : kMaxListed;
  bool played_found = false;
  x.n_listed = 0;
  x.first_depth = a.user_depth;
  x.annotated = false;
  while (x.n_listed < count && n_remaining > 0) {
    Print(4095, "\n              Searching all legal moves.");
    Print(4095, "----------------------------------\n");
    SetRootMoves(remaining, n_remaining);
    // The first search gets the user's time and depth. Later ones are held to the depth the first
    // one reached, with three times the time to get there, so that their scores can be compared.
    s.search_time_limit = Centiseconds(x.n_listed ? 3 * a.t : a.t);
    search_depth = x.n_listed ? x.first_depth : a.user_depth;
    const Line line = Search(side, 1);
    if (!x.n_listed) x.first_depth = s.iteration_depth;
    x.listed[x.n_listed++] = line;
    // An empty line gives 0, which equals no remaining move; nothing is then removed and the loop
    // ends below.
    const Move best = line.pv.pathl ? line.pv.path[1] : 0;
    if (best == played) {
      x.played = line;
      played_found = true;
    }
    int kept = 0;
    for (int i = 0; i < n_remaining; i++)
      if (remaining[i] != best) remaining[kept++] = remaining[i];
    if (kept == n_remaining) break;  // nothing came back; a second try would repeat it
    n_remaining = kept;
    // With a margin of 50, a best line at 90 and the played move second at 20, the loop stops
    // there because 20 < 70. With a margin of 0 it goes on until some line scores below the played
    // move.
    if (a.n > 0 && played_found && a.margin >= 0 && line.value < x.played.value + a.margin)
      break;
  }
  search_depth = a.user_depth;
  s.search_time_limit = Centiseconds(a.t);

  // The played move was not among the listed lines, so it still needs a score to set against the
  // best one. The root list is cut to this move, and the depth is that of the first list search.
  if (!played_found) {
    Print(4095, "\n              Searching only the move played in game.");
    Print(4095, "--------------------\n");
    SetRootMoves(&played, 1);
    search_move = played;
    search_depth = x.first_depth;
    s.search_time_limit = Centiseconds(x.first_depth == a.user_depth ? a.t : 3 * a.t);
    x.played = Search(side, 1);
    // Cleared at once, or the next search would still be tied to this move.
    search_move = 0;
    search_depth = a.user_depth;
    s.search_time_limit = Centiseconds(a.t);
  }
  s.thinking = 0;

  // The played move must trail the best by more than the margin. With a margin of 30 and a best of
  // 80, a played 50 passes without comment (80 < 80 fails) and 49 is annotated. A played line of
  // depth 1 or less, or without moves, is too thin to judge by.
  x.annotated = x.n_listed > 0 && x.played.pv.path_depth > 1 && x.played.pv.pathl > 0 &&
                x.played.value + a.margin < x.listed[0].value &&
                (x.listed[0].pv.path[1] != played || a.margin < 0 || a.n != 1);
}

// Searches a move that a comment or variation suggests for `side` and
// writes its line; `white_open` tells whether White's move line is open.
void Suggested(Annotation& a, Move move, int side, int depth, bool* white_open) {
  // Runs with tree0 before the game move, because a suggestion is an alternative to that move. The
  // search settings are put back before the result is looked at, so the early return leaves them
  // in order too.
  SharedState& s = *shared;
  Print(4095, "\n              Searching only the move suggested.");
  Print(4095, "--------------------\n");
  s.thinking = 1;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
  search_move = move;
  search_depth = depth;
  s.search_time_limit = Centiseconds(3 * a.t);
  const Line line = Search(side, 0);
  search_move = 0;
  search_depth = a.user_depth;
  s.search_time_limit = Centiseconds(a.t);
  s.thinking = 0;
  // Nothing has been written yet, so White's line stays open and Black's reply can still follow on
  // it.
  if (line.pv.path_depth <= 1 || line.pv.pathl == 0) return;
  // White's move stands on a line without an end. It is ended first, and the caller learns through
  // the flag that Black's move now needs its own number.
  if (*white_open) {
    Out(a, "%s\n", a.line_end);
    *white_open = false;
  }
  Out(a, "                ({suggested %d:%s}", line.pv.path_depth,
      DisplayEvaluationKibitz(line.value, side));
  // Keeps the ply index passed to MakeMove below MAXPLY.
  const int plies = line.pv.pathl < MAXPLY - 1 ? line.pv.pathl : MAXPLY - 1;
  int mover = side;
  for (int i = 1; i <= plies; i++) {
    // Each move is put into words before it is made, while the board still shows the position it
    // is played from.
    Out(a, " %s", OutputMove(tree0, line.pv.path[i], i, mover));
    MakeMove(tree0, i, line.pv.path[i], mover);
    mover = 1 - mover;
  }
  // Taken back in reverse order, so that tree0 is again at the game position when the caller makes
  // the game move.
  for (int i = plies; i >= 1; i--) {
    mover = 1 - mover;
    UnmakeMove(tree0, i, line.pv.path[i], mover);
  }
  Out(a, " %s)%s\n",
      AnnotateVtoNAG(line.value, side, a.format == Format::kHtml, a.format == Format::kTex),
      a.line_end);
}

}  // namespace

// ---- Symbols and document parts ----------------------------------------------

const char* AnnotateVtoNAG(int value, int wtm, int html, int tex) {
  // The result lives in a buffer that the next call on the same thread overwrites; use or copy it
  // before then.
  static thread_local char text[16];
  // The symbols speak from White's view, so a score for Black changes sign first.
  const int v = wtm ? value : -value;
  static constexpr struct {
    int above;  // the row applies when v > above
    const char *pgn, *html, *tex;
  } rows[] = {
      {150, "$18", "+-", "\\wdecisive"},     {70, "$16", "+/-", "\\wupperhand"},
      {30, "$14", "+=", "\\wbetter"},        {-31, "$10", "=", "\\equal"},
      {-71, "$15", "=+", "\\bbetter"},       {-151, "$17", "-/+", "\\bupperhand"},
      {-2000000000, "$19", "-+", "\\bdecisive"},
  };
  // The first row that fits wins, so the limits must fall from top to bottom. Black with 80 gives
  // -80, which is not above -71 but is above -151: "$17" in PGN. The limit -31 makes both 30 and
  // -30 count as equal.
  for (const auto& row : rows)
    if (v > row.above) {
      CopyText(text, sizeof text, html ? row.html : tex ? row.tex : row.pgn);
      return text;
    }
  CopyText(text, sizeof text, html ? "-+" : tex ? "\\bdecisive" : "$19");
  return text;
}

// Leaves the BODY element open; AnnotateFooterHTML closes it after the last game.
void AnnotateHeaderHTML(const char* name, FILE* file) {
  std::fprintf(file, "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n");
  std::fprintf(file, "          \"http://www.w3.org/TR/REC-html40/loose.dtd\">\n");
  std::fprintf(file, "<HTML>\n");
  std::fprintf(file, "<HEAD><TITLE>%s</TITLE>\n", HtmlEscape(name).c_str());
  std::fprintf(file, "<LINK rev=\"made\" href=\"%s\"></HEAD>\n", kContactAddress);
  std::fprintf(file,
               "<BODY BGColor=\"#ffffff\" text=\"#000000\" link=\"#0000ee\" "
               "vlink=\"#551a8b\">\n");
}

void AnnotateFooterHTML(FILE* file) {
  std::fprintf(file, "</BODY>\n");
  std::fprintf(file, "</HTML>\n");
}

void AnnotatePositionHTML(SearchTree* tree, int wtm, FILE* file) {
  static constexpr char kCodes[] = "pnbrqk";
  static constexpr char kLetters[] = "PNBRQK";
  std::fprintf(file, "<br>\n");
  std::fprintf(file, "<TABLE Border=1 CellSpacing=0 CellPadding=0>\n\n");
  // From the eighth rank down, so that White's side is at the bottom of the table.
  for (int rank = 7; rank >= 0; rank--) {
    std::fprintf(file, "<TR>\n");
    for (int file_index = 0; file_index < 8; file_index++) {
      // Positive codes are White's pieces, negative ones Black's and 0 is an empty square. The
      // size less one indexes the letter strings, so their order must follow the piece codes.
      const int code = tree->position.board[Square(rank, file_index)];
      const bool dark = (rank + file_index) % 2 == 0;
      char image[32];
      char alt[4] = " ";
      if (code) {
        const int type = code > 0 ? code : -code;
        // Square colour, piece colour, piece: a white knight on a dark square is
        // "bitmaps/bwn.gif". A black queen on a light one is "bitmaps/wbq.gif", with "*Q" as its
        // text. An empty dark square uses "bitmaps/bsq.gif".
        std::snprintf(image, sizeof image, "bitmaps/%c%c%c.gif", dark ? 'b' : 'w',
                      code > 0 ? 'w' : 'b', kCodes[type - 1]);
        std::snprintf(alt, sizeof alt, "%s%c", code > 0 ? "" : "*", kLetters[type - 1]);
      } else {
        std::snprintf(image, sizeof image, "bitmaps/%csq.gif", dark ? 'b' : 'w');
      }
      std::fprintf(file, "<TD><IMG ALT=\"%s\" SRC=\"%s\"></TD>\n", alt, image);
    }
    std::fprintf(file, "</TR>\n\n");
  }
  std::fprintf(file, "</TABLE>\n");
  std::fprintf(file, wtm ? "<H2>White to move.</H2>\n" : "<H2>Black to move.</H2>\n");
  std::fprintf(file, "<BR>\n");
}

// Takes the same parameters as the HTML header but has no use for the name. The mainline
// environment defined here receives the result and the commentator when GameHead opens it, and
// prints them when it is closed.
void AnnotateHeaderTeX(const char*, FILE* file) {
  static constexpr const char* kLines[] = {
      "\\documentclass[12pt,twocolumn]{article}\n",
      "% This is a LaTeX file generated by Tavlin \n",
      "% You must have the \"chess12\" package to typeset this file.\n",
      "\n",
      "\\usepackage{times}\n",
      "\\usepackage{a4wide}\n",
      "\\usepackage{chess}\n",
      "\\usepackage{bdfchess}\n",
      "\\usepackage[T1]{fontenc}\n",
      "\n",
      "\\setlength{\\columnsep}{7mm}\n",
      "\\setlength{\\parindent}{0pt}\n",
      "\n",
      "% Macros for variations and diagrams:\n",
      "\\newenvironment{mainline}[2]{\\bf\\newcommand{\\result}{#1}%\n",
      "\\newcommand{\\commentator}{#2}\\begin{chess}}%\n",
      "{\\end{chess}\\finito{\\result}{\\commentator}}\n",
      "\\newenvironment{variation}{[\\begingroup\\rm\\ignorespaces}%\n",
      "{\\endgroup]\\ignorespaces\\newline}\n",
      "\\newcommand{\\finito}[2]{{\\bf\\hfill#1\\hfill[#2]\\par}}\n",
      "\\setlength{\\parindent}{0pt}\n",
      "\\newenvironment{diagram}{\\begin{nochess}}{$$\\showboard$$\\end{nochess}}\n",
      "\n\n\\begin{document}\n\n",
  };
  // Written with fputs, because the % signs in these lines are LaTeX comments and not conversions.
  for (const char* line : kLines) std::fputs(line, file);
}

void AnnotateFooterTeX(FILE* file) { std::fprintf(file, "\n\n\\end{document}\n"); }

void AnnotatePositionTeX(SearchTree* tree, int wtm, FILE* file) {
  static constexpr char kLetters[] = "pnbrqk";
  std::fprintf(file, "\\begin{diagram}\n\\board\n");
  for (int rank = 7; rank >= 0; rank--) {
    std::fprintf(file, "   {");
    for (int file_index = 0; file_index < 8; file_index++) {
      const int code = tree->position.board[Square(rank, file_index)];
      const bool dark = (rank + file_index) % 2 == 0;
      // An empty dark square is a star and an empty light one a blank, so an empty sixth rank
      // reads "{ * * * *}". A piece replaces the mark, in capitals for White and small letters for
      // Black.
      char c = dark ? '*' : ' ';
      if (code > 0) c = static_cast<char>(kLetters[code - 1] - 'a' + 'A');
      if (code < 0) c = kLetters[-code - 1];
      std::fputc(c, file);
    }
    std::fprintf(file, "}\n");
  }
  std::fprintf(file, "\\end{diagram}\n");
  std::fprintf(file, "\\begin{center} \\begin{nochess}\n  {\\small ");
  std::fprintf(file, wtm ? "White to move.\n" : "Black to move.\n");
  std::fprintf(file, "}\n \\end{nochess}\\end{center} \n\n");
  std::fprintf(file, "\n");
}

// ---- The command ---------------------------------------------------------------

void Annotate() {
  SharedState& s = *shared;
  static char storage[PARSE_WORDS][PARSE_WORD_LENGTH];
  static char* words[PARSE_WORDS];
  for (int i = 0; i < PARSE_WORDS; i++) words[i] = storage[i];
  // The options are kept apart from command_buffer, which the PGN reader fills with tags and moves
  // later on.
  const int count = ReadParse(command_buffer, words, " \t;");
  // The command word and five operands are required; only the number of moves may be left out.
  if (count < 6) {
    std::printf("usage: annotate <file> <color> <moves> <margin> <time> [nmoves]\n");
    std::fflush(stdout);
    return;
  }
  Annotation a;
  a.format = !std::strcmp(words[0], "annotateh")   ? Format::kHtml
             : !std::strcmp(words[0], "annotatet") ? Format::kTex
                                                   : Format::kPgn;
  a.line_end = a.format == Format::kHtml ? "<br>" : a.format == Format::kTex ? "\\\\" : "";
  if (FileNameCut(words[1], 1)) return;
  bool refused = false;
  // The input is opened first, so a wrong file name does not create an output file.
  a.in = OpenInputFile(words[1], "r", &refused);
  if (!a.in) {
    if (!refused) Print(4095, "unable to open %s for input\n", words[1]);
    return;
  }
  // The suffix is added to the whole name, so "games.pgn" becomes "games.pgn.html" and the input
  // keeps its own name.
  a.out_name = std::string(words[1]) + (a.format == Format::kHtml  ? ".html"
                                        : a.format == Format::kTex ? ".tex"
                                                                   : ".can");
  if (CreateOutputFile(a.out_name.c_str(), &a.out_file)) a.out = a.out_file.file;
  if (!a.out) {
    Print(4095, "unable to open %s for output\n", a.out_name.c_str());
    std::fclose(a.in);
    return;
  }
  if (a.format == Format::kHtml) AnnotateHeaderHTML(a.out_name.c_str(), a.out);
  if (a.format == Format::kTex) AnnotateHeaderTeX(a.out_name.c_str(), a.out);

  // The words: colours or a player, the move range, margin, time, count.
  CopyText(a.colors, sizeof a.colors, words[2]);
  // One or two letters are taken as a colour word, anything longer as part of a player's name.
  a.player = std::strlen(a.colors) > 2;
  const char* range = words[3];
  // "10-20" covers moves 10 to 20, and "10" alone runs from 10 to the default end of 999.
  a.first = WordNumber(range);
  a.last = 999;
  if (const char* dash = std::strchr(range, '-')) {
    // A range such as "15b-" has a b and no digit after the dash: it starts at move 15 and ends
    // the game's annotation after the first move that gets one.
    if (std::strchr(range, 'b') && !std::strpbrk(dash + 1, "0123456789"))
      a.last = -1;
    else
      a.last = WordNumber(dash + 1);
  }
  // Margins and times beyond any game are cut to one.
  const double margin = std::atof(words[4]);
  // Limited before the conversion, so that lround's result fits. If pawn_value is 100, a margin of
  // 0.3 becomes 30.
  a.margin = static_cast<int>(std::lround(std::fmax(-1000.0, std::fmin(1000.0, margin)) *
                                          pawn_value));
  a.t = std::atof(words[5]);
  // Written as a negated test so that a value that is not a number also becomes 0.
  if (!(a.t > 0)) a.t = 0;
  if (a.t > 100000) a.t = 100000;
  a.n = count > 6 ? WordNumber(words[6]) : 1;
  // Saved before the searches change them; Restore depends on both.
  a.user_depth = search_depth;
  a.saved_swindle_mode = swindle_mode;
  annotate_mode = 1;
  swindle_mode = 0;
  ponder = 0;
  s.search_time_limit = Centiseconds(a.t);
  ReadPGN(nullptr, PGN_READ);

  int item = PGN_MOVE;
  for (;;) {
    // A new game: its own tags, and the start position unless its tags set
    // one up. The last read of the game before may have taken its first tag.
    char waiting_tag[COMMAND_SIZE] = "";
    // Copied before anything else is read, because the next read replaces command_buffer. The tag
    // is stored only after the reset, which would otherwise wipe it out.
    if (item == PGN_TAG) CopyText(waiting_tag, sizeof waiting_tag, command_buffer);
    ResetTags();
    if (waiting_tag[0]) StoreTagLine(waiting_tag);
    ForgetPonderLine();
    tree0->pv[0].pathl = 0;
    tree0->pv[0].path_depth = 0;
    initial_fen[0] = '\0';
    // The start position has to be in place before the tags are read, since a FEN tag among them
    // replaces it.
    InitializeChessBoard(&tree0->status[0]);
    wtm = WHITE;
    s.move_number = 1;
    do {
      item = ReadPGN(a.in, PGN_READ);
    } while (item == PGN_TAG);
    if (item == PGN_EOF) break;
    if (pgn_fen_rejected) {
      // Its moves belong to no position that can be set up.
      Print(4095, "ERROR!  game skipped, its FEN is no legal position\n");
      while (item == PGN_MOVE) item = ReadPGN(a.in, PGN_READ);
      if (item == PGN_EOF) break;
      // The item that ended the skipped game may be the first tag of the next one, and the top of
      // the loop picks it up.
      continue;
    }
    tree0->status[1] = tree0->status[0];

    GameHead(a);
    const int side = DecideSide(a);
    // A game that fits neither side ends the whole run and not just this game, and the document
    // footer is not written.
    if (side < 0) {
      Restore(a);
      return;
    }
    a.side = side;

    // The moves.
    // A game that Black opens writes its first move after "...".
    bool white_annotated = wtm == BLACK;
    // True while White's move stands on a line that Black's reply can still join. Once something
    // is written in between, white_annotated takes over and the reply gets a number and dots.
    bool white_open = false;
    static Examination x;
    x.first_depth = a.user_depth;
    for (;;) {
      const int r = wtm;
      // On entry command_buffer holds the text of the next move, left there by the last ReadPGN
      // call; every path back to the top of this loop must keep that so.
      const Move move = ReadNextMove(tree0, command_buffer, 0, r);
      if (!move || move == READ_EXIT) break;
      char san[16];
      CopyText(san, sizeof san, OutputMove(tree0, move, 0, r));
      WriteGameRecord(GameRecordIndex(s.move_number, r), san);
      Print(4095, r ? "White(%d): %s\n" : "Black(%d): %s\n", s.move_number, san);
      // Undisturbed, a pair shares one line: " 12.     Nf3     Nf6". After an annotation of
      // White's move, Black's stands alone as " 12.     ...     Nf6".
      if (r == WHITE) {
        Out(a, "%3d.%8s", s.move_number, san);
        white_annotated = false;
        white_open = true;
      } else if (white_annotated) {
        Out(a, "%3d.%s%8s\n", s.move_number, "     ...", san);
      } else {
        Out(a, "%8s\n", san);
        white_open = false;
      }

      const bool examined = s.move_number >= a.first &&
                            (a.last < 0 || s.move_number <= a.last) &&
                            (a.side == 2 || a.side == r);
      bool annotated = false;
      if (examined) {
        Examine(a, move, r, x);
        annotated = x.annotated;
      }
      if (annotated) {
        if (r == WHITE) {
          Out(a, "%s\n", a.line_end);
          white_annotated = true;
          white_open = false;
        }
        Diagram(a, r);
        WriteLine(a, x.played, r);
        // The played move has its own line already, so only the alternatives follow.
        for (int i = 0; i < x.n_listed; i++)
          if (x.listed[i].pv.path[1] != move) WriteLine(a, x.listed[i], r);
        if (a.format == Format::kHtml) Out(a, "<br>\n");
        if (a.last < 0) a.last--;
      }

      // Moves that the comments and variations after this one suggest.
      item = ReadPGN(a.in, PGN_SUGGEST);
      while (item == PGN_SUGGESTED) {
        char word[COMMAND_SIZE];
        CopyText(word, sizeof word, command_buffer);
        // Searched after every game move, examined or not; without an
        // examination of its own the user's depth limit applies.
        const Move suggested = InputMove(tree0, word, 0, r, 1, 0);
        if (suggested) {
          // A copy that is false for Black, whose line has already been ended. Only when Suggested
          // really wrote something does the state of White's line change.
          bool open = r == WHITE && white_open;
          Suggested(a, suggested, r, examined ? x.first_depth : a.user_depth, &open);
          if (r == WHITE && white_open && !open) {
            white_open = false;
            white_annotated = true;
          }
        }
        item = ReadPGN(a.in, PGN_SUGGEST);
      }

      if (r == WHITE && annotated && a.format != Format::kTex) Out(a, "%s\n", a.line_end);
      // Comes after all output for this move, since diagrams, lines and suggestions need the
      // position before it.
      MakeMoveRoot(tree0, move, r);
      wtm = 1 - r;
      if (r == BLACK) s.move_number++;
      // Stops at anything that is not a move, or once a "b" range has had its one annotation.
      if (item != PGN_MOVE || a.last < -1) break;
    }

    // The end of the game; what is left of its moves is passed over.
    while (item == PGN_MOVE) item = ReadPGN(a.in, PGN_READ);
    Out(a, "\n       %s %s\n", Text(a, pgn_result).c_str(), a.line_end);
    if (a.format == Format::kHtml) Out(a, "%s\n", a.line_end);
    // The closing diagram shows the final position. Then the environment opened by GameHead is
    // closed, and the notes the other formats print in their head follow.
    if (a.format == Format::kTex) {
      Diagram(a, wtm);
      Out(a, "\\end{mainline}\n");
      Out(a, "\\begin{flushright}{\\small ");
      Out(a, "%s%s\n", ColorNote(a).c_str(), a.line_end);
      Out(a, "using a scoring margin of %s pawns.%s\n", DisplayEvaluationKibitz(a.margin, WHITE),
          a.line_end);
      Out(a, "search time limit is %s%s\n", DisplayTimeKibitz(Centiseconds(a.t)), a.line_end);
      Out(a, " } \\end{flushright}");
    }
    // Otherwise item is carried into the next round, where a tag already read is not lost.
    if (item == PGN_EOF) break;
  }
  // The footers must be written before Restore, which finishes the output file.
  if (a.format == Format::kHtml) AnnotateFooterHTML(a.out);
  if (a.format == Format::kTex) AnnotateFooterTeX(a.out);
  Restore(a);
}

int CommandAnnotate(SearchTree*) {
  Annotate();
  return OPTION_HANDLED;
}
