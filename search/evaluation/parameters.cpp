// The evaluation's editable weights.
#include "position/position.h"

int pawn_value = 100;
int knight_value = 325;
int bishop_value = 325;
int rook_value = 500;
int queen_value = 970;
