// A new game, and the per-game settings that every new game restores.
#include <cstring>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "search/search.h"
#include "platform/platform.h"
#include "position/position.h"

namespace {

// NewGame(1) takes a snapshot of these settings, and NewGame(0) starts a game and puts them back,
// so that what ConsultNameLists changed for one opponent does not last into the next game. A save
// must therefore come before the first start, or zeros would be restored. Game state outside the
// snapshot is set to fixed starting values instead.
struct GameSettings {
  int book_width, kibitz_level, channel, resign_threshold, resign_count, draw_count,
      accept_draws, learning;
};
GameSettings saved_settings;

}  // namespace

void NewGame(int save) {
  new_game = 0;
  if (save) {
    // The values fill the struct by position and its fields are all int, so a changed order here
    // would go unnoticed.
    saved_settings = {book_width, kibitz_level, channel,      resign_threshold,
                      resign_count, draw_count, accept_draws, learning};
    return;
  }
  SharedState& s = *shared;
  // Learning must come before the resets below, which clear moves_out_of_book and wtm. The value
  // is turned to White's view: 35 stays 35 when the engine had White and becomes -35 when it had
  // Black.
  if ((learning & LEARN_BOOK_BIT) && s.moves_out_of_book)
    LearnBook(tree0, wtm, s.engine_white ? last_move_value : -last_move_value, 0, 0, LEARN_BOOK);
  if (ics_mode) std::printf("*whisper Hello from Tavlin v%s !\n", version);
  if (xboard_mode)
    std::printf("tellicsnoalias set 1 Tavlin v%s (%d cpus)\n", version,
                s.max_threads > 0 ? s.max_threads : 1);
  std::fflush(stdout);
  game_over = 0;
  s.moves_out_of_book = 0;
  book_learn_count = 0;
  ForgetPonderLine();
  initial_fen[0] = 0;
  nocastle_variant = 0;
  InitializeChessBoard(&tree0->status[0]);
  InitializeHashTables();
  books_file = normal_books_file;
  s.trojan_check = 0;
  s.computer_opponent = 0;
  force_mode = 0;
  s.draw_score[0] = s.draw_score[1] = 0;
  s.move_number = 1;
  wtm = WHITE;
  s.tc_time_remaining = s.tc_time_remaining_opponent = s.tc_time;
  s.tc_moves_remaining = s.tc_moves;
  // The flag still tells of the game before and is cleared further down, so a start with no game
  // played keeps the open log pair.
  if (game_started) {
    // A log directory gone bad ends no game: the record goes to a
    // temporary file instead.
    if (!OpenLogFiles(InitializeGetLogID())) {
      std::printf("ERROR, unable to open game history file %s, using a temporary one\n",
                  history_filename);
      std::fflush(stdout);
    }
  }
  tree0->nodes_searched = 0;
  tree0->fail_highs = 0;
  tree0->fail_high_first = 0;
  s.kibitz_depth = 0;
  game_started = 0;
  book_width = saved_settings.book_width;
  kibitz_level = saved_settings.kibitz_level;
  channel = saved_settings.channel;
  resign_threshold = saved_settings.resign_threshold;
  resign_count = saved_settings.resign_count;
  draw_count = saved_settings.draw_count;
  accept_draws = saved_settings.accept_draws;
  learning = saved_settings.learning;
  resign_counter = draw_counter = usage_percent = predicted = 0;
  // Offers, an agreement or a resignation belong to the game that ended.
  draw_offered = draw_offer_pending = game_decided = 0;
  CopyText(pgn_result, sizeof pgn_result, "*");
  s.kibitz_text[0] = 0;
}
