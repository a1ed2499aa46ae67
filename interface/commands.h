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

// Thread count and split settings.
int CommandSmpGroup(SearchTree* tree);
int CommandSmpMin(SearchTree* tree);
int CommandSmpMt(SearchTree* tree);
int CommandSmpNice(SearchTree* tree);
int CommandSmpRoot(SearchTree* tree);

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
