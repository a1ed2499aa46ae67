// The command side: program start-up, commands and the tools.
#pragma once

#include <cstddef>

#include "common.h"

// Perft walk: adds to perft_total the legal sequences of `depth` moves.
extern uint64_t perft_total;
void OptionPerft(SearchTree* tree, int ply, int depth, int wtm);

// ---- Start-up, input and the command interpreter ----------------------------

// Start-up: the tables, files and settings that must exist before any
// command runs.
void Initialize();
// The start-up tables, in their order (part of Initialize).
void InitializeTables();
// Number (1 and up) that the next log/game-record pair takes.
int InitializeGetLogID();
// Closes the open log and game record and opens the pair numbered `n`.
// Returns 0 when the game record cannot be opened.
int OpenLogFiles(int n);
// Points args at its 256 word buffers.
void AllocateCommandWords();
// save != 0: snapshot of the per-game settings; 0: start a new game.
void NewGame(int save);

// Raw input: one line at a time from input_stream.
int ReadInput();
// wait 1: blocks for a line (1) or the end of the input (-1); wait 0: a line
// (1), nothing yet (0), or the end of standard input (-1). The line goes into
// `line` (at most size - 1 characters, a longer one is cut with a message).
int Read(int wait, char* line, size_t size);
// Makes `file` the input stream (closing a previous command file and
// dropping what was buffered from it); standard input keeps its own buffer.
// A command file's lines may run shell commands only when `trusted`;
// standard input's always may.
void SwitchInput(FILE* file, bool trusted = false);
// Whether the last line Read handed out came from a source whose lines may
// run shell commands (standard input, or a file opened by such a line).
bool LineTrusted();
// The most command files that one input chain, or the files a personality
// load reads through input, may go through.
inline constexpr int INPUT_FILE_DEPTH = 8;
// True, after closing `file` (named `name`) with a message, when `depth`
// files are being read through input already: no more may be.
bool InputTooDeep(int depth, FILE* file, const char* name);
// The command files read in a row since the input was last standard input,
// and whether `file` is one of them.
struct FileIdentity;
int InputChainLength();
bool InputChainHolds(FileIdentity file);
// Drops what is buffered from the command file.
void ReadClear();
// Opens a file named from outside for reading ("r" or "rb"). Anything but a
// regular file is refused with a message, and *refused (when given) says so;
// null also when it cannot be opened, which the caller reports.
FILE* OpenInputFile(const char* name, const char* mode = "r", bool* refused = nullptr);
// The same, saying "file <name> does not exist." when it cannot be opened.
FILE* OpenGivenFile(const char* name);
// True, after a message, when `name` (under any name: links followed, or a
// hard link) is the log or the game record in use: replacing either would
// leave what is written to it later in a file that no name shows.
bool RefuseFileInUse(const char* name);
// Begins a save into `name` (PlatformCreateOutput). The log and the game
// record in use are refused (RefuseFileInUse). A loop of links and a name
// too long are said; the caller reports any failure as its own "unable to
// open".
struct OutputFile;
bool CreateOutputFile(const char* name, OutputFile* out);
// Finishes a file begun with CreateOutputFile: true when it is all there;
// otherwise "ERROR.  writing <name> failed" and a replaced file stays.
bool FinishOutputFile(OutputFile* out, const char* name);
// True, after a message, when word `index` of the latest split (ReadParse)
// was longer than a word holds, so that `word`, that word, holds only its
// start: a file of that name would be some other file. Called right after
// the split, it measures the word where the split ended it.
bool FileNameCut(const char* word, int index);
// True, after "ERROR, <subject> longer than 127 characters: <its start>...;
// keeping <kept>", when a directory `value` of `length` characters is longer
// than a directory setting holds: its start alone would be another
// directory.
bool DirectoryNameCut(const char* subject, const char* value, size_t length, const char* kept);
// Whether standard input has reached its end (lasting).
int InputEnded();
// Non-zero when a line (or the end of the input) waits on standard input.
int CheckInput();
// Handles every waiting line during a search; `ply` is the search's depth.
void Interrupt(int ply);
// Xboard's status line for the search: `time` in centiseconds, and the
// root moves still to search in its iteration.
void WriteStatus(int time, uint64_t nodes, int unsearched);
void DisplayTreeState(SearchTree* tree, int sply, int spos, int maxply);
int StrCnt(const char* text, char c);
// Console highlighting as text for a "%s" of a message ("" with ansi off).
const char* Reverse();
const char* Normal();

// The interpreter: runs command_buffer; answers one of the OPTION_ codes.
int Option(SearchTree* tree);
int OptionMatch(const char* command, const char* input);
// Formats a command line into command_buffer and runs it.
int OptionCommand(SearchTree* tree, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Whether a search or a ponder search is running.
int Busy();
// The command (first word of its row) that a typed first word runs, or null
// when the line is no command; the line must be split into args already.
const char* OptionCommandWord(const char* word);
// Every word of the command table in order, by index; null past the end.
const char* OptionTableWord(int index);

// ---- Numbers from outside ------------------------------------------------------

// How a word read as a number fared.
inline constexpr int NUMBER_OK = 0;
inline constexpr int NUMBER_MISSING = 1;        // no text at all
inline constexpr int NUMBER_NOT_A_NUMBER = 2;   // anything but [+-]digits
inline constexpr int NUMBER_OUT_OF_RANGE = 3;   // outside low..high
// Reads the whole of `text` as a decimal integer that must lie in low..high;
// *value is set only on NUMBER_OK. Never overflows, whatever the text.
int ParseNumber(const char* text, int64_t low, int64_t high, int64_t* value);
// The same for a decimal fraction such as "2.5" (no exponent), multiplied
// by `scale` and rounded: st 2.5 with scale 100 gives 250 centiseconds.
int ParseScaledNumber(const char* text, int scale, int64_t low, int64_t high,
                      int64_t* value);
// Prints (level 4095) why `text`, meant as `what`, was refused.
void ReportNumber(int status, const char* what, const char* text, int64_t low, int64_t high);
// ParseNumber into an int field; false after the message.
bool ReadNumber(const char* text, const char* what, int low, int high, int* value);
// ParseScaledNumber into an int field; the range is in scaled units.
bool ReadScaledNumber(const char* text, const char* what, int scale, int low, int high,
                      int* value);

// ---- Game, clock and history commands ---------------------------------------

void Pass();
int ParseTime(const char* text);
char* DisplayHHMM(unsigned cs);
// Sets tc_moves_remaining from the move number and the time control.
void SetMovesToNextControl();
// The game record: record k holds the half-move k as "%9s\n".
void WriteGameRecord(int index, const char* text);
int ReadGameRecord(int index, char* word, size_t size);
// Index of the record for the side to move at the current move number.
int GameRecordIndex(int move_number, int wtm);
// Writes the position of ply 0 as FEN text (no "setboard", no newline).
void FormatFen(const SearchTree* tree, int wtm, char* out, size_t size);

// ---- PGN reader --------------------------------------------------------------

inline constexpr int PGN_READ = 0;
inline constexpr int PGN_SUGGEST = 1;
inline constexpr int PGN_RESYNC = -1;
inline constexpr int PGN_LINE = -2;
inline constexpr int PGN_MOVE = 0;
inline constexpr int PGN_TAG = 1;
inline constexpr int PGN_SUGGESTED = 2;
inline constexpr int PGN_EOF = -1;
extern int play_percentage;
// The FEN tag of the game being read ("" when it has none), the side it
// sets to move, and 1 when its position was refused (the game cannot be
// read); set when the game's first move is read, cleared when the next game
// begins.
extern char pgn_fen[COMMAND_SIZE];
extern int pgn_fen_wtm;
extern int pgn_fen_rejected;
// Next item of a PGN file into command_buffer; a null file resets the reader.
// Standard input is read through Read, so it shares the console's buffer.
// The tag that opens the next game is always returned, a FEN tag too, so
// that every reader sees where the game before ends: the first tag after
// its move text (a result too), or one that repeats a tag of its own (a
// second Event tag); blank lines between tags end no game. A FEN tag sets
// the game position up when the game's first move is read (or at the end of
// the file), so that a game without moves never changes the board of the
// next (it reruns "savepos *", so args and nargs do not survive that call).
int ReadPGN(FILE* file, int mode);
// A move token to a move: the move, 0 for none, READ_EXIT for "exit".
inline constexpr Move READ_EXIT = 0xFFFFFFFFu;  // no move word sets bit 31
Move ReadNextMove(SearchTree* tree, char* text, int ply, int wtm);
// Whether a move token has the form of a move (SAN, coordinates, castling,
// with any marks after it), as "e.p.", "+/-" or a name have not.
bool PgnMoveShaped(const char* text);

// ---- Benchmark -------------------------------------------------------------

// Fixed-depth searches of six positions from empty hash tables; prints the
// node total, the speed and the time. Returns the node total.
uint64_t Bench();

// ---- Test suites -------------------------------------------------------------

// Positions judged and judged right in one run.
struct TestResult {
  int judged;
  int right;
};
// Runs a test file: the title form (its first line holds "title") or EPD
// lines with bm/am/id. Searches each position with the current limits and
// prints each verdict and the summary. The book is not used meanwhile.
TestResult Test(const char* path);
TestResult TestEPD(const char* path);

// ---- Game annotation -----------------------------------------------------------

// Runs the annotate command line in command_buffer: "annotate" writes PGN
// (<file>.can), "annotateh" HTML (<file>.html, diagrams from images under
// bitmaps/), "annotatet" LaTeX (<file>.tex). Every setting it changes is
// given back at the end; the game position is the last game's end.
void Annotate();
// The evaluation symbol of a score (from wtm's side): a NAG, or the HTML or
// LaTeX form.
const char* AnnotateVtoNAG(int value, int wtm, int html, int tex);
void AnnotateHeaderHTML(const char* name, FILE* file);
void AnnotateFooterHTML(FILE* file);
void AnnotatePositionHTML(SearchTree* tree, int wtm, FILE* file);
void AnnotateHeaderTeX(const char* name, FILE* file);
void AnnotateFooterTeX(FILE* file);
void AnnotatePositionTeX(SearchTree* tree, int wtm, FILE* file);

// ---- Board editor ------------------------------------------------------------

// Edits tree0's board from the command input until "end" or "." (or the end
// of the input), then derives the castling rights, rebuilds and checks the
// position; an illegal one gives way to the standard start (to the position
// before the edit when the input ended).
void Edit();

// ---- Evaluation symmetry test ------------------------------------------------

// Evaluates every position of the file at `path` (one position a line in
// set-up words, "end" stops), its left-right mirror, its colour-reversed
// mirror and its colour-reversed twin, and reports each position whose four
// scores differ. Works on tree0 and the game's side to move, leaving the
// last position of the file set up. Returns the number of positions
// reported, -1 when the file cannot be read.
int EVTest(const char* path);
// One line of a data file: a NUL byte reads as a blank, the first carriage
// return too, and the rest of a line too long for `line` is dropped.
bool ReadFileLine(std::FILE* file, char* line, int size);

// ---- Playing games: the game loop, resignation and draw offers, analysis ----

// The rest of main after start-up: reads, plays and answers moves until a
// command ends the program.
[[noreturn]] void GameLoop();
// Value our last move carried, and the time each side took for its last move.
extern int last_move_value;
extern int opponent_time_used, engine_time_used;
// Whether the material on the board is a draw to claim: none can mate (and,
// at the console, our search judged it drawn too).
bool MaterialDrawToClaim();
// Whether `side` playing `move` in the game position ends the game by a
// draw that is claimed at once (repetition, 50 moves, material).
bool MoveEndsGameByClaim(int side, Move move);

// Applies the resignation and draw-offer policy to the move just searched
// (its value from our side) before it is announced.
void ResignOrDraw(SearchTree* tree, int value);
// Character written at our moves and offers (7 rings the bell), 0 none.
extern int alarm_character;
// Speaks `text` through the speech program when speech is on.
extern int speech;
void Speak(const char* text);

// Analyze mode; returns when "exit" or the end of input leaves it.
void Analyze();
// Set while analyze mode waits after a search that ended by itself, whose
// figures then stand for the status request.
extern int analysis_ended;
// Text of the line `pv`, played from the position in `tree` with `wtm` to
// move ("%d." move numbers with display option 64); overwritten by the next
// call. The tree is left as it was.
const char* FormatPV(SearchTree* tree, int wtm, const PathRecord& pv);

// ---- Settings, reports and memory --------------------------------------------

// Set while a personality file loads: the term and search-setting commands
// print nothing.
extern int quiet;
// Book statistics shown with book moves (toggled by "show book").
extern int show_book;
// Prints `count` values as rows (count > 0) or a 64-square table rank 8
// first (count < 0).
void DisplayArray(const int32_t* values, int count);
// Sizes as text: binary 1 in units of 1024, 0 of 1000. Its own buffer.
const char* PrintKM(uint64_t n, int binary);
// Adaptive sizing settings (speed in nodes per second, sizes in bytes).
extern uint64_t adaptive_nps;
extern uint64_t adaptive_hash_min, adaptive_hash_max;
extern uint64_t adaptive_pawn_hash_min, adaptive_pawn_hash_max;

// The score command's terms, White's view.
struct ScoreReport {
  int material, development, passed, passed_unscaled, race, knights, bishops, rooks,
      queens, kings, mobility, combined, total;
};
// Evaluates the position in `tree` with `wtm` to move as a search's root.
ScoreReport ComputeScoreReport(SearchTree* tree, int wtm);
