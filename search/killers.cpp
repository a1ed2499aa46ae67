// Killer moves: cleared whenever a new position is set up.
#include <cstring>

#include "search/search.h"

void InitializeKillers() {
  std::memset(tree0->killers, 0, sizeof tree0->killers);
  std::memset(tree0->rep_list, 0, sizeof tree0->rep_list);
}
