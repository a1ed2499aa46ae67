// Stand-ins for work that has not landed yet: each answers "nothing there"
// (no input, no split, no tablebase hit, no book move) or does the least the
// search needs. Each goes when the real one is on main.
#include "search/pending_stubs.h"

#include <time.h>

#include <cstdarg>
#include <cstring>

#include "position/position.h"
#include "search/search.h"

SearchTree* tree0;
int wtm = 1;
PathRecord last_pv;
int last_mate_score;
int analyze_mode;

void Print(int level, const char* format, ...) {
  if (!(level & shared->display_options)) {
    std::fflush(stdout);
    return;
  }
  va_list ap;
  va_start(ap, format);
  std::vprintf(format, ap);
  va_end(ap);
  std::fflush(stdout);
}

void Kibitz(int, int, int, int, int, uint64_t, int, const char*) {}

const char* DisplayTime(unsigned cs) {
  static thread_local char out[32];
  if (cs >= 6000)
    std::snprintf(out, sizeof out, "%3u:%02u", cs / 6000, (cs / 100) % 60);
  else
    std::snprintf(out, sizeof out, "%6.2f", cs / 100.0);
  return out;
}

const char* DisplayTimeKibitz(unsigned cs) {
  static thread_local char out[32];
  if (cs >= 6000)
    std::snprintf(out, sizeof out, "%u:%02u", cs / 6000, (cs / 100) % 60);
  else
    std::snprintf(out, sizeof out, "%.2f", cs / 100.0);
  return out;
}

const char* DisplayEvaluation(int value, int wtm) {
  static thread_local char out[32];
  const int s = wtm ? value : -value;
  if (value > -32468 && value < 32468)
    std::snprintf(out, sizeof out, "%7.2f", s / 100.0);
  else if (value > 32768 || value < -32768)
    std::snprintf(out, sizeof out, "%s", s < 0 ? " -infnty" : " +infnty");
  else if (value == 32766)
    std::snprintf(out, sizeof out, "%s", wtm ? "   Mate" : "  -Mate");
  else if (value == -32767)
    std::snprintf(out, sizeof out, "%s", wtm ? "  -Mate" : "   Mate");
  else if (value > 0)
    std::snprintf(out, sizeof out, wtm ? "  Mat%.2d" : " -Mat%.2d", (32768 - value) / 2);
  else
    std::snprintf(out, sizeof out, wtm ? " -Mat%.2d" : "  Mat%.2d", (32768 + value) / 2);
  return out;
}

unsigned ReadClock() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<unsigned>((ts.tv_sec * 1000 + ts.tv_nsec / 1000000) / 10);
}

const char* OutputMove(SearchTree*, Move move, int, int) {
  static thread_local char out[16];
  if (!move) return "null";
  static const char promo[] = " pnbrqk";
  std::snprintf(out, sizeof out, "%c%c%c%c", 'a' + File(From(move)),
                '1' + Rank(From(move)), 'a' + File(To(move)), '1' + Rank(To(move)));
  if (Promote(move)) {
    const size_t n = std::strlen(out);
    out[n] = promo[Promote(move)];
    out[n + 1] = 0;
  }
  return out;
}

int VerifyMove(SearchTree* tree, int ply, int wtm, Move move) {
  if (!move) return 0;
  Move list[MAX_MOVES_PER_PLY];
  tree->status[65] = tree->status[ply];
  Move* end = GenerateCaptures(tree, 65, wtm, list);
  end = GenerateNonCaptures(tree, 65, wtm, end);
  for (Move* m = list; m < end; m++) {
    if (*m != move) continue;
    MakeMove(tree, 65, *m, wtm);
    const bool legal = !Attacked(tree, KingSquare(tree->position, wtm), 1 - wtm);
    UnmakeMove(tree, 65, *m, wtm);
    return legal;
  }
  return 0;
}

void SetBoard(PositionStatus* status, int nargs, const char* const words[], int) {
  Position& p = tree0->position;
  std::memset(p.board, 0, sizeof p.board);
  int sq = 56;
  for (const char* c = words[0]; *c; c++) {
    if (*c == '/') {
      sq = (sq - 1) / 8 * 8 - 8;
      continue;
    }
    if (*c >= '1' && *c <= '8') {
      sq += *c - '0';
      continue;
    }
    const char* letters = "pnbrqk";
    const char* lower = std::strchr(letters, *c);
    const char* upper = std::strchr("PNBRQK", *c);
    if (sq < 0 || sq > 63) break;
    if (lower) p.board[sq++] = static_cast<int8_t>(-(lower - letters + 1));
    else if (upper) p.board[sq++] = static_cast<int8_t>(upper - "PNBRQK" + 1);
  }
  PositionStatus s{};
  if (nargs > 2)
    for (const char* c = words[2]; *c; c++) {
      if (*c == 'K') s.castle[WHITE] |= 1;
      if (*c == 'Q') s.castle[WHITE] |= 2;
      if (*c == 'k') s.castle[BLACK] |= 1;
      if (*c == 'q') s.castle[BLACK] |= 2;
    }
  if (nargs > 3 && words[3][0] >= 'a' && words[3][0] <= 'h' && words[3][1] >= '1' &&
      words[3][1] <= '8')
    s.enpassant = static_cast<uint8_t>(8 * (words[3][1] - '1') + words[3][0] - 'a');
  *status = s;
  RecomputePosition(p, s);
  tree0->rep_index[0] = tree0->rep_index[1] = 0;
  wtm = nargs > 1 && words[1][0] == 'b' ? 0 : 1;
}

int CheckInput() { return 0; }
void Interrupt(int) {}

int Thread(SearchTree*) { return 0; }
int NextRootMoveParallel() { return 0; }
void WaitForAllThreadsInitialized() {}
void NumaStartThread(int (*)(int), int) {}
int ThreadInit(int) { return 0; }
int EGTBProbe(SearchTree*, int, int, int*) { return 0; }
int Book(SearchTree*, int, int) { return 0; }

void NewGame(int) {
  static const char* const start[] = {"rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR", "w",
                                      "KQkq"};
  SetBoard(&tree0->status[0], 3, start, 0);
}
