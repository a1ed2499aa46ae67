// The command side: program start-up, commands and the tools.
#pragma once

#include "common.h"

// Perft walk: adds to perft_total the legal sequences of `depth` moves.
extern uint64_t perft_total;
void OptionPerft(SearchTree* tree, int ply, int depth, int wtm);
