// Declarations of what the search needs from work that has not landed yet
// (input polling, the game loop). Each goes when the real one is on main.
#pragma once

#include "common.h"

// Input during a search.
int CheckInput();
void Interrupt(int ply);

// A new game: the start position and fresh per-game state.
void NewGame(int save);
