// Stand-ins for work that has not landed yet: each answers "nothing there"
// (no input, no split, no helper thread, no tablebase hit, no book move) or
// does the least the search needs. Each goes when the real one is on main.
#include "search/pending_stubs.h"

#include "position/position.h"
#include "search/search.h"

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
