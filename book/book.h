// The opening book: its file format, the probe at the root, book building
// from PGN, and learning from the games played.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "common.h"

// ---- The book file -------------------------------------------------------
// Layout, every number little-endian:
//   0        32768 index entries (u32): cluster offset of slot s, or
//            0xFFFFFFFF for none (0 means none too)
//   131072   clusters in slot order: u32 count n, then n BookRecords
//            ascending by key
//   size-4   version word (u32): major << 16 | minor
// The slot of a key is its top 15 bits.

inline constexpr int BOOK_SLOTS = 32768;
inline constexpr long BOOK_INDEX_SIZE = 4L * BOOK_SLOTS;
inline constexpr int BOOK_RECORD_SIZE = 16;
inline constexpr int BOOK_CLUSTER_MAX = 8000;
inline constexpr uint32_t BOOK_NO_CLUSTER = 0xFFFFFFFFu;

constexpr int BookSlot(uint64_t key) { return static_cast<int>(key >> 49); }

// One move from one position. status_played: bits 24-31 the status byte,
// bits 0-23 the game count (book.bin) or the play percentage (start books).
struct BookRecord {
  uint64_t key;
  uint32_t status_played;
  float learn;  // pawns, White's view; |learn| < 0.0001 means not learned
};

constexpr int BookStatus(uint32_t status_played) { return status_played >> 24; }
constexpr int BookPlayed(uint32_t status_played) { return status_played & 0xFFFFFF; }
inline constexpr uint32_t BOOK_PLAYED_MAX = 0xFFFFFF;

// Status bits.
inline constexpr int BOOK_WHITE_WON = 0x80;  // also set for an unknown result
inline constexpr int BOOK_DRAWN = 0x40;
inline constexpr int BOOK_BLACK_WON = 0x20;  // also set for an unknown result
inline constexpr int BOOK_BRILLIANT = 0x10;  // "!!"
inline constexpr int BOOK_GOOD = 0x08;       // "!"
inline constexpr int BOOK_EQUAL = 0x04;      // "="
inline constexpr int BOOK_BAD = 0x02;        // "?"
inline constexpr int BOOK_BLUNDER = 0x01;    // "??"

// Byte order: every reader and writer goes through these.
uint64_t BookIn64(const unsigned char* bytes);
uint32_t BookIn32(const unsigned char* bytes);
float BookIn32f(const unsigned char* bytes);
extern unsigned char book_out_buffer[8];
unsigned char* BookOut64(uint64_t value);
unsigned char* BookOut32(uint32_t value);
unsigned char* BookOut32f(float value);

// The version word of the running program ("22.0" gives 0x00160000).
uint32_t BookVersionWord(const char* version_text);
// Whether a version word is one this program reads (20.17 or later).
bool BookVersionAccepted(uint32_t word);
// Reads the version word at the end of `file`; false when the file is too
// short to be a book (index, a version word) or cannot be read.
bool BookReadVersion(FILE* file, uint32_t* word);

// The key of `move` for the side that made it: the top 16 bits from the key
// before the move, the rest from the key after it mixed with a side key.
uint64_t BookKey(uint64_t key_before, uint64_t key_after, int side);

// The cluster of a slot: its offset (0 when the slot has none, or the index
// entry or cluster is unreadable or inconsistent) and its records in
// `records` (room for BOOK_CLUSTER_MAX). A short or damaged cluster counts
// as absent, so nothing is ever written back over it.
struct BookCluster {
  long offset;
  int count;
};
BookCluster BookReadCluster(FILE* file, int slot, BookRecord* records);
// Writes `count` records back over the cluster at `offset` and flushes;
// false when the write does not complete.
bool BookWriteCluster(FILE* file, long offset, int count, const BookRecord* records);

// The one decoded cluster that every reader shares.
extern BookRecord book_buffer[BOOK_CLUSTER_MAX + MAX_ROOT_MOVES];

// ---- Settings ------------------------------------------------------------

extern int book_random;
extern int book_accept_mask, book_reject_mask;
extern int book_trigger;

extern float book_weight_freq, book_weight_learn, book_weight_eval;
// The book position of the last book move (set by the probe).
extern long last_book_cluster;
extern uint64_t last_book_key;
extern int last_book_moves;

// ---- The probe -----------------------------------------------------------

// Book is declared in search/search.h (the search calls it).
// The reply that book.bin records most often after the book move made at
// ply 1; 0 for none.
Move BookPonderMove(SearchTree* tree, int wtm);
int RepetitionCheckBook(SearchTree* tree, int ply, int wtm);

// One candidate of the probe, as the move choice weighs it.
struct BookCandidate {
  Move move;
  uint64_t key;
  int status;
  int played;
  int learn;    // centipawns, side to move's view
  int score;    // positional evaluation after the move, mover's view
  int percent;  // play percentage from the start book, 0 none
  float sortv;  // sort value, then the choice weight
};
// Sort values of the candidates as the probe forms them (steps up to the
// annotation bonus), for a side to move; `max_played` as the probe finds it.
void BookSortValues(BookCandidate* candidates, int n, int wtm);
// Index among `weights` that the number r picks, by the probe's walk
// (t = |r| mod total; the first move at which t drops below 0).
int BookPickIndex(const float* weights, int n, uint32_t r, int64_t* total);

// ---- Building and the book command -----------------------------------------

// The annotation bits of a text ("!!", "!", "=", "?", "??").
int BookMask(const char* text);
// The book command with its words (args[0] is the first word).
void BookUp(SearchTree* tree, int nargs, char* args[]);
// Closes every book handle once, however they alias each other.
void BookCloseFiles();

// ---- Learning --------------------------------------------------------------

inline constexpr int LEARN_RECORD = 0;
inline constexpr int LEARN_BOOK = 1;
inline constexpr int LEARN_RESULT = 2;
inline constexpr int LEARN_BOOK_BIT = 1;
inline constexpr int LEARN_RESULT_BIT = 2;
inline constexpr int BOOK_LEARN_ENTRIES = 64;

extern int learn_value[12], learn_depth[12];
extern long book_learn_cluster[BOOK_LEARN_ENTRIES];
extern uint64_t book_learn_key[BOOK_LEARN_ENTRIES];
extern int book_learn_moves[BOOK_LEARN_ENTRIES];
extern int book_learn_count;

void LearnBook(SearchTree* tree, int wtm, int value, int depth, int final, int phase);
int LearnFunction(int score, int depth, int rating_difference, int losing);
// The value that records 1..m of learn_value lead to (the extreme reached
// last); *depth is raised to the deepest search that found it.
int LearnChooseValue(int m, int* depth);
// After an engine move from the book: remember its position for learning.
void LearnNoteBookMove();
// Forgets what the probe remembered about book positions (the book file in
// use has changed).
void LearnForgetBookPositions();
// Sets every learned value of book.bin to 0; false when a write fails.
bool LearnClear();

// ---- Commands ----------------------------------------------------------------

// The book weights as bookw and info show them.
void BookPrintWeights();
// mode's effect on the book: the weights of "match" and "normal".
void BookSetModeWeights(int match);
int CommandBookUp(SearchTree* tree);
int CommandBookWeights(SearchTree* tree);
int CommandLearn(SearchTree* tree);
