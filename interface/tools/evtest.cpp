// The evaluation symmetry test: every position of a file must score the same
// as its left-right mirror, its colour-reversed mirror and its
// colour-reversed twin.
#include <cstdio>
#include <cstring>

#include "interface/commands.h"
#include "interface/interface.h"
#include "position/position.h"
#include "search/evaluation/evaluation.h"

namespace {

constexpr int EVTEST_LINE_LENGTH = 512;

int Score() {
  PreEvaluate(tree0);
  tree0->pawn_score.key = 0;
  return Evaluate(tree0, 0, wtm, -99999, 99999);
}

}  // namespace

int EVTest(const char* path) {
  std::FILE* file = OpenGivenFile(path);
  if (!file) return -1;
  static char storage[PARSE_WORDS][PARSE_WORD_LENGTH];
  static char* words[PARSE_WORDS];
  for (int i = 0; i < PARSE_WORDS; i++) words[i] = storage[i];
  char line[EVTEST_LINE_LENGTH];
  char board_word[PARSE_WORD_LENGTH];
  char name[PARSE_WORD_LENGTH];
  int asymmetric = 0;
  // A draw score set for the engine's side (after a search) favours one
  // colour on purpose; the test is about the evaluation, so draws count 0.
  const int saved_draw_score[2] = {shared->draw_score[BLACK], shared->draw_score[WHITE]};
  shared->draw_score[BLACK] = shared->draw_score[WHITE] = 0;

  while (ReadFileLine(file, line, sizeof line)) {
    const int nargs = ReadParse(line, words, " ;");
    if (nargs == 0) continue;
    if (std::strcmp(words[0], "end") == 0) break;
    name[0] = '\0';
    for (int i = 2; i + 1 < nargs; i++)
      if (std::strcmp(words[i], "id") == 0) {
        std::snprintf(name, sizeof name, "%s", words[i + 1]);
        break;
      }
    std::snprintf(board_word, sizeof board_word, "%s", words[0]);
    SetBoard(&tree0->status[0], nargs, words, 0);
    // No castling or development terms: mirrored castling rights would not
    // be rights any more.
    for (int ply = 0; ply <= 1; ply++)
      tree0->status[ply].castle[WHITE] = tree0->status[ply].castle[BLACK] = 0;
    shared->root_wtm = wtm;

    int s[4];
    s[0] = Score();
    std::printf("score=%d\n", s[0]);
    const char* mirrors[3] = {"flop", "flip", "flop"};
    for (int i = 0; i < 3; i++) {
      OptionCommand(tree0, "%s", mirrors[i]);
      s[i + 1] = Score();
    }
    if (s[0] == s[1] && s[1] == s[2] && s[2] == s[3]) continue;

    OptionCommand(tree0, "flip");  // the position of the line again
    asymmetric++;
    std::printf("FEN = %s\n", board_word);
    DisplayChessBoard(stdout, tree0->position);
    if (name[0]) Print(4095, "id=%s  ", name);
    Print(4095, "wtm=%d  score=%d  %d (flop)  %d (flip)  %d (flop)\n", wtm, s[0], s[1], s[2],
          s[3]);
  }
  std::fclose(file);
  shared->draw_score[BLACK] = saved_draw_score[BLACK];
  shared->draw_score[WHITE] = saved_draw_score[WHITE];
  return asymmetric;
}

int CommandEvtest(SearchTree*) {
  nargs = ReadParse(command_buffer, args, " \t=");
  if (nargs < 2) {
    std::printf("usage:  evtest <filename>\n");
    return OPTION_HANDLED;
  }
  if (FileNameCut(args[1], 1)) return OPTION_HANDLED;
  char path[PARSE_WORD_LENGTH];
  CopyText(path, sizeof path, args[1]);  // the mirrorings reuse args
  EVTest(path);
  ForgetPonderLine();
  return OPTION_HANDLED;
}
