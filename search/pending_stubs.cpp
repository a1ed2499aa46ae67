// Stand-ins for work that has not landed yet: each answers "nothing there"
// (no split, no helper thread, no tablebase hit, no book move). Each goes
// when the real one is on main.
#include "position/position.h"
#include "search/search.h"

int Thread(SearchTree*) { return 0; }
int NextRootMoveParallel() { return 0; }
void WaitForAllThreadsInitialized() {}
void NumaStartThread(int (*)(int), int) {}
int ThreadInit(int) { return 0; }
