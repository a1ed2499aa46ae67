// Declarations of what the search needs from work that has not landed yet
// (output utilities, move text, set-up, input polling, the parameter table).
// Each goes when the real one is on main.
#pragma once

#include <cstdint>
#include <cstdio>

#include "common.h"

// Game-level globals.
extern SearchTree* tree0;
extern int wtm;
extern PathRecord last_pv;
extern int last_mate_score;
extern int analyze_mode;

// Output and formatting.
void Print(int level, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
void Kibitz(int type, int wtm, int depth, int time, int value, uint64_t nodes,
            int egtb_hits, const char* text);
const char* DisplayTime(unsigned time);
const char* DisplayTimeKibitz(unsigned time);
const char* DisplayEvaluation(int value, int wtm);
unsigned ReadClock();

// Move text and set-up.
const char* OutputMove(SearchTree* tree, Move move, int ply, int wtm);
int VerifyMove(SearchTree* tree, int ply, int wtm, Move move);
void SetBoard(PositionStatus* status, int nargs, const char* const words[],
              int special);

// Input during a search.
int CheckInput();
void Interrupt(int ply);

// A new game: the start position and fresh per-game state.
void NewGame(int save);
