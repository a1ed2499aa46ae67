// The game-level globals that set-up, move text and output share.
#include "common.h"

SearchTree* tree0;
int wtm = 1;
FILE* log_file;
FILE* history_file;
char initial_fen[INITIAL_FEN_SIZE];
int nocastle_variant;
PathRecord last_pv;
int last_mate_score;
int xboard_mode, ics_mode, force_mode, analyze_mode;
int output_format;
int post;
int kibitz_level;
int channel;
char channel_title[CHANNEL_TITLE_SIZE];
Move ponder_move;
Move ponder_moves[MAX_PONDER_MOVES];
int num_ponder_moves;
