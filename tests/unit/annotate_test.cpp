// Game annotation: the symbols, the diagrams, and whole runs at tiny depths.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "interface/interface.h"
#include "tests/unit/search_support.h"

namespace {

struct NagCase {
  int value, wtm;
  const char *pgn, *html, *tex;
};

TEST(AnnotateSymbols, EveryBandAndBothSides) {
  const NagCase cases[] = {
      {151, 1, "$18", "+-", "\\wdecisive"},   {150, 1, "$16", "+/-", "\\wupperhand"},
      {71, 1, "$16", "+/-", "\\wupperhand"},  {70, 1, "$14", "+=", "\\wbetter"},
      {31, 1, "$14", "+=", "\\wbetter"},      {30, 1, "$10", "=", "\\equal"},
      {0, 1, "$10", "=", "\\equal"},          {-30, 1, "$10", "=", "\\equal"},
      {-31, 1, "$15", "=+", "\\bbetter"},     {-70, 1, "$15", "=+", "\\bbetter"},
      {-71, 1, "$17", "-/+", "\\bupperhand"}, {-150, 1, "$17", "-/+", "\\bupperhand"},
      {-151, 1, "$19", "-+", "\\bdecisive"},  {-32000, 1, "$19", "-+", "\\bdecisive"},
      // Black's view turns round.
      {151, 0, "$19", "-+", "\\bdecisive"},   {-31, 0, "$14", "+=", "\\wbetter"},
  };
  for (const NagCase& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_STREQ(AnnotateVtoNAG(c.value, c.wtm, 0, 0), c.pgn);
    EXPECT_STREQ(AnnotateVtoNAG(c.value, c.wtm, 1, 0), c.html);
    EXPECT_STREQ(AnnotateVtoNAG(c.value, c.wtm, 0, 1), c.tex);
  }
}

std::string Written(void (*write)(SearchTree*, int, FILE*), int side) {
  std::FILE* f = std::tmpfile();
  write(tree0, side, f);
  std::rewind(f);
  std::string text;
  for (int c; (c = std::fgetc(f)) != EOF;) text += static_cast<char>(c);
  std::fclose(f);
  return text;
}

TEST(AnnotateDiagrams, HtmlNamesTheShippedImages) {
  SetGamePosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
  const std::string html = Written(AnnotatePositionHTML, WHITE);
  // a8 first, a1 in the last row.
  const size_t a8 = html.find("<TD><IMG ALT=\"*R\" SRC=\"bitmaps/wbr.gif\"></TD>\n");
  const size_t a1 = html.find("<TD><IMG ALT=\"R\" SRC=\"bitmaps/bwr.gif\"></TD>\n");
  ASSERT_NE(a8, std::string::npos) << html;
  ASSERT_NE(a1, std::string::npos) << html;
  EXPECT_LT(a8, a1);
  EXPECT_NE(html.find("<IMG ALT=\" \" SRC=\"bitmaps/wsq.gif\">"), std::string::npos);
  EXPECT_NE(html.find("<IMG ALT=\"K\" SRC=\"bitmaps/bwk.gif\">"), std::string::npos);  // e1
  EXPECT_NE(html.find("<H2>White to move.</H2>\n<BR>\n"), std::string::npos);
  EXPECT_NE(Written(AnnotatePositionHTML, BLACK).find("<H2>Black to move.</H2>"),
            std::string::npos);

  // Every image is one that tools/make_board_images.py draws.
  std::set<std::string> drawn;
  for (const char* square : {"w", "b"}) {
    drawn.insert(std::string("bitmaps/") + square + "sq.gif");
    for (const char* colour : {"w", "b"})
      for (const char* man : {"p", "n", "b", "r", "q", "k"})
        drawn.insert(std::string("bitmaps/") + square + colour + man + ".gif");
  }
  int cells = 0;
  for (size_t at = html.find("SRC=\""); at != std::string::npos; at = html.find("SRC=\"", at + 1)) {
    const size_t start = at + 5;
    const std::string name = html.substr(start, html.find('"', start) - start);
    EXPECT_TRUE(drawn.count(name)) << name;
    cells++;
  }
  EXPECT_EQ(cells, 64);
  const std::string here = __FILE__;
  std::ifstream script(here.substr(0, here.rfind('/')) + "/../../tools/make_board_images.py");
  EXPECT_TRUE(script.good());
}

TEST(AnnotateDiagrams, TexBoardRows) {
  SetGamePosition("4k3/8/8/8/8/8/8/R3K3 b Q -");
  const std::string tex = Written(AnnotatePositionTeX, BLACK);
  EXPECT_EQ(tex,
            "\\begin{diagram}\n\\board\n"
            "   { * *k* *}\n   {* * * * }\n   { * * * *}\n   {* * * * }\n"
            "   { * * * *}\n   {* * * * }\n   { * * * *}\n   {R * K * }\n"
            "\\end{diagram}\n"
            "\\begin{center} \\begin{nochess}\n  {\\small Black to move.\n}\n"
            " \\end{nochess}\\end{center} \n\n\n");
}

// ---- Whole runs ----------------------------------------------------------------

class AnnotateRun : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareSearchEngine();
    AllocateCommandWords();
    initial_fen[0] = '\0';
    SetGamePosition("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq -");
    search_depth = 2;  // every search is tiny; the time word never decides
    shared->search_time_limit = 777;
    ponder = 1;
    swindle_mode = 1;
  }
  // Writes `pgn`, runs the command words after the file name, returns the
  // annotated file (extension by the command word).
  std::string Run(const std::string& pgn, const std::string& command,
                  const std::string& words) {
    const std::string path = ::testing::TempDir() + "annotate_" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                             ".pgn";
    std::ofstream(path) << pgn;
    const char* extension = command == "annotateh" ? ".html" : command == "annotatet" ? ".tex"
                                                                                       : ".can";
    std::remove((path + extension).c_str());
    std::snprintf(command_buffer, sizeof command_buffer, "%s %s %s", command.c_str(),
                  path.c_str(), words.c_str());
    Annotate();
    std::ifstream in(path + extension);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // After a run: the depth limit and swindle mode come back, while
  // pondering stays off and the fixed time per move is cleared.
  void ExpectSettingsBack() {
    EXPECT_EQ(search_depth, 2);
    EXPECT_EQ(shared->search_time_limit, 0);
    EXPECT_EQ(ponder, 0);
    EXPECT_EQ(swindle_mode, 1);
    EXPECT_EQ(annotate_mode, 0);
    EXPECT_EQ(search_move, 0u);
    EXPECT_EQ(shared->thinking, 0);
  }
  static size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
  }
};

constexpr char kGame[] =
    "[Event \"Test\"]\n[White \"Alpha\"]\n[Black \"Beta\"]\n[Result \"1-0\"]\n\n"
    "1. e4 e5 2. Nf3 Nc6 3. Bb5 a6 1-0\n";

TEST_F(AnnotateRun, NegativeMarginAnnotatesEveryExaminedMove) {
  const std::string out = Run(kGame, "annotate", "w 1-2 -1 5");
  ExpectSettingsBack();
  EXPECT_NE(out.find("[Event \"Test\"]\n"), std::string::npos) << out;
  EXPECT_NE(out.find("[Annotator \"Tavlin v22.0\"]\n"), std::string::npos);
  EXPECT_NE(out.find("{annotating only white moves.}\n"), std::string::npos);
  EXPECT_NE(out.find("{using a scoring margin of -1.00 pawns.}\n"), std::string::npos) << out;
  EXPECT_NE(out.find("{search time limit is 5.00}\n"), std::string::npos) << out;
  // White's moves 1 and 2 annotated (each line closed, Black's move after
  // "..."), move 3 not examined.
  EXPECT_NE(out.find("  1.      e4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  1.     ...      e5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  2.     Nf3\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  3.     Bb5      a6\n"), std::string::npos) << out;
  // Each with the line of its played move, and the engine's choice when
  // it differs (n = 1).
  const size_t lines = Count(out, "                ({2:");
  EXPECT_GE(lines, 2u) << out;
  EXPECT_LE(lines, 4u) << out;
  EXPECT_NE(out.find("}  e4 "), std::string::npos) << out;
  EXPECT_NE(out.find("}  Nf3 "), std::string::npos) << out;
  EXPECT_NE(out.find("\n       1-0 \n"), std::string::npos) << out;
  // The game position is the end of the game.
  EXPECT_EQ(tree0->position.board[Square(4, 1)], BISHOP);  // b5
  EXPECT_EQ(wtm, WHITE);
  EXPECT_EQ(shared->move_number, 4);
}

TEST_F(AnnotateRun, ListsTheBestMovesAndBlackMoves) {
  // n = -3: three lines always listed besides the played one.
  const std::string out = Run(kGame, "annotate", "b 2-2 -1 5 -3");
  ExpectSettingsBack();
  EXPECT_NE(out.find("{annotating only black moves.}\n"), std::string::npos);
  EXPECT_NE(out.find("  2.     Nf3     Nc6\n"), std::string::npos) << out;
  const size_t lines = Count(out, "                ({");
  EXPECT_GE(lines, 3u) << out;
  EXPECT_LE(lines, 4u) << out;
}

TEST_F(AnnotateRun, RefusedColourRestoresAndWritesNoFooter) {
  std::string out = Run(kGame, "annotateh", "x 1 0.5 5");
  ExpectSettingsBack();
  EXPECT_EQ(out.find("</HTML>"), std::string::npos) << out;
  out = Run(kGame, "annotate", "Gamma 1 0.5 5");
  ExpectSettingsBack();
  EXPECT_EQ(out.find("  1."), std::string::npos) << out;
  // A player name picks the side whose tag holds it.
  out = Run(kGame, "annotate", "Beta 3-3 -1 5");
  ExpectSettingsBack();
  EXPECT_NE(out.find("{annotating for player Beta}\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  3.     Bb5      a6\n                ({"), std::string::npos) << out;
}

TEST_F(AnnotateRun, FirstAnnotatedMoveEndsTheGameWithB) {
  const std::string two = std::string(kGame) + "\n" + kGame;
  const std::string out = Run(two, "annotate", "w 2-b -1 5");
  ExpectSettingsBack();
  // Game 1 stops after 2. Nf3; game 2 has only its first move.
  EXPECT_NE(out.find("  2.     Nf3\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("Bb5"), std::string::npos) << out;
  EXPECT_EQ(Count(out, "[Event \"Test\"]"), 2u) << out;
  const size_t second = out.find("[Event", out.find("[Event") + 1);
  EXPECT_NE(out.find("  1.      e4", second), std::string::npos) << out;
  EXPECT_EQ(out.find("e5", second), std::string::npos) << out;
}

TEST_F(AnnotateRun, SuggestedMovesAndBlackOpeningAFenGame) {
  const std::string pgn =
      "[Event \"Suggest\"]\n[Result \"*\"]\n\n1. e4 (1. d4 d5) {1. c4 also} e5 *\n\n"
      "[Event \"Fen\"]\n[FEN \"rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq -\"]\n"
      "[Result \"*\"]\n\n1... c5 2. Nf3 *\n";
  const std::string out = Run(pgn, "annotate", "wb 1-1 1 5");
  ExpectSettingsBack();
  EXPECT_NE(out.find("({suggested 2:"), std::string::npos) << out;
  EXPECT_NE(out.find(" d4 "), std::string::npos) << out;
  EXPECT_NE(out.find(" c4 "), std::string::npos) << out;
  // The White line closed before the suggestions, Black's move after "...".
  EXPECT_NE(out.find("  1.      e4\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  1.     ...      e5\n"), std::string::npos) << out;
  // The FEN game opens with Black's move.
  EXPECT_NE(out.find("  1.     ...      c5\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  2.     Nf3"), std::string::npos) << out;
}

TEST_F(AnnotateRun, SuggestionsAfterMovesThatAreNotExamined) {
  // Only White's moves are examined; the variation after Black's Nc6 is
  // searched all the same, for Black in the position before Nc6.
  const std::string pgn =
      "[Event \"S\"]\n\n1. e4 e5 2. Nf3 Nc6 (2... d6 3. d4) 3. Bb5 {3... Nf6} a6 *\n";
  const std::string out = Run(pgn, "annotate", "w 1-9 0.5 5");
  ExpectSettingsBack();
  const size_t nc6 = out.find("     Nc6\n");
  ASSERT_NE(nc6, std::string::npos) << out;
  const size_t d6 = out.find("                ({suggested 2:", nc6);
  ASSERT_NE(d6, std::string::npos) << out;
  EXPECT_EQ(out.compare(out.find('}', d6), 5, "} d6 "), 0) << out;
  // The comment after White's Bb5 names a Black move: not one for White.
  EXPECT_EQ(Count(out, "({suggested"), 1u) << out;
  EXPECT_NE(out.find("      a6\n"), std::string::npos) << out;
}

TEST_F(AnnotateRun, EachGameHasItsOwnTags) {
  // The first game ends without a result token, so reading on for its
  // comments already takes the second game's first tag.
  const std::string pgn =
      "[Event \"One\"]\n[White \"Alpha\"]\n[WhiteElo \"2700\"]\n\n1. e4 e5 *\n\n"
      "[Event \"Two\"]\n[Black \"Beta\"]\n\n1. d4 d5 1-0\n";
  const std::string out = Run(pgn, "annotate", "w 9 0.5 5");
  const size_t second = out.find("[Event \"Two\"]\n");
  ASSERT_NE(second, std::string::npos) << out;
  EXPECT_NE(out.find("[WhiteElo \"2700\"]"), std::string::npos) << out;
  EXPECT_NE(out.find("[White \"?\"]\n", second), std::string::npos) << out;
  EXPECT_NE(out.find("[WhiteElo \"\"]\n", second), std::string::npos) << out;
  EXPECT_NE(out.find("[Result \"*\"]\n", second), std::string::npos) << out;
  EXPECT_NE(out.find("[Black \"Beta\"]\n", second), std::string::npos) << out;
  EXPECT_NE(out.find("[Black \"?\"]\n"), std::string::npos) << out;
}

TEST_F(AnnotateRun, AFenTagRightAfterAGameWithoutResult) {
  // Reading on after 1... e5 for its comments meets the FEN tag of the next
  // game: e5 is still played on the first game's board, and the second
  // game starts from its FEN.
  const std::string pgn =
      "[Event \"One\"]\n\n1. e4 e5\n\n"
      "[FEN \"4k3/8/8/8/8/8/8/4K2R w K -\"]\n[Event \"Two\"]\n\n1. Rh8+ Kd7 *\n"
      // A refused FEN (the side not to move in check): its game is skipped.
      "[FEN \"4k3/8/8/8/8/8/P2q4/4K3 b - -\"]\n\n1... Qxe1 2. a3 *\n"
      "[Event \"Four\"]\n\n1. d4 *\n";
  const std::string out = Run(pgn, "annotatet", "w 9 0.5 5");
  EXPECT_EQ(out.find("Qxe1"), std::string::npos) << out;
  EXPECT_NE(out.find("{\\small Four, Round: "), std::string::npos) << out;
  EXPECT_NE(out.find("  1.      d4"), std::string::npos) << out;
  // Game one's end: the start position with e4 and e5.
  EXPECT_NE(out.find("   {rnbqkbnr}\n   {pppp*ppp}\n   { * * * *}\n   {* * p * }\n"),
            std::string::npos) << out;
  EXPECT_NE(out.find("  1.    Rh8+     Kd7\n"), std::string::npos) << out;
}

TEST_F(AnnotateRun, OutsideTextIsEscaped) {
  const std::string pgn =
      "[Event \"R&D <b>\"]\n[Site \"50% off_#1 {x} $5 ~^ a\\b\"]\n[Result \"*\"]\n\n1. e4 *\n";
  std::string html = Run(pgn, "annotateh", "w 1 0.5 5");
  EXPECT_NE(html.find("[Event \"R&amp;D &lt;b&gt;\"]<br>\n"), std::string::npos) << html;
  EXPECT_EQ(html.find("<b>"), std::string::npos) << html;
  std::string tex = Run(pgn, "annotatet", "w 1 0.5 5");
  EXPECT_NE(tex.find("{\\em 50\\% off\\_\\#1 \\{x\\} \\$5 \\~{}\\^{} a\\textbackslash{}b, "),
            std::string::npos) << tex;
  EXPECT_NE(tex.find("{\\small R\\&D <b>, Round: "), std::string::npos) << tex;
  std::string can = Run(pgn, "annotate", "w 1 0.5 5");
  EXPECT_NE(can.find("[Site \"50% off_#1 {x} $5 ~^ a\\\\b\"]\n"), std::string::npos) << can;
}

TEST_F(AnnotateRun, DocumentsAreBalanced) {
  const std::string html = Run(kGame, "annotateh", "wb 1-2 -1 5");
  EXPECT_EQ(html.rfind("<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0 Transitional//EN\"\n", 0), 0u);
  EXPECT_EQ(Count(html, "<TABLE"), 4u) << html;
  EXPECT_EQ(Count(html, "</TABLE>"), 4u);
  EXPECT_EQ(Count(html, "</HTML>"), 1u);

  const std::string tex = Run(kGame, "annotatet", "wb 1-2 -1 5");
  // Every \begin has its \end, properly nested.
  std::vector<std::string> open;
  for (size_t at = tex.find('\\'); at != std::string::npos; at = tex.find('\\', at + 1)) {
    for (const char* word : {"begin{", "end{"}) {
      const std::string w = word;
      if (tex.compare(at + 1, w.size(), w)) continue;
      const size_t start = at + 1 + w.size();
      const std::string name = tex.substr(start, tex.find('}', start) - start);
      if (w == "begin{") {
        open.push_back(name);
      } else {
        ASSERT_FALSE(open.empty()) << name;
        EXPECT_EQ(open.back(), name);
        open.pop_back();
      }
    }
  }
  EXPECT_TRUE(open.empty());
  for (const char* command : {"\\begin{mainline}{1-0}{Tavlin v22.0}", "\\begin{variation}",
                              "\\begin{diagram}\n\\board\n", "\\end{mainline}",
                              "\\begin{flushright}{\\small annotating both black and white moves.",
                              "\\usepackage{chess}", "\\usepackage{bdfchess}", "\\end{document}"})
    EXPECT_NE(tex.find(command), std::string::npos) << command;
}

TEST_F(AnnotateRun, FilesThatCannotBeOpenedChangeNoSetting) {
  std::snprintf(command_buffer, sizeof command_buffer, "annotate /nonexistent/x.pgn w 1 0.5 5");
  Annotate();
  std::snprintf(command_buffer, sizeof command_buffer, "annotate x.pgn w 1");
  Annotate();
  EXPECT_EQ(search_depth, 2);
  EXPECT_EQ(shared->search_time_limit, 777);
  EXPECT_EQ(ponder, 1);
  EXPECT_EQ(swindle_mode, 1);
  EXPECT_EQ(annotate_mode, 0);
}

}  // namespace
