// The command side's game-level globals.
#include "common.h"

// Holds the state that start-up, command reading and the search share: file names are built from
// the paths here, and each command line is split into `args` and `nargs` for its handler.
char book_path[PATH_SIZE] = ".";
char log_path[PATH_SIZE] = ".";
char tb_path[PATH_SIZE] = "./TB";
char rc_path[PATH_SIZE] = ".";
char personality_path[PATH_SIZE] = ".";
char command_buffer[COMMAND_SIZE];
char* args[MAX_ARGS];
int nargs;
namespace {
char arg_words[MAX_ARGS][ARG_SIZE];
}
// Until this runs every `args` entry is null, so it must come before any word is stored or read
// through them.
void AllocateCommandWords() {
  for (int i = 0; i < MAX_ARGS; i++) args[i] = arg_words[i];
}
FILE* input_stream;
Position display_position;
char log_filename[FILENAME_SIZE], history_filename[FILENAME_SIZE];
// Zero makes InitializeGetLogID probe for the first free number; with only log.001 present it
// returns 2 and leaves 3 here.
int log_id;
FILE* book_file;
FILE* books_file;
// Shares one handle with `books_file` after OpenBooks, so only one of them may be closed.
FILE* normal_books_file;
FILE* computer_books_file;

int input_status;
int batch_mode;
int ansi = 1;
int option_trusted_line;

std::vector<int> pending_pings;
int xboard_done = 1;  // start-up clears it when the protocol start is sent
int new_game;
int draw_offer_pending;
int draw_offered;
int time_forfeits;
char hint[COMMAND_SIZE], book_hint[COMMAND_SIZE];
char pgn_event[TAG_SIZE] = "?";
char pgn_site[TAG_SIZE] = "?";
char pgn_round[TAG_SIZE] = "?";
char pgn_date[TAG_SIZE] = "????.??.??";
char pgn_white[TAG_SIZE] = "unknown";
char pgn_white_elo[TAG_SIZE];
char pgn_black[TAG_SIZE] = "Tavlin 22.0";
char pgn_black_elo[TAG_SIZE];
char pgn_result[TAG_SIZE] = "*";
int engine_rating = 2500, opponent_rating = 2500;
int game_over, game_started;
int game_decided;
// Interrupt adds one when the opponent's move equals `ponder_move`.
int predicted;

int search_depth;
int search_nodes;
int usage_percent;
int ponder = 1;
int accept_draws = 1, offer_draws = 1;
int draw_score_setting = 1;
int resign_threshold = 9, resign_count = 5, resign_counter;
int draw_count = 5, draw_counter;
int book_width = 5;
int learning = 7;
int tournament_mode;
