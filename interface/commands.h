// Handlers of the command table, shared by the files of interface/. Each runs
// the line in command_buffer (already split into args/nargs) and answers an
// OPTION_ code.
#pragma once

#include "common.h"

// Output options.
int CommandDisplay(SearchTree* tree);

// Game, position, clock and history commands.
int CommandClock(SearchTree* tree);
int CommandDepth(SearchTree* tree);
int CommandFlag(SearchTree* tree);
int CommandFlip(SearchTree* tree);
int CommandFlop(SearchTree* tree);
int CommandForceMove(SearchTree* tree);
int CommandHistory(SearchTree* tree);
int CommandLevel(SearchTree* tree);
int CommandMoveNumber(SearchTree* tree);
int CommandOperator(SearchTree* tree);
int CommandPgn(SearchTree* tree);
int CommandRemove(SearchTree* tree);
int CommandReset(SearchTree* tree);
int CommandRead(SearchTree* tree);
int CommandSaveGame(SearchTree* tree);
int CommandSavePosition(SearchTree* tree);
int CommandSetTimeControl(SearchTree* tree);
int CommandSetBoard(SearchTree* tree);
int CommandFen(SearchTree* tree);
int CommandSearchDepth(SearchTree* tree);
int CommandSearchNodes(SearchTree* tree);
int CommandSearchTime(SearchTree* tree);
int CommandSurplus(SearchTree* tree);
int CommandTags(SearchTree* tree);
int CommandTimeConsole(SearchTree* tree);
int CommandTimebook(SearchTree* tree);
int CommandTimeleft(SearchTree* tree);
int CommandTimeTrial(SearchTree* tree);
int CommandUndo(SearchTree* tree);
int CommandUsage(SearchTree* tree);
int CommandWild(SearchTree* tree);

// Perft.
int CommandPerf(SearchTree* tree);
int CommandPerft(SearchTree* tree);

// The benchmark.
int CommandBench(SearchTree* tree);

// The evaluation symmetry test.
int CommandEvtest(SearchTree* tree);

// Test suites.
int CommandTest(SearchTree* tree);

// Game annotation.
int CommandAnnotate(SearchTree* tree);

// The board editor.
int CommandEdit(SearchTree* tree);

// Thread count and split settings.
int CommandSmpGroup(SearchTree* tree);
int CommandSmpMin(SearchTree* tree);
int CommandSmpMt(SearchTree* tree);
int CommandSmpNice(SearchTree* tree);
int CommandSmpRoot(SearchTree* tree);

// Tablebases: set-up and the line of best play, the cache, what a new
// tablebase path does to loaded tables, and the tablebase line of info.
int CommandEgtb(SearchTree* tree);
int CommandCache(SearchTree* tree);
void TablebasePathChanged();
void PrintTablebaseInfo();
// A cache size word: decimal, times 1024 with K, times 1048576 with M,
// clamped to 32 bits.
uint64_t ParseCacheSize(const char* word);
// Allocates the tablebase cache buffer (tests replace it).
extern void* (*egtb_cache_malloc)(size_t size);

// Paths, input files and the log.
int CommandPath(SearchTree* tree);
int CommandInput(SearchTree* tree);
int CommandLog(SearchTree* tree);

// The set-up step after a position has been put on the board.
void FinishSetUp(SearchTree* tree, int clear_game_over);
// Empties the kept principal variation and the move to ponder.
void ForgetPonderLine();
// Copies at most size - 1 characters and terminates.
void CopyText(char* to, size_t size, const char* from);

// Playing games.
int CommandAnalyze(SearchTree* tree);
int CommandResign(SearchTree* tree);

// Settings: switches, levels and the search settings.
int CommandAlarm(SearchTree* tree);
int CommandAnsi(SearchTree* tree);
int CommandBatch(SearchTree* tree);
int CommandSpeech(SearchTree* tree);
int CommandSwindle(SearchTree* tree);
int CommandOutput(SearchTree* tree);
int CommandShow(SearchTree* tree);
int CommandTrace(SearchTree* tree);
int CommandKibitz(SearchTree* tree);
int CommandWhisper(SearchTree* tree);
int CommandChannel(SearchTree* tree);
int CommandNoise(SearchTree* tree);
int CommandExtensions(SearchTree* tree);
int CommandSelective(SearchTree* tree);
int CommandReduce(SearchTree* tree);
int CommandDrawScore(SearchTree* tree);
int CommandPonder(SearchTree* tree);
int CommandSearch(SearchTree* tree);
int CommandMode(SearchTree* tree);
// ParseNumber for the setting commands, with their message; false after it.
bool ReadSettingNumber(const char* word, long long low, long long high, long long* value);

// Evaluation terms and personality files.
int CommandEvaluation(SearchTree* tree);
int CommandPersonality(SearchTree* tree);
// Set while personality files load (their nesting depth).
extern int personality_depth;
// Set by exit in a file that a personality load reads: that file ends.
extern int personality_exit;
// Whether the line whose command runs now may do what a typed line may
// (as option_trusted_line was for it).
extern int option_line_trusted;
// Reads `file` (named `name`) as a part of the personality file being
// loaded, with the same rules for its lines; input in a personality file
// comes here. Closes it.
void PersonalityInput(SearchTree* tree, FILE* file, const char* name);
// Whether a personality load is reading `file` now.
struct FileIdentity;
bool PersonalityReads(FileIdentity file);
// Loads tavlin.cpf from the current directory when it is there.
void LoadDefaultPersonality(SearchTree* tree);
// A piece value changed: the game position's material is rebuilt once no
// search runs (at once when idle).
extern int material_rebuild_pending;
void RebuildPendingMaterial();

// Reports: the static evaluation term by term, and help.
int CommandScore(SearchTree* tree);
int CommandHelp(SearchTree* tree);
// The help file: the current directory's, else the one beside the program.
FILE* OpenHelpFile();

// Memory: the hash tables, adaptive sizing, the summary.
int CommandHash(SearchTree* tree);
int CommandPawnHash(SearchTree* tree);
int CommandAdaptive(SearchTree* tree);
int CommandInfo(SearchTree* tree);
// A size: decimal bytes, times 1024 with K, times 1048576 with M, too large
// ones held at the largest 64-bit value; false, with a message, otherwise.
bool ParseSizeWord(const char* word, uint64_t* bytes);
// Resizes the tables for the time control when adaptive sizing is on.
void AdaptiveHashSizing(SearchTree* tree);

// Name lists and titled positions.
int CommandList(SearchTree* tree);
int CommandLoad(SearchTree* tree);
// Adjusts the engine to the opponent `name` by the lists.
void ConsultNameLists(SearchTree* tree, const char* name);
