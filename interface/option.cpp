// The command interpreter: line splitting, the command table in its fixed
// test order, and the protocol and game-control commands.
#include <cctype>
#include <climits>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "book/book.h"
#include "interface/commands.h"
#include "interface/interface.h"
#include "platform/platform.h"
#include "position/position.h"
#include "search/search.h"

namespace {

// Turns the text in command_buffer into words in args and nargs, then walks a fixed table and runs
// the first handler whose row accepts the first word. Handlers take their arguments from those
// globals, change settings or game state, and answer with an OPTION_ code that tells the caller
// whether the line was handled, was no command, or asks for a search to start or stop. Rows marked
// as refused are turned away while a search or ponder runs; other handlers have to cope with a
// live search themselves. Since args and command_buffer are shared, a handler that runs a further
// command through Option loses its own words.
int Cpus() { return shared->max_threads < 2 ? 1 : shared->max_threads; }

// ---- Protocol and game-control commands -------------------------------------

int CommandStatus(SearchTree*) {
  if (!xboard_mode) return OPTION_NOT_A_COMMAND;
  const SharedState& s = *shared;
  if (analysis_ended) {
    WriteStatus(s.elapsed_end - s.elapsed_start, tree0->nodes_searched, 0);
  } else {
    std::printf("stat01: 0 0 0 0 0\n");
    std::fflush(stdout);
  }
  return OPTION_HANDLED;
}

int CommandNothing(SearchTree*) { return OPTION_HANDLED; }

// The mode flag itself is the answer, so what the caller sees depends on how the flag's values
// line up with the OPTION_ codes.
int CommandXboardOnly(SearchTree*) { return xboard_mode; }

int CommandBook(SearchTree*) {
  // The leading tab and the closing blank line are how the xboard protocol frames a book reply.
  std::printf("\t%s\n\n", book_hint);
  std::fflush(stdout);
  return xboard_mode;
}

// Puts `side` on move and ends force mode. With White to move, "black" passes once and "white"
// passes not at all. The ponder line goes first because it was worked out for the turn as it stood
// before.
int CommandPlaySide(SearchTree*, int side) {
  ForgetPonderLine();
  if (wtm != side) Pass();
  force_mode = 0;
  return OPTION_HANDLED;
}
int CommandWhite(SearchTree* tree) { return CommandPlaySide(tree, WHITE); }
int CommandBlack(SearchTree* tree) { return CommandPlaySide(tree, BLACK); }

int CommandComputer(SearchTree*) {
  Print(128, "playing a computer!\n");
  shared->computer_opponent = 1;
  accept_draws = 1;
  book_width = 1;
  resign_threshold = 5;
  resign_counter = 4;
  usage_percent = 0;
  // books_file only borrows one of the two handles, which is why CommandEnd compares it with both
  // before closing it.
  books_file = computer_books_file ? computer_books_file : normal_books_file;
  return OPTION_HANDLED;
}

// A bare "draw" is the opponent's offer; with an argument the command only sets how offers are
// treated. If our own offer stands in an undecided game, the two meet and the draw is recorded at
// once. Otherwise the offer is left in draw_offer_pending.
int CommandDraw(SearchTree*) {
  if (nargs == 1) {
    // Our own offer stands only in a game that has no result yet.
    if (draw_offered && !game_decided && !game_over) {
      Print(4095, "1/2-1/2 {Draw agreed}\n");
      CopyText(pgn_result, sizeof pgn_result, "1/2-1/2");
      game_decided = 1;
      draw_offered = 0;
    } else {
      draw_offer_pending = 1;
    }
  } else if (!std::strcmp(args[1], "accept")) {
    accept_draws = 1;
    Print(128, "accept draw offers\n");
  } else if (!std::strcmp(args[1], "decline")) {
    accept_draws = 0;
    Print(128, "decline draw offers\n");
  } else if (!std::strcmp(args[1], "offer")) {
    offer_draws = 1;
    Print(128, "offer draws\n");
  } else if (!std::strcmp(args[1], "nooffer")) {
    offer_draws = 0;
    Print(128, "do not offer draws\n");
  } else {
    Print(128, "usage: draw accept|decline|offer|nooffer\n");
  }
  return OPTION_HANDLED;
}

// Its table row refuses this during a search, so ponder is not cleared here under a running ponder
// search; "hard" has no such limit.
int CommandEasy(SearchTree*) {
  ponder = 0;
  Print(128, "pondering disabled.\n");
  return OPTION_HANDLED;
}

int CommandHard(SearchTree*) {
  ponder = 1;
  Print(128, "pondering enabled.\n");
  return OPTION_HANDLED;
}

// How long quit waits for the helper threads (centiseconds); they stop at
// their next node.
constexpr int kQuitBound = 500;

// The order matters: stop the search, wait for the helpers, learn from the game, and only then
// close the files that the earlier steps may still use.
int CommandEnd(SearchTree*) {
  shared->abort_search = 1;
  // The helpers count themselves out before the log they may write to closes.
  EndHelperThreads(kQuitBound);
  // The value is turned to White's side, as LearnBook gets it elsewhere: 150 with the engine
  // playing Black becomes -150.
  if (!shared->engine_white) last_move_value = -last_move_value;
  if (shared->moves_out_of_book)
    LearnBook(tree0, wtm, last_move_value, 0, 0, LEARN_BOOK);
  // Closed here only when it is a handle of its own. When it equals one of the other two, the loop
  // below closes it, and a second fclose on the same stream would be undefined.
  if (books_file && books_file != normal_books_file && books_file != computer_books_file)
    std::fclose(books_file);
  for (FILE** f : {&book_file, &normal_books_file, &computer_books_file, &history_file,
                   &log_file}) {
    if (*f) std::fclose(*f);
    *f = nullptr;
  }
  books_file = nullptr;
  TavlinExit(0);
}

int CommandExit(SearchTree*) {
  // In a file that a personality load reads, exit ends that file alone.
  if (personality_depth && !option_line_trusted) {
    personality_exit = 1;
    return OPTION_HANDLED;
  }
  if (analyze_mode) return OPTION_NOT_A_COMMAND;
  // Leaving a command file drops the rest of it; standard input keeps what
  // it has buffered.
  if (input_stream != stdin) {
    ReadClear();
    SwitchInput(stdin);
  }
  Print(128, "\n");
  return OPTION_HANDLED;
}

int CommandForce(SearchTree* tree) {
  // An interface that sends force while we think has left the game: the
  // search stops without a move and the moves that follow are only recorded.
  if (Busy()) {
    // On the console the running search is aborted too, but force_mode keeps its value.
    if (xboard_mode) force_mode = 1;
    return OPTION_ABORT;
  }
  if (xboard_mode) {
    force_mode = 1;
    return OPTION_ABORT;
  }
  // With no interface and no search running, the word has its console meaning and the rest of the
  // line goes to CommandForceMove.
  return CommandForceMove(tree);
}

int CommandGo(SearchTree*) {
  // The engine is about to play the side on move, so that side's tag should carry its name. With
  // White on move and White tagged "Guest", the two tags trade places. The 6 is the length of
  // "Tavlin".
  char* mine = wtm ? pgn_white : pgn_black;
  if (std::strncmp(mine, "Tavlin", 6)) std::swap(pgn_white, pgn_black);
  force_mode = 0;
  return OPTION_THINK;
}

int CommandHint(SearchTree*) {
  if (hint[0]) {
    std::printf("Hint: %s\n", hint);
    std::fflush(stdout);
  }
  return OPTION_HANDLED;
}

int CommandIcs(SearchTree*) {
  ics_mode = 1;
  // Of the twelve low bits, 0xFDF clears just 0x20.
  shared->display_options &= 0xFDF;
  return OPTION_HANDLED;
}

int CommandName(SearchTree* tree) {
  if (nargs < 2) {
    std::printf("usage:  name <name>\n");
    return OPTION_HANDLED;
  }
  // The opponent is taken to be the side on move, the reverse of what "go" assumes; a later "go"
  // swaps the tags if that proves wrong.
  char* theirs = wtm ? pgn_white : pgn_black;
  char* mine = wtm ? pgn_black : pgn_white;
  CopyText(theirs, TAG_SIZE, args[1]);
  std::snprintf(mine, TAG_SIZE, "Tavlin %s", version);
  Print(128, "Tavlin %s vs %s\n", version, args[1]);
  // Lowercased in place only after the tag and the message have used the original spelling; the
  // name lists get the lowercase form. The cast is needed because tolower is undefined for
  // negative char values.
  for (char* c = args[1]; *c; c++)
    *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  ConsultNameLists(tree, args[1]);
  std::printf("tellicsnoalias kibitz Hello from Tavlin v%s! (%d cpus)\n", version, Cpus());
  std::fflush(stdout);
  return OPTION_HANDLED;
}

int CommandNew(SearchTree*) {
  // Set before the Busy test, so the request is on record even when this call can do no more than
  // ask for an abort. NewGame is not run from here under a live search.
  new_game = 1;
  // Interfaces rely on new lifting the depth limit of an earlier sd.
  if (xboard_mode) search_depth = 0;
  if (Busy()) return OPTION_ABORT;
  // The helpers are told to leave before NewGame resets the game.
  if (shared->max_threads) {
    Print(128, "parallel threads terminated.\n");
    HelperThreadsLeave(1);
  }
  NewGame(0);
  return OPTION_ABORT;
}

// A clock from an interface, in centiseconds; a flag that has fallen comes
// as a negative time and counts as none left.
bool ReadInterfaceClock(const char* word, const char* what, int* cs) {
  constexpr int kMaxClock = 360000000;  // 1000 hours, as the clock commands take
  int value = 0;
  // The lower bound is negative so that a fallen flag is accepted: "-500" passes and is stored as
  // 0. If the word is refused, *cs stays as it was and the callers return without touching their
  // clock.
  if (!ReadNumber(word, what, -kMaxClock, kMaxClock, &value)) return false;
  *cs = value < 0 ? 0 : value;
  return true;
}

constexpr int kMaxRating = 5000;

// `format` must hold exactly one %s. The cast to unsigned relies on cs not being negative, which
// ReadInterfaceClock ensures. Nothing is written without a log file or with a time_limit of 99 or
// less.
void LogClock(const char* format, int cs) {
  if (log_file && shared->time_limit > 99)
    std::fprintf(log_file, format, DisplayTime(static_cast<unsigned>(cs)));
}

int CommandOtime(SearchTree*) {
  if (nargs < 2) {
    std::printf("usage:  otime <time(unit=.01 secs))>\n");
    return OPTION_HANDLED;
  }
  SharedState& s = *shared;
  int cs = 0;
  if (!ReadInterfaceClock(args[1], "opponent's time", &cs)) return OPTION_HANDLED;
  s.tc_time_remaining_opponent = cs;
  LogClock("time remaining: %s (opponent).\n", s.tc_time_remaining_opponent);
  // Level 4095: the result must reach an interface even with its mask.
  if (time_forfeits && xboard_mode && s.tc_time_remaining_opponent <= 1) {
    // The opponent is the one out of time, so the engine's own colour names the winner.
    if (s.engine_white)
      Print(4095, "1-0 {Black ran out of time}\n");
    else
      Print(4095, "0-1 {White ran out of time}\n");
  }
  return OPTION_HANDLED;
}

int CommandPing(SearchTree*) {
  // Analyze mode may wait for input between searches for as long as the
  // interface likes: the game loop's turn, which answers a pending ping,
  // comes only after "exit".
  if (shared->pondering || analyze_mode) {
    Print(4095, "pong %s\n", args[1]);
    return OPTION_HANDLED;
  }
  // A word that is no number is no ping at all; 0 is a ping like any other.
  int64_t number = 0;
  if (nargs < 2 || ParseNumber(args[1], INT_MIN, INT_MAX, &number) != NUMBER_OK)
    return OPTION_HANDLED;
  pending_pings.push_back(static_cast<int>(number));
  return OPTION_HANDLED;
}

// Only force mode ends. Unlike "go" it does not ask for a search, since in the protocol the engine
// takes the side that is not on move.
int CommandPlayOther(SearchTree*) {
  force_mode = 0;
  return OPTION_HANDLED;
}

int CommandPost(SearchTree*) {
  post = 1;
  return OPTION_HANDLED;
}

int CommandNoPost(SearchTree*) {
  post = 0;
  return OPTION_HANDLED;
}

int CommandProtover(SearchTree*) {
  int64_t version_number = 0;
  if (ParseNumber(args[1], INT64_MIN, INT64_MAX, &version_number) != NUMBER_OK)
    version_number = 0;
  // Text that did not parse was set to 0 and is reported here too. Version 1 passes without a
  // reply, as the feature command came with version 2.
  if (version_number < 1 || version_number > 3) {
    Print(4095, "ERROR, bogus xboard protocol version received.\n");
  } else if (version_number > 1) {
    Print(4095, "feature ping=1 setboard=1 san=1 time=1 draw=1\n");
    Print(4095, "feature sigint=0 sigterm=0 reuse=1 analyze=1\n");
    Print(4095, "feature myname=\"Tavlin-%s\" name=1\n", version);
    Print(4095, "feature playother=1 colors=0\n");
    Print(4095, "feature variants=\"normal,nocastle\"\n");
    // This must be the last feature sent: it tells the interface that the list is complete and
    // that it need not wait for more.
    Print(4095, "feature done=1\n");
    xboard_done = 1;
  }
  return OPTION_HANDLED;
}

int CommandRating(SearchTree*) {
  if (nargs < 3) {
    std::printf("usage:  rating <tavlin> <opponent>\n");
    return OPTION_HANDLED;
  }
  int mine = 0, theirs = 0;
  // Both numbers are checked before either rating changes, so a bad second word leaves the old
  // pair in place.
  if (!ReadNumber(args[1], "rating", 0, kMaxRating, &mine) ||
      !ReadNumber(args[2], "opponent's rating", 0, kMaxRating, &theirs))
    return OPTION_HANDLED;
  engine_rating = mine;
  // Two zeros mean that no ratings are known, and a fixed pair stands in for them. One zero alone
  // is stored as given.
  if (engine_rating == 0 && theirs == 0) {
    engine_rating = 2500;
    opponent_rating = 2300;
  } else {
    opponent_rating = theirs;
  }
  if (shared->computer_opponent) {
    draw_score_setting = 1;
  } else {
    const int d = engine_rating - opponent_rating;
    draw_score_setting = d < 0 ? 20 : d < 100 ? 1 : d < 300 ? -20 : d < 500 ? -30 : -50;
  }
  if (log_file) {
    std::fprintf(log_file, "Tavlin's rating: %d.\n", engine_rating);
    std::fprintf(log_file, "opponent's rating: %d.\n", opponent_rating);
  }
  return OPTION_HANDLED;
}

int CommandRejected(SearchTree*) {
  Print(4095, "ERROR.  feature %s rejected by xboard\n", args[1]);
  return OPTION_HANDLED;
}

int CommandResult(SearchTree*) {
  // Learning from the result, from White's side whatever colour we play.
  const struct {
    const char* word;
    int value;
  } results[] = {{"1-0", 300}, {"0-1", -300}, {"1/2-1/2", 0}};
  for (const auto& r : results)
    if (nargs > 1 && !std::strcmp(args[1], r.word)) {
      // A word outside the list, such as "*", matches nothing, and neither the tag nor the book is
      // touched.
      CopyText(pgn_result, sizeof pgn_result, r.word);
      LearnBook(tree0, wtm, r.value, 0, 1, LEARN_RESULT);
    }
  return OPTION_HANDLED;
}

int CommandTime(SearchTree* tree) {
  // The word has two meanings. From an interface it is a clock update that must get through during
  // a search, so the table row can not refuse it; the console form sets up the time control and is
  // refused here instead.
  if (!xboard_mode && !ics_mode) {
    if (Busy()) return OPTION_BUSY;
    return CommandTimeConsole(tree);
  }
  int cs = 0;
  if (!ReadInterfaceClock(args[1], "time", &cs)) return OPTION_HANDLED;
  shared->tc_time_remaining = cs;
  LogClock("time remaining: %s (tavlin).\n", shared->tc_time_remaining);
  return OPTION_HANDLED;
}

int CommandVariant(SearchTree* tree) {
  std::printf("command=[%s]\n", command_buffer);
  std::fflush(stdout);
  if (!xboard_mode) return OPTION_THINK;
  // An interface names the variant of the game it sets up; the moves and
  // "go" come after. Castling rights go from the position at hand too.
  nocastle_variant = nargs > 1 && !std::strcmp(args[1], "nocastle");
  if (nocastle_variant) {
    PositionStatus& status = tree->status[0];
    status.castle[WHITE] = status.castle[BLACK] = 0;
    SetChessBitBoards(&status);
  }
  return OPTION_HANDLED;
}

int CommandXboard(SearchTree*) {
  // A repeated "xboard" must not greet the server again or reset the display options a second
  // time.
  if (xboard_mode) return OPTION_HANDLED;
  // Interfaces may send an interrupt to get the engine's attention, which would end the process if
  // it were not ignored.
  PlatformIgnoreInterrupt();
  xboard_mode = 1;
  // 0xF40 clears bit 128, the level of the chatty messages above, while level 4095 still shares
  // bits with the mask.
  shared->display_options &= 0xF40;
  ansi = 0;
  std::printf("\n");
  std::printf("tellicsnoalias set 1 Tavlin v%s (%d cpus)\n", version, Cpus());
  std::printf("tellicsnoalias kibitz Hello from Tavlin v%s! (%d cpus)\n", version, Cpus());
  std::fflush(stdout);
  return OPTION_HANDLED;
}

// ---- The command table -------------------------------------------------------

enum class Match { kPrefix, kExact, kFen };

// One command with its aliases. refused_when_busy is checked by Option before the handler runs;
// where it is false, the handler can be called in the middle of a search.
struct CommandRow {
  // Unused places are null and end the scan; a row with four aliases fills the array and has no
  // terminator.
  const char* words[4];
  Match match;
  bool refused_when_busy;  // answers OPTION_BUSY during a search
  int (*handler)(SearchTree*);
};

constexpr Match P = Match::kPrefix;
constexpr Match E = Match::kExact;

// In test order: the first row that matches the first word wins.
const CommandRow kCommands[] = {
    {{"."}, P, false, CommandStatus},
    {{"accepted"}, P, false, CommandNothing},
    {{"adaptive"}, P, false, CommandAdaptive},
    {{"alarm"}, P, false, CommandAlarm},
    {{"analyze"}, P, true, CommandAnalyze},
    {{"annotate", "annotateh", "annotatet"}, P, true, CommandAnnotate},
    {{"ansi"}, P, false, CommandAnsi},
    {{"batch"}, P, false, CommandBatch},
    {{"beep"}, P, false, CommandXboardOnly},
    {{"bench"}, P, true, CommandBench},
    {{"bk"}, P, false, CommandBook},
    {{"white"}, E, true, CommandWhite},
    {{"black"}, E, true, CommandBlack},
    {{"bogus"}, P, false, CommandXboardOnly},
    {{"bookw"}, E, false, CommandBookWeights},
    {{"book"}, E, true, CommandBookUp},  // also any word followed by "create"
    {{"channel"}, P, false, CommandChannel},
    {{"cache"}, P, true, CommandCache},
    {{"clock"}, P, false, CommandClock},
    {{"computer"}, P, false, CommandComputer},
    {{"display"}, P, false, CommandDisplay},
    {{"depth"}, E, false, CommandDepth},
    {{"draw"}, P, false, CommandDraw},
    {{"drawscore"}, P, false, CommandDrawScore},
    {{"easy"}, P, true, CommandEasy},
    {{"echo", "title"}, P, false, CommandNothing},
    {{"edit"}, P, true, CommandEdit},  // not "ed"
    {{"egtb"}, P, false, CommandEgtb},
    {{"end", "quit"}, P, false, CommandEnd},
    {{"eot"}, P, false, CommandNothing},
    {{"evaluation"}, P, false, CommandEvaluation},
    {{"evtest"}, P, true, CommandEvtest},
    {{"exit"}, P, false, CommandExit},
    {{"extensions"}, P, false, CommandExtensions},
    {{"flag"}, E, false, CommandFlag},
    {{"flip"}, P, true, CommandFlip},
    {{"flop"}, P, true, CommandFlop},
    {{"force"}, P, false, CommandForce},
    {{"go", "move"}, P, true, CommandGo},
    {{"history"}, P, false, CommandHistory},
    {{"hard"}, P, false, CommandHard},
    {{"hash"}, P, true, CommandHash},
    {{"hashp"}, P, true, CommandPawnHash},
    {{"help"}, P, false, CommandHelp},
    {{"hint"}, E, false, CommandHint},
    {{"ics"}, P, false, CommandIcs},
    {{"input"}, P, true, CommandInput},
    {{"info"}, P, false, CommandInfo},
    {{"kibitz"}, P, false, CommandKibitz},
    {{"learn"}, P, false, CommandLearn},
    {{"level"}, P, false, CommandLevel},
    {{"list"}, P, false, CommandList},
    {{"load"}, P, true, CommandLoad},
    {{"log"}, P, false, CommandLog},
    {{"smpgroup"}, P, false, CommandSmpGroup},
    {{"smpmin"}, P, false, CommandSmpMin},
    {{"smpmt", "mt"}, P, false, CommandSmpMt},
    {{"smpnice"}, P, false, CommandSmpNice},
    {{"smproot"}, P, false, CommandSmpRoot},
    {{"mn"}, P, false, CommandMoveNumber},
    {{"mode"}, P, false, CommandMode},
    {{"name"}, P, false, CommandName},
    {{"new"}, P, false, CommandNew},
    {{"noise"}, P, false, CommandNoise},
    {{"operator"}, P, false, CommandOperator},
    {{"otime"}, P, false, CommandOtime},
    {{"output"}, P, false, CommandOutput},
    {{"logpath", "perspath", "bookpath", "tbpath"}, P, false, CommandPath},
    {{"perf"}, P, true, CommandPerf},
    {{"perft"}, P, true, CommandPerft},
    {{"personality"}, P, false, CommandPersonality},
    {{"pgn"}, P, false, CommandPgn},
    {{"ping"}, E, false, CommandPing},
    {{"playother"}, E, false, CommandPlayOther},
    {{"ponder"}, P, true, CommandPonder},
    {{"post"}, E, false, CommandPost},
    {{"nopost"}, E, false, CommandNoPost},
    {{"protover"}, E, false, CommandProtover},
    {{"random"}, P, false, CommandXboardOnly},
    {{"rating"}, P, false, CommandRating},
    {{"reduce"}, P, false, CommandReduce},
    {{"remove"}, E, true, CommandRemove},
    {{"reset"}, P, true, CommandReset},
    {{"read", "reada"}, P, true, CommandRead},
    {{"rejected"}, P, false, CommandRejected},
    {{"resign"}, P, false, CommandResign},
    {{"result"}, P, false, CommandResult},
    {{"savegame"}, P, false, CommandSaveGame},
    {{"savepos"}, P, false, CommandSavePosition},
    {{"search"}, P, true, CommandSearch},
    {{"selective"}, P, false, CommandSelective},
    {{"settc"}, P, true, CommandSetTimeControl},
    {{"setboard"}, P, true, CommandSetBoard},
    {{}, Match::kFen, true, CommandFen},  // a first word with four '/'
    {{"score"}, P, true, CommandScore},
    {{"sd"}, P, false, CommandSearchDepth},
    {{"show"}, P, false, CommandShow},
    {{"sn"}, P, false, CommandSearchNodes},
    {{"speech"}, P, false, CommandSpeech},
    {{"st"}, E, false, CommandSearchTime},
    {{"surplus"}, P, false, CommandSurplus},
    {{"swindle"}, P, false, CommandSwindle},
    {{"tags"}, P, false, CommandTags},
    {{"test"}, P, true, CommandTest},
    {{"time"}, P, false, CommandTime},
    {{"timebook"}, P, false, CommandTimebook},
    {{"timeleft"}, P, false, CommandTimeleft},
    {{"trace"}, P, false, CommandTrace},
    {{"tt"}, P, false, CommandTimeTrial},
    {{"undo"}, E, true, CommandUndo},
    {{"usage"}, P, false, CommandUsage},
    {{"variant"}, P, true, CommandVariant},
    {{"whisper"}, P, false, CommandWhisper},
    {{"wild"}, P, false, CommandWild},
    {{"white"}, P, true, CommandWhite},
    {{"xboard", "winboard"}, P, false, CommandXboard},
    {{"?"}, P, false, CommandNothing},
};

// Tells whether a row accepts the first word. The answer also depends on args and nargs from the
// latest parse, through the "create" case, so it is not a function of `word` alone.
bool RowMatches(const CommandRow& row, const char* word) {
  // Four slashes are enough to tell a board from a word, though a full FEN board has seven. This
  // row has no words and must be settled before the loop.
  if (row.match == Match::kFen) return StrCnt(word, '/') >= 4;
  for (const char* command : row.words) {
    if (!command) break;
    if (row.match == Match::kExact ? !std::strcmp(command, word)
                                   : OptionMatch(command, word)) {
      // "ed" would pass as short for "edit", but it is also chess shorthand for a pawn on e
      // capturing on d. It is turned down so that the caller can read it as a move.
      if (!std::strcmp(command, "edit") && !std::strcmp(word, "ed")) return false;
      return true;
    }
  }
  // Book building names the new book after its first word.
  if (!std::strcmp(row.words[0] ? row.words[0] : "", "book") && nargs > 1 &&
      !std::strcmp(args[1], "create"))
    return true;
  return false;
}

// Runs the text after "!" as a shell command, but only for a line whose `trusted` flag was set. In
// xboard mode the line is dropped without a message.
void RunShell(int trusted) {
  if (xboard_mode) return;
  if (!trusted) {
    Print(4095,
          "ERROR!  shell command refused (not typed, given at start-up or read from a "
          "command file): %s\n",
          command_buffer);
    return;
  }
  // A lone "!" has nothing after it and does nothing.
  if (command_buffer[1]) PlatformShell(command_buffer + 1);
}

}  // namespace

int option_line_trusted;

int Busy() { return shared->thinking || shared->pondering; }

// `input` may be a shortening of `command`, never the other way round: "hi" matches "history",
// "historyx" does not. Table order settles shared beginnings, so "h" runs history, and "hashp"
// passes over the "hash" row to reach its own. Empty input is refused first, since comparing zero
// characters would match every command.
int OptionMatch(const char* command, const char* input) {
  if (!*input) return 0;
  return std::strncmp(command, input, std::strlen(input)) == 0;
}

int Option(SearchTree* tree) {
  const int trusted = std::exchange(option_trusted_line, 0);
  // A FEN line keeps its '/' inside the board word.
  const char* delimiters = StrCnt(command_buffer, '/') < 7 ? " \t;=/" : " \t;=";
  nargs = ReadParse(command_buffer, args, delimiters);
  if (nargs == 0) return OPTION_HANDLED;
  if (args[0][0] == '#') return OPTION_HANDLED;
  if (command_buffer[0] == '!') {
    if (!trusted && personality_depth) {
      Print(4095, "ERROR.  shell lines are ignored in a personality file\n");
      return OPTION_HANDLED;
    }
    RunShell(trusted);
    return OPTION_HANDLED;
  }
  const bool fen_word = StrCnt(args[0], '/') >= 4;
  bool past_fen_row = false;
  for (const CommandRow& row : kCommands) {
    if (past_fen_row && fen_word) break;
    if (row.match == Match::kFen) past_fen_row = true;
    if (!RowMatches(row, args[0])) continue;
    if (row.refused_when_busy && Busy()) return OPTION_BUSY;
    const int outer = std::exchange(option_line_trusted, trusted);
    const int result = row.handler(tree);
    option_line_trusted = outer;
    return result;
  }
  return OPTION_NOT_A_COMMAND;
}

// Builds a command line and runs it as if it had been read. The text replaces command_buffer and
// then args, and is cut if too long. No argument may point into command_buffer, because vsnprintf
// would read what it is overwriting.
int OptionCommand(SearchTree* tree, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(command_buffer, sizeof command_buffer, format, ap);
  va_end(ap);
  return Option(tree);
}

// `size` counts the closing zero: size 4 stores "draw" as "dra". Callers use this to copy a part
// of a string by passing its length plus one. The two texts must not overlap.
void CopyText(char* to, size_t size, const char* from) {
  std::snprintf(to, size, "%s", from);
}

// Drops the expected reply and sets the lengths of the last line to 0, for use when the position
// no longer follows from it. The stored moves stay but no longer count.
void ForgetPonderLine() {
  ponder_move = 0;
  last_pv.pathl = 0;
  last_pv.path_depth = 0;
}

// Finds the full name of a command without running it: "quit" gives "end" and "hi" gives
// "history", the first word of the matching row. A FEN board gives "setboard", and null means that
// no row matches.
const char* OptionCommandWord(const char* word) {
  const bool fen_word = StrCnt(word, '/') >= 4;
  for (const CommandRow& row : kCommands) {
    if (row.match == Match::kFen && fen_word) return "setboard";
    if (RowMatches(row, word)) return row.words[0] ? row.words[0] : "setboard";
  }
  return nullptr;
}

// Numbers the words in table order, aliases included: 5 is "annotate" and 6 is "annotateh". The
// FEN row adds none, and "white" comes up twice because it has two rows. Null marks an index past
// the end, so a caller can count up until it sees one.
const char* OptionTableWord(int index) {
  for (const CommandRow& row : kCommands)
    for (const char* command : row.words) {
      if (!command) break;
      if (index-- == 0) return command;
    }
  return nullptr;
}
